// zelk-sys store: list and add certificates of the user's MY and the machine's ROOT and CA stores.
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>

#include "command.h"
#include "plat/cert.h"
#include "plat/fileutil.h"

namespace zelksys {
namespace {

// Printed in place of an empty field so that every listing line keeps its five tab-separated
// columns.
constexpr const char* kNone = "-";
constexpr int kExitFailure = 1;

// Upper-cases the name in place, so "my" is accepted and the caller opens the store under its
// upper-case name. MY belongs to the current user; ROOT and CA belong to the local machine.
std::optional<plat::StoreLocation> locationOf(std::string& name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (name == "MY") return plat::StoreLocation::CurrentUser;
    if (name == "ROOT" || name == "CA") return plat::StoreLocation::LocalMachine;
    return std::nullopt;
}

// One field of a tab-separated line: tabs and line breaks inside it would break the line apart.
std::string field(const std::string& text) {
    // An empty text, such as an absent friendly name or key provider, becomes kNone.
    if (text.empty()) return kNone;
    std::string out = text;
    for (auto& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

// Lower-case hex with two digits per byte, high nibble first, so byte 0xAB gives "ab".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xF]);
    }
    return out;
}

// Takes the first commonName entry of the subject, converted to UTF-8. A missing X509, a subject
// without a CN or a failed conversion all give an empty string, which field then shows as "-".
std::string subjectCn(const plat::CertContext& cert) {
    X509* x = cert.x509();
    if (!x) return {};
    X509_NAME* name = X509_get_subject_name(x);
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return {};
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (length < 0) return {};
    std::string cn(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
    return cn;
}

// DER as it is, or the first certificate of a PEM file.
std::optional<std::string> toDer(const std::string& bytes) {
    // Any "-----BEGIN" marker triggers PEM parsing. A PEM holding no readable certificate gives
    // nullopt rather than its raw bytes, so add reports it as not a certificate.
    if (bytes.find("-----BEGIN") == std::string::npos) return bytes;
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    X509* x = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!x) return std::nullopt;
    unsigned char* der = nullptr;
    int length = i2d_X509(x, &der);
    X509_free(x);
    if (length <= 0) return std::nullopt;
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return out;
}

// Returns 0 when the store is open and otherwise the exit code to hand back, which lets callers
// write if (int rc = openStore(...)) return rc. The name is taken by value because locationOf
// rewrites it.
int openStore(std::string name, plat::CertStore& store) {
    auto location = locationOf(name);
    if (!location) return usageError("store must be MY, ROOT or CA");
    if (plat::ErrorCode rc = plat::CertStore::open(*location, name, false, store); rc != plat::kOk) {
        std::cerr << "zelk-sys: cannot open store " << name << " (error " << rc << ")\n";
        return kExitFailure;
    }
    return 0;
}

int list(const Args& args) {
    if (args.size() != 2) return usageError("usage: store list MY|ROOT|CA");
    plat::CertStore store;
    if (int rc = openStore(args[1], store)) return rc;
    // One line per certificate: SHA-1 thumbprint, subject CN, friendly name, key provider and key
    // container.
    for (const auto& entry : store.enumerate()) {
        std::cout << hex(entry.cert->sha1()) << '\t' << field(subjectCn(*entry.cert)) << '\t'
                  << field(entry.friendlyName.value_or("")) << '\t'
                  << field(entry.keyProv ? entry.keyProv->providerName : "") << '\t'
                  << field(entry.keyProv ? entry.keyProv->container : "") << '\n';
    }
    return 0;
}

int add(const Args& args) {
    if (args.size() < 3)
        return usageError("usage: store add MY|ROOT|CA FILE [--provider NAME --container NAME] [--friendly NAME]");
    std::optional<std::string> provider, container, friendly;
    // Options come in name-value pairs after STORE and FILE; a repeated option keeps its last
    // value.
    for (size_t i = 3; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) return usageError(option + " needs a value");
        if (option == "--provider") {
            provider = args[i + 1];
        } else if (option == "--container") {
            container = args[i + 1];
        } else if (option == "--friendly") {
            friendly = args[i + 1];
        } else {
            return usageError("unknown option: " + option);
        }
    }
    // A key link needs both the provider and the container, so giving only one of them is a usage
    // error.
    if (provider.has_value() != container.has_value()) return usageError("--provider and --container go together");

    plat::CertStore store;
    // The store is opened before the file is read, so a bad store name is reported before an
    // unreadable file.
    if (int rc = openStore(args[1], store)) return rc;
    auto bytes = plat::readWholeFile(args[2]);
    if (!bytes) {
        std::cerr << "zelk-sys: cannot read " << args[2] << "\n";
        return kExitFailure;
    }
    auto der = toDer(*bytes);
    plat::CertContextPtr cert;
    // Both a failed PEM conversion and bytes the platform layer cannot take as a certificate end
    // here as a usage error (2), not as a failure (1).
    if (!der || plat::CertContext::create(*der, cert) != plat::kOk) {
        return usageError(args[2] + " is not a certificate (DER or PEM)");
    }
    plat::KeyProvInfo keyProv;
    if (provider) {
        keyProv.providerName = *provider;
        keyProv.container = *container;
        // The provider type is always kProvRsaFull; no option changes it.
        keyProv.provType = plat::kProvRsaFull;
    }
    // Adding a certificate again replaces it with the properties given now, so the command can be repeated.
    plat::ErrorCode rc = store.add(cert, plat::AddDisposition::ReplaceExisting, provider ? &keyProv : nullptr,
                                   friendly ? &*friendly : nullptr);
    if (rc != plat::kOk) {
        std::cerr << "zelk-sys: cannot add to store " << args[1] << " (error " << rc << ")\n";
        return kExitFailure;
    }
    return 0;
}

const Registration kStore(
    "store", "store list MY|ROOT|CA | store add MY|ROOT|CA FILE [--provider NAME --container NAME] [--friendly NAME]",
    [](const Args& args) {
        if (args.empty()) return usageError("store needs list or add");
        if (args[0] == "list") return list(args);
        if (args[0] == "add") return add(args);
        return usageError("unknown store command: " + args[0]);
    });

}  // namespace
}  // namespace zelksys
