#pragma once
// Certificate contexts, system certificate stores, cryptographic providers and signature verification.
// Stores live under <root>/stores and are shared by the client, certsweep and zelk-sys.
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/errors.h"

typedef struct x509_st X509;

namespace plat {

namespace detail {
struct CertContextAccess;  // the stores make contexts from their entries
}

constexpr uint32_t kX509AsnEncoding = 0x1;
constexpr uint32_t kPkcs7AsnEncoding = 0x10000;

// An immutable, parsed certificate. Shared between stores, callers and threads.
class CertContext {
public:
    // kCryptEAsn1BadTag when the bytes are not one DER X.509 certificate (trailing bytes included).
    static ErrorCode create(std::string_view der, std::shared_ptr<const CertContext>& out);
    ~CertContext();

    const std::string& der() const { return der_; }
    std::string sha1() const;  // 20-byte thumbprint
    // The extension's value bytes as stored (for 2.5.29.14 the OCTET STRING, 22 bytes); nullopt when absent.
    std::optional<std::string> findExtension(std::string_view oid) const;
    std::time_t notBefore() const;
    std::time_t notAfter() const;
    // For details such as names and algorithms. A context read from a store is parsed on first use (parsing
    // is the dearest step of enumerating a large store); its bytes were checked when they were added, so this
    // is null only when an entry was damaged in a way that still looks like a certificate.
    X509* x509() const;

private:
    friend struct detail::CertContextAccess;
    CertContext() = default;
    void parse() const;

    std::string der_;
    std::string sha1_;
    std::string storeEntry_;  // the store entry file it was read from; empty when not read from a store
    mutable std::once_flag parseOnce_;
    mutable X509* x509_ = nullptr;
};
using CertContextPtr = std::shared_ptr<const CertContext>;

enum class StoreLocation { CurrentUser, LocalMachine };

// CertAddCertificateContextToStore dispositions.
enum class AddDisposition : uint32_t { New = 1, UseExisting = 2, ReplaceExisting = 3, Always = 4, Newer = 6 };

constexpr uint32_t kPropKeyProvInfo = 2;
constexpr uint32_t kPropFriendlyName = 11;

struct KeyProvInfo {
    std::string container;
    std::string providerName;  // may be empty
    uint32_t provType = 1;
    uint32_t flags = 0;
    uint32_t keySpec = 1;  // AT_KEYEXCHANGE 1, AT_SIGNATURE 2
};

struct StoredCert {
    CertContextPtr cert;
    std::optional<KeyProvInfo> keyProv;
    std::optional<std::string> friendlyName;
};

// A system store: MY of the current user, ROOT and CA of the local machine (any other name is a store of
// its own). Every operation works on the shared files under their lock; a certificate is identified by its
// thumbprint.
class CertStore {
public:
    // With openExisting a store that was never created answers kErrFileNotFound.
    static ErrorCode open(StoreLocation location, std::string_view name, bool openExisting, CertStore& out);

    // The certificates in store order (order of addition). A damaged entry is skipped.
    std::vector<StoredCert> enumerate() const;
    // Newer: kCryptEExists when the same or a newer certificate with the same subject and key is present
    // (the same certificate: same thumbprint). Properties given are set on the stored certificate.
    ErrorCode add(const CertContextPtr& cert, AddDisposition disposition, const KeyProvInfo* keyProv = nullptr,
                  const std::string* friendlyName = nullptr);
    ErrorCode setKeyProvInfo(const CertContext& cert, const KeyProvInfo& info);
    ErrorCode setFriendlyName(const CertContext& cert, std::string_view name);
    // kCryptENotFound when it is not in the store.
    ErrorCode remove(const CertContext& cert);

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

// Cryptographic providers, registered in HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\<name>
// (DWORD "Type"), the default per type under ...\Defaults\Provider Types\Type 001 ("Name").
constexpr uint32_t kProvRsaFull = 1;
constexpr uint32_t kCryptVerifyContext = 0xF0000000;
constexpr uint32_t kCryptNewKeyset = 0x8;
constexpr uint32_t kCalgSha1 = 0x8004;
constexpr const char* kVendorProviderName = "ZELK USB Key RSA Full Cryptographic Provider v1.0";

class CryptKey;

class CryptProv {
public:
    // Empty provider: the default provider of the type. Unknown provider: kNteKeysetNotDef; provider of
    // another type: kNteProvTypeNoMatch. Missing container: kNteBadKeyset; with kCryptNewKeyset it is made
    // (kNteExists when it exists). The vendor provider's containers are those of the plugged keys.
    static ErrorCode acquire(std::string_view container, std::string_view provider, uint32_t provType, uint32_t flags,
                             std::unique_ptr<CryptProv>& out);
    ~CryptProv();

    ErrorCode importPublicKey(const CertContext& cert, std::unique_ptr<CryptKey>& out) const;

    const std::string& providerName() const { return provider_; }
    const std::string& container() const { return container_; }

private:
    CryptProv() = default;
    std::string provider_;
    std::string container_;
};

class CryptKey {
public:
    ~CryptKey();

private:
    friend class CryptProv;
    friend class CryptHash;
    CryptKey() = default;
    void* pkey_ = nullptr;  // EVP_PKEY*
};

class CryptHash {
public:
    // Only kCalgSha1; another algorithm answers kErrInvalidParameter.
    static ErrorCode create(const CryptProv& prov, uint32_t algorithm, std::unique_ptr<CryptHash>& out);
    ~CryptHash();
    ErrorCode hashData(std::string_view data);
    // RSA PKCS#1 v1.5 over the hash; the signature is taken least significant byte first, as the Windows
    // verifier expects. kNteBadSignature when it does not verify.
    ErrorCode verifySignature(std::string_view signatureLsbFirst, const CryptKey& key) const;

private:
    CryptHash() = default;
    void* ctx_ = nullptr;  // EVP_MD_CTX*
};

}  // namespace plat
