// zelk-sys policy write [--check 0|1] [--ca FILE.der]... [--user FILE.der]...
// Writes the cleanup tool's policy for this system root: the XML document, encrypted with the policy key
// setting and signed with the demo authority's policy-signing key, as CAFile.dat and sig_CAFile.dat in
// the all-users application data folder. The certificate files are taken as they are (DER, or PEM turned
// into DER), so that a test can also list a file that is not a certificate.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PolicyCipher.h"
#include "PolicyKey.h"
#include "SweepConstants.h"
#include "command.h"
#include "pki/authority.h"
#include "plat/fileutil.h"
#include "plat/system.h"

namespace zelksys {
namespace {

struct Entry {
    bool user;
    std::string der;
};

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// A PEM certificate becomes its DER bytes; anything else is taken as it is.
std::string certificateBytes(const std::string& content) {
    if (content.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return content;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())),
                                                  BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    if (!cert) return content;
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert.get(), &der);
    if (len <= 0) return content;
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

// Windows line ends, as the authority's files have them.
std::string policyXml(const std::string& check, const std::vector<Entry>& entries) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<script check=\"" + check + "\">\r\n";
    for (const Entry& e : entries) {
        xml += std::string("  <standard type=\"") + (e.user ? certsweep::kUserEntryType : "ca") + "\" cert=\"" +
               base64(e.der) + "\"/>\r\n";
    }
    xml += "</script>\r\n";
    return xml;
}

// RSA PKCS #1 v1.5 over SHA-1, most significant byte first.
std::optional<std::string> sign(const std::string& data) {
    const std::string_view pem = zelkpki::policySignerKeyPem();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) {
        return std::nullopt;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    size_t len = 0;
    if (EVP_DigestSign(ctx.get(), nullptr, &len, in, data.size()) != 1) return std::nullopt;
    std::string sig(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, in, data.size()) != 1) {
        return std::nullopt;
    }
    sig.resize(len);
    return sig;
}

int policyWrite(const Args& args) {
    std::string check = "1";
    std::vector<Entry> entries;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (i + 1 >= args.size()) return usageError("policy write: " + opt + " needs a value");
        const std::string& value = args[++i];
        if (opt == "--check") {
            if (value != "0" && value != "1") return usageError("policy write: --check takes 0 or 1");
            check = value;
        } else if (opt == "--ca" || opt == "--user") {
            const auto content = plat::readWholeFile(value);
            if (!content) return usageError("policy write: cannot read " + value);
            entries.push_back(Entry{opt == "--user", certificateBytes(*content)});
        } else {
            return usageError("policy write: unknown option " + opt);
        }
    }

    const auto ciphertext = certsweep::PolicyCipher(certsweep::policyKey()).encrypt(policyXml(check, entries));
    if (!ciphertext) {
        std::cerr << "zelk-sys: policy write: the policy key setting is not 24 characters\n";
        return 1;
    }
    const auto signature = sign(*ciphertext);
    if (!signature) {
        std::cerr << "zelk-sys: policy write: cannot sign with the policy-signing key\n";
        return 1;
    }
    const std::string folder = plat::commonAppDataFolder() + "/" + certsweep::kPolicyFolder + "/";
    if (!plat::writeFileAtomic(folder + certsweep::kPolicyFileName, *ciphertext) ||
        !plat::writeFileAtomic(folder + certsweep::kSignatureFileName, *signature)) {
        std::cerr << "zelk-sys: policy write: cannot write into " << folder << "\n";
        return 1;
    }
    return 0;
}

int policy(const Args& args) {
    if (args.empty() || args[0] != "write") return usageError("policy: expected write");
    return policyWrite(Args(args.begin() + 1, args.end()));
}

const Registration kRegistration("policy", "policy write [--check 0|1] [--ca FILE.der]... [--user FILE.der]...",
                                 policy);

}  // namespace
}  // namespace zelksys
