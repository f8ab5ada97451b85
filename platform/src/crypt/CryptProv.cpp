// Providers: acquiring a context (registered providers, key containers) lives in CryptProvAcquire.cpp; keys
// and hashes here.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>

#include "plat/cert.h"

namespace plat {

CryptProv::~CryptProv() = default;

ErrorCode CryptProv::importPublicKey(const CertContext& cert, std::unique_ptr<CryptKey>& out) const {
    out.reset();
    X509* x = cert.x509();
    if (!x) return kCryptEAsn1BadTag;
    EVP_PKEY* key = X509_get_pubkey(x);
    if (!key) return kErrInvalidData;
    // These are RSA providers: another algorithm's key cannot be imported into them.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        return kNteBadAlgid;
    }
    out.reset(new CryptKey());
    out->pkey_ = key;
    return kOk;
}

CryptKey::~CryptKey() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey_));
}

ErrorCode CryptHash::create(const CryptProv& /*prov*/, uint32_t algorithm, std::unique_ptr<CryptHash>& out) {
    out.reset();
    if (algorithm != kCalgSha1) return kErrInvalidParameter;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return kErrNotEnoughMemory;
    if (EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return kErrInvalidParameter;
    }
    out.reset(new CryptHash());
    out->ctx_ = ctx;
    return kOk;
}

CryptHash::~CryptHash() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

ErrorCode CryptHash::hashData(std::string_view data) {
    if (!ctx_) return kErrInvalidHandle;
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()) == 1 ? kOk : kErrInvalidParameter;
}

ErrorCode CryptHash::verifySignature(std::string_view signatureLsbFirst, const CryptKey& key) const {
    if (!ctx_ || !key.pkey_) return kErrInvalidHandle;
    // The digest of what was hashed so far, from a copy, so that this hash object stays usable.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool digested = copy && EVP_MD_CTX_copy_ex(copy, static_cast<EVP_MD_CTX*>(ctx_)) == 1 &&
                          EVP_DigestFinal_ex(copy, digest, &digestLength) == 1;
    EVP_MD_CTX_free(copy);
    if (!digested) return kErrNotEnoughMemory;

    // The Windows verifier takes the signature least significant byte first; PKCS#1 is big-endian.
    std::string signature(signatureLsbFirst.rbegin(), signatureLsbFirst.rend());
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(key.pkey_), nullptr);
    bool valid = pctx && EVP_PKEY_verify_init(pctx) == 1 &&
                 EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
                 EVP_PKEY_CTX_set_signature_md(pctx, EVP_sha1()) == 1 &&
                 EVP_PKEY_verify(pctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                 digest, digestLength) == 1;
    EVP_PKEY_CTX_free(pctx);
    return valid ? kOk : kNteBadSignature;
}

}  // namespace plat
