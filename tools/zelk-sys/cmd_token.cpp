// zelk-sys token: makes SoftHSM2 tokens that stand in for real keys, and plugs them in and out.
//
// The tokens live in the token folder of the SoftHSM2 configuration that $SOFTHSM2_CONF names, or, when it is
// unset, of <root>/softhsm2/softhsm2.conf (created on first use; programs that should see the tokens need
// SOFTHSM2_CONF set to it: `token config` prints it). A token that is pulled out is moved out of the token folder
// into <token folder>.unplugged, so SoftHSM2 no longer finds it; usb/token@NAME exists while it is plugged, which
// makes the device burst a USB token makes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "keyimage/KeyFactory.h"
#include "keyimage/KeyImage.h"
#include "plat/fileutil.h"
#include "plat/sysroot.h"
#if __has_include("pki/authority.h")
#include "pki/authority.h"
#endif

namespace zelksys {
namespace {

constexpr const char* kUsage =
    "token create NAME [--pin PIN] [--so-pin PIN] [--cn NAME] [--trust-id ID] [--certs sign|sign+enc|none]\n"
    "                           [--no-key]\n"
    "  zelk-sys token plug NAME | token unplug NAME | token list | token config";
// The SoftHSM2 PKCS #11 library that pkcs11-tool is told to load when it writes certificates.
constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kTokenDirKey = "directories.tokendir";
// Prefix of the per-token marker file under the system root; the marker exists exactly while the
// token counts as plugged in.
constexpr const char* kUsbPrefix = "usb/token@";
constexpr int kCertDays = 365;
// 86,400 seconds. Combined with kCertDays, a certificate is valid from one day before creation to
// 365 × 86,400 = 31,536,000 seconds after it.
constexpr std::time_t kSecondsPerDay = 24 * 60 * 60;

std::string softHsmConfig() {
    // An empty SOFTHSM2_CONF counts as unset.
    if (const char* conf = std::getenv("SOFTHSM2_CONF"); conf && *conf) return conf;
    return plat::sysPath("softhsm2/softhsm2.conf");
}

// Strips spaces, tabs and CRs at both ends, so a configuration line with a CR LF ending still
// matches its key. An all-blank string gives "".
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The token folder the configuration names; a missing configuration is written with a folder beside it.
std::optional<std::string> tokenDir(std::string& error) {
    const std::string conf = softHsmConfig();
    if (!plat::fileExists(conf)) {
        // The token folder sits beside the configuration file: "<root>/softhsm2/softhsm2.conf"
        // gives "<root>/softhsm2/tokens".
        const std::string folder = conf.substr(0, conf.rfind('/')) + "/tokens";
        if (!plat::makeDirs(folder, 0700) ||
            !plat::writeFileAtomic(conf, std::string(kTokenDirKey) + " = " + folder +
                                             "\nobjectstore.backend = file\nlog.level = ERROR\n")) {
            error = "cannot write the SoftHSM2 configuration " + conf;
            return std::nullopt;
        }
        return folder;
    }
    std::ifstream in(conf);
    std::string line;
    // Comments, blank lines and lines without '=' are skipped. The first line whose trimmed key is
    // directories.tokendir wins, and its trimmed value is returned.
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        if (trim(line.substr(0, eq)) == kTokenDirKey) return trim(line.substr(eq + 1));
    }
    error = "the SoftHSM2 configuration " + conf + " names no token folder";
    return std::nullopt;
}

// Names of a folder's entries, with hidden ones excluded. A folder that cannot be opened gives an
// empty set. The set is ordered, so callers see the names sorted.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') names.insert(e->d_name);
        }
        ::closedir(d);
    }
    return names;
}

