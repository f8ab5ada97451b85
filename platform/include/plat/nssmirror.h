#pragma once
// The NSS mirror: on Linux, programs built on NSS (Chromium, Firefox with its policies, LibreOffice, Evolution,
// NSS's own tools) find certificates and trust in the user's NSS database, sql:$HOME/.pki/nssdb, not in the
// system root's stores. The authority's certificates that go into the machine's ROOT and CA stores are also put
// there, and the PKCS#11 module that real keys are read through is registered there once, so these programs
// see a plugged key's certificates and keys.
//
// Only the mirrored certificates and that one module entry are written; nothing else of the database changes.
// HKLM\SOFTWARE\Zelk\keyMiddleware\NssMirror (REG_DWORD) = 0 turns the mirror off.
#include <string>
#include <vector>

namespace plat {

constexpr const char* kNssMirrorValue = "NssMirror";
// The name the key module is registered under.
constexpr const char* kNssKeyModuleName = "Zelk keys";

struct NssMirrorResult {
    bool skipped = false;             // turned off by the setting
    std::vector<std::string> errors;  // what could not be done; the rest was done
};

// The database folder: $HOME/.pki/nssdb.
std::string nssDatabaseDir();

// Adds the roots trusted for TLS and mail ("C,C,") and the intermediate CAs without trust, and registers the key
// module (HKLM\SOFTWARE\Zelk\keyMiddleware\Pkcs11Module, p11-kit-proxy.so when missing, none when empty) unless
// a module of that library is registered already. Creates the database when missing. Never throws.
NssMirrorResult mirrorToNss(const std::vector<std::string>& rootsDer, const std::vector<std::string>& casDer);

struct NssCertLine {
    std::string nickname;  // as NSS names it: a token's certificates carry "token label:" in front
    std::string trust;     // "C,C," style; ",," without trust
};
struct NssModuleLine {
    std::string name;
    std::string library;  // empty for NSS's internal module
};

// What the user's database holds, read-only: every certificate NSS sees through it (its own and those of the
// tokens of registered modules) and the registered modules. False with a reason when it cannot be opened.
bool listNss(std::vector<NssCertLine>& certs, std::vector<NssModuleLine>& modules, std::string& error);

}  // namespace plat
