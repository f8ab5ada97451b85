/*
 * Builds and queries a certificate context that keeps the DER bytes and their SHA-1; the OpenSSL
 * parse is done at creation or deferred to the first call that needs it, guarded by a once flag.
 * Store contexts come from CertContextAccess::fromEntry, which skips the parse while the bytes
 * match their entry's thumbprint, while create always parses. Extensions are read from the DER
 * directly when its structure splits, otherwise from the parsed certificate.
 */
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "CertContextAccess.h"
#include "DerReader.h"
#include "StoreEntry.h"
#include "plat/cert.h"

namespace plat {
namespace {

X509* decode(std::string_view der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    const auto* end = p + der.size();
    // d2i_X509 advances p past the bytes it consumed, which is how trailing data is detected.
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    // One certificate and nothing else: bytes after it mean the input is not what the caller thinks it is.
    if (x && p != end) {
        X509_free(x);
        return nullptr;
    }
    return x;
}

std::string thumbprint(std::string_view der) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    // The thumbprint is the raw 20-byte SHA-1 of the whole encoding, not hex.
    SHA1(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::time_t toTime(const ASN1_TIME* t) {
    struct tm tm {};
    // Zero stands for a missing or unconvertible time; timegm reads the broken-down time as UTC.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
    return timegm(&tm);
}

}  // namespace

ErrorCode CertContext::create(std::string_view der, std::shared_ptr<const CertContext>& out) {
    out.reset();
    if (der.empty()) return kCryptEAsn1BadTag;
    X509* x = decode(der);
    if (!x) return kCryptEAsn1BadTag;
    std::shared_ptr<CertContext> ctx(new CertContext());
    ctx->der_ = std::string(der);
    ctx->sha1_ = thumbprint(der);
    ctx->x509_ = x;
    // Running the flag with an empty function marks the parse as done, so parse() never decodes
    // again for a context that already holds x509_.
    std::call_once(ctx->parseOnce_, [] {});
    out = std::move(ctx);
    return kOk;
}

CertContext::~CertContext() {
    X509_free(x509_);
}

void CertContext::parse() const {
    std::call_once(parseOnce_, [this] { x509_ = decode(der_); });
}

X509* CertContext::x509() const {
    parse();
    return x509_;
}

std::string CertContext::sha1() const {
    return sha1_.empty() ? thumbprint(der_) : sha1_;
}

std::optional<std::string> CertContext::findExtension(std::string_view oid) const {
    // The final argument 1 makes OpenSSL accept only a dotted numeric OID, not a name.
    ASN1_OBJECT* obj = OBJ_txt2obj(std::string(oid).c_str(), 1);
    if (!obj) return std::nullopt;
    std::optional<std::string> result;
    if (auto parts = detail::splitCertificate(der_)) {
        // OBJ_get0_data gives the OID's content bytes without tag or length, the same form
        // DerElement::content holds.
        std::string_view oidContent(reinterpret_cast<const char*>(OBJ_get0_data(obj)), OBJ_length(obj));
        if (auto value = detail::findExtensionValue(parts->extensions, oidContent)) result = std::string(*value);
    } else if (X509* x = x509()) {
        // Encodings that OpenSSL accepts but that are not strict DER: ask the parsed certificate.
        int index = X509_get_ext_by_OBJ(x, obj, -1);
        if (index >= 0) {
            const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(x, index));
            result = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)), ASN1_STRING_length(data));
        }
    }
    ASN1_OBJECT_free(obj);
    return result;
}

std::time_t CertContext::notBefore() const {
    X509* x = x509();
    return x ? toTime(X509_get0_notBefore(x)) : 0;
}

std::time_t CertContext::notAfter() const {
    X509* x = x509();
    return x ? toTime(X509_get0_notAfter(x)) : 0;
}

namespace detail {

CertContextPtr CertContextAccess::fromEntry(std::string_view der, std::string_view thumbprintHex,
                                            const std::string& path) {
    std::shared_ptr<CertContext> ctx(new CertContext());
    ctx->der_ = std::string(der);
    ctx->sha1_ = thumbprint(der);
    ctx->storeEntry_ = path;
    if (toHex(ctx->sha1_) != thumbprintHex || !splitCertificate(der)) {
        // Changed since it was added, or an encoding the structural check does not follow: parse it now.
        ctx->parse();
        if (!ctx->x509_) return nullptr;
    }
    return ctx;
}

}  // namespace detail
}  // namespace plat