// Runs a tool with SOFTHSM2_CONF set; its output goes to stderr so that ours stays a contract.
bool run(const std::vector<std::string>& argv) {
    ::setenv("SOFTHSM2_CONF", softHsmConfig().c_str(), 1);
    pid_t pid = ::fork();
    if (pid < 0) return false;
    // In the child, stdout is pointed at stderr before exec. If exec fails, the child prints the
    // reason and exits 127, which the parent reads as failure.
    if (pid == 0) {
        ::dup2(2, 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::perror(argv[0].c_str());
        ::_exit(127);
    }
    int status = 0;
    // Retries waitpid until it reports the child's status.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // Only a normal exit with status 0 counts as success; death by a signal counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The map file of a token holds the name of that token's SoftHSM2 folder inside the token
// directory; plug, unplug and list all read it.
std::string mapPath(const std::string& name) {
    return plat::sysPath("tokens/" + name);
}

// A file only its owner can read, removed when the holder goes.
struct PrivateFile {
    std::string path;
    PrivateFile(const std::string& p, const std::string& bytes) : path(p) {
        // Created with mode 0600, and truncated if it is already there.
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return;
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        (void)n;
        ::close(fd);
    }
    // Removes the file when the holder leaves scope. In create, that is the end of each
    // certificate's loop turn, after both tools have read it.
    ~PrivateFile() { ::unlink(path.c_str()); }
};

// When the authority header is present, the demo issuing CA is loaded from its PEM bytes.
// Otherwise a throwaway CA is made, so certificates are still issued.
std::optional<vkey::Issuer> issuer(std::string& error) {
#if __has_include("pki/authority.h")
    return vkey::Issuer::fromBytes(zelkpki::issuingCaCertPem(), zelkpki::issuingCaKeyPem(), error);
#else
    (void)error;
    return vkey::Issuer::makeThrowaway("ZELK Demo Issuing CA");
#endif
}

int fail(const std::string& message) {
    std::cerr << "zelk-sys: " << message << "\n";
    return 1;
}

// Plugging writes the marker with the token name as its content. Unplugging removes the marker and
// reports whether the unlink succeeded.
bool setPlugged(const std::string& name, bool plugged) {
    const std::string entry = plat::sysPath(std::string(kUsbPrefix) + name);
    if (plugged) return plat::writeFileAtomic(entry, name);
    return ::unlink(entry.c_str()) == 0;
}

int create(const Args& args) {
    if (args.size() < 2) return usageError("token create needs a NAME");
    const std::string name = args[1];
    if (!vkey::isValidLabelName(name)) return usageError("token names are 1 to 31 characters of A-Z a-z 0-9 _");
    // Defaults: user PIN 12345678, SO PIN 87654321, the token name as CN, no trust id and one
    // signing certificate.
    std::string pin = "12345678", soPin = "87654321", cn = name, trustId, certs = "sign";
    bool withKey = true;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& opt = args[i];
        // --no-key is the only option without a value. It skips the key import, but the
        // certificates are still written.
        if (opt == "--no-key") {
            withKey = false;
            continue;
        }
        if (i + 1 >= args.size()) return usageError(opt + " needs a value");
        const std::string& value = args[++i];
        if (opt == "--pin") {
            pin = value;
        } else if (opt == "--so-pin") {
            soPin = value;
        } else if (opt == "--cn") {
            cn = value;
        } else if (opt == "--trust-id") {
            trustId = value;
        } else if (opt == "--certs" && (value == "sign" || value == "sign+enc" || value == "none")) {
            certs = value;
        } else {
            return usageError("unknown option or value for token create: " + opt);
        }
    }
    if (pin.size() < 4 || soPin.size() < 4) return usageError("PINs have at least 4 characters");
    // An existing map file means the name is taken, whether that token is plugged in or not.
    if (plat::fileExists(mapPath(name))) return fail("a token named " + name + " exists already");

    std::string error;
    auto dir = tokenDir(error);
    if (!dir) return fail(error);
    auto iss = issuer(error);
    if (!iss) return fail(error);
    // Snapshot of the token folder before init, since softhsm2-util picks the new folder's name
    // itself. The entry that appears afterwards is the new token's; if several appear, the last in
    // sorted order is kept.
    const auto before = entries(*dir);
    if (!run({"softhsm2-util", "--init-token", "--free", "--label", name, "--pin", pin, "--so-pin", soPin})) {
        return fail("softhsm2-util could not make the token");
    }
    std::string folder;
    for (const auto& e : entries(*dir)) {
        if (!before.count(e)) folder = e;
    }
    if (folder.empty() || !plat::writeFileAtomic(mapPath(name), folder)) return fail("cannot record the token");

    const std::time_t now = std::time(nullptr);
    struct Item {
        const char* id;
        bool signing;
    };
    std::vector<Item> items;
    // Object id 01 is the signing certificate and 02 the encryption one. "none" leaves the token
    // without objects but still plugs it in.
    if (certs != "none") items.push_back({"01", true});
    if (certs == "sign+enc") items.push_back({"02", false});
    for (const auto& item : items) {
        vkey::CertRequest request;
        request.signing = item.signing;
        request.commonName = cn;
        request.trustId = trustId;
        request.notBefore = now - kSecondsPerDay;
        request.notAfter = now + kCertDays * kSecondsPerDay;
        std::string keyPem;
        // issueCertificate hands back the new private key through this pointer, into keyPem.
        request.privateKeyPem = &keyPem;
        const std::string der = vkey::issueCertificate(request, *iss);
        if (der.empty()) return fail("cannot issue the certificate");
        // The temporary files start with a dot, so entries() skips them and token list never shows
        // them as tokens.
        const std::string base = plat::sysPath("tokens/." + name + "-" + item.id);
        PrivateFile keyFile(base + ".key", keyPem);
        PrivateFile certFile(base + ".der", der);
        // The key is imported under the same id and label as the certificate written next, which
        // is what pairs them on the token.
        if (withKey && !run({"softhsm2-util", "--import", keyFile.path, "--token", name, "--label", cn, "--id", item.id,
                             "--pin", pin})) {
            return fail("softhsm2-util could not import the key");
        }
        if (!run({"pkcs11-tool", "--module", kSoftHsmModule, "--token-label", name, "--login", "--pin", pin,
                  "--write-object", certFile.path, "--type", "cert", "--id", item.id, "--label", cn})) {
            return fail("pkcs11-tool could not write the certificate");
        }
    }
    // A newly created token is plugged in straight away.
    return setPlugged(name, true) ? 0 : fail("cannot plug the token in");
}

int plugOrUnplug(const Args& args, bool plug) {
    if (args.size() != 2) return usageError(std::string("token ") + (plug ? "plug" : "unplug") + " needs a NAME");
    const std::string& name = args[1];
    // An invalid name is treated as unknown without reading anything, so the name cannot lead
    // outside the tokens folder.
    auto folder = vkey::isValidLabelName(name) ? plat::readWholeFile(mapPath(name)) : std::nullopt;
    if (!folder) return fail("no token named " + name);
    std::string error;
    auto dir = tokenDir(error);
    if (!dir) return fail(error);
    // Example: token directory "/r/softhsm2/tokens" and folder "abc" give in
    // "/r/softhsm2/tokens/abc" and out "/r/softhsm2/tokens.unplugged/abc".
    const std::string in = *dir + "/" + *folder;
    const std::string out = *dir + ".unplugged/" + *folder;
    if (!plat::makeDirs(*dir + ".unplugged", 0700)) return fail("cannot make " + *dir + ".unplugged");
    const std::string& from = plug ? out : in;
    const std::string& to = plug ? in : out;
    // If the folder already sits where the request wants it, plug or unplug succeeds with nothing
    // to do, so either can be repeated.
    if (!plat::fileExists(from)) {
        if (plat::fileExists(to)) return 0;  // already so
        return fail("the token folder of " + name + " is gone");
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return fail("cannot move " + from);
    // The marker is updated only after the folder has moved, so it follows the token's real place.
    setPlugged(name, plug);
    return 0;
}

int list(const Args& args) {
    if (args.size() != 1) return usageError("token list takes no arguments");
    std::string error;
    auto dir = tokenDir(error);
    if (!dir) return fail(error);
    // Shows only tokens whose folder is in the token directory, that is, plugged-in ones.
    // Unplugged tokens and map files whose folder is gone are left out.
    for (const auto& name : entries(plat::sysPath("tokens"))) {
        auto folder = plat::readWholeFile(mapPath(name));
        if (folder && plat::fileExists(*dir + "/" + *folder)) std::cout << name << "\n";
    }
    return 0;
}

int config(const Args& args) {
    if (args.size() != 1) return usageError("token config takes no arguments");
    std::string error;
    // tokenDir is called first so that a missing default configuration is created before its path
    // is printed.
    if (!tokenDir(error)) return fail(error);
    std::cout << "SOFTHSM2_CONF=" << softHsmConfig() << "\n";
    return 0;
}

// Each handler receives the full argument list with the subcommand first, so operands start at
// index 1.
int tokenCommand(const Args& args) {
    if (args.empty()) return usageError("token needs a subcommand: create, plug, unplug, list, config");
    const std::string& sub = args[0];
    if (sub == "create") return create(args);
    if (sub == "plug") return plugOrUnplug(args, true);
    if (sub == "unplug") return plugOrUnplug(args, false);
    if (sub == "list") return list(args);
    if (sub == "config") return config(args);
    return usageError("unknown token subcommand: " + sub);
}

const Registration registration("token", kUsage, tokenCommand);

}  // namespace
}  // namespace zelksys
