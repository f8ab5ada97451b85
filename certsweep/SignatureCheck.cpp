#include "SignatureCheck.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string_view>

#include "Base64.h"
#include "SweepConstants.h"
#include "plat/cert.h"

namespace certsweep {
namespace {

// Only plain files are read: opening a FIFO put in a file's place would wait for a writer for ever.
bool isPlainFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// -1 when the file cannot be opened; otherwise 0 with at most kMaxSignatureBytes of it.
int readSignature(const std::string& path, std::string& out) {
    if (!isPlainFile(path)) return kSigCannotOpenSignature;
    std::ifstream in(path, std::ios::binary);
    if (!in) return kSigCannotOpenSignature;
    out.resize(kMaxSignatureBytes);
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<size_t>(in.gcount()));
    return 0;
}

int readPolicy(const std::string& path, std::string& out) {
    if (!isPlainFile(path)) return kSigCannotOpenPolicy;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return kSigCannotOpenPolicy;
    const std::streamoff size = in.tellg();
    if (size < 0) return kSigCannotOpenPolicy;
    if (static_cast<unsigned long long>(size) > kMaxPolicyBytes) return kSigPolicyTooLarge;
    try {
        out.assign(static_cast<size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        return kSigPolicyTooLarge;
    }
    in.seekg(0);
    in.read(out.data(), size);
    if (in.gcount() != size) return kSigShortRead;
    return 0;
}

}  // namespace

SignatureCheck::SignatureCheck(std::string signerCertBase64) : signerCertBase64_(std::move(signerCertBase64)) {}

int SignatureCheck::verify(const std::string& policyPath, const std::string& signaturePath,
                           std::string& policyBytes) const {
    std::string signerDer;
    if (int rc = base64Decode(signerCertBase64_, signerDer); rc != 0) return rc;

    std::string signature;
    if (int rc = readSignature(signaturePath, signature); rc != 0) return rc;
    std::string policy;
    if (int rc = readPolicy(policyPath, policy); rc != 0) return rc;

    // The file holds the signature most significant byte first; the verifier takes it the other way round.
    const std::string reversed(signature.rbegin(), signature.rend());

    // The verification key is imported into a named container of the default RSA full provider; the
    // container is made on first use and kept, as the authority's setup expects to find it.
    std::unique_ptr<plat::CryptProv> prov;
    plat::ErrorCode err = plat::CryptProv::acquire(kVerifyContainer, "", plat::kProvRsaFull, 0, prov);
    if (err == plat::kNteBadKeyset) {
        if (plat::CryptProv::acquire(kVerifyContainer, "", plat::kProvRsaFull, plat::kCryptNewKeyset, prov) !=
            plat::kOk) {
            return kSigAcquireRetryFailed;
        }
    } else if (err != plat::kOk) {
        return kSigAcquireFailed;
    }

    plat::CertContextPtr signer;
    if (plat::CertContext::create(signerDer, signer) != plat::kOk) return kSigBadCertificate;
    std::unique_ptr<plat::CryptKey> key;
    if (prov->importPublicKey(*signer, key) != plat::kOk) return kSigBadPublicKey;

    std::unique_ptr<plat::CryptHash> hash;
    if (plat::CryptHash::create(*prov, plat::kCalgSha1, hash) != plat::kOk) return kSigCreateHashFailed;
    if (hash->hashData(policy) != plat::kOk) return kSigHashDataFailed;
    if (hash->verifySignature(reversed, *key) != plat::kOk) return kSigInvalid;

    policyBytes = std::move(policy);
    return 0;
}

}  // namespace certsweep
