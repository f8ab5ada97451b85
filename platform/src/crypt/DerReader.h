#pragma once
// A bounds-checked reader of DER (definite lengths only) for the few fields the stores need from every
// certificate. Reading them this way costs a microsecond, where parsing a certificate with OpenSSL costs a
// hundred times more, and a store enumeration touches every certificate.
#include <cstdint>
#include <optional>
#include <string_view>

namespace plat::detail {

struct DerElement {
    uint8_t tag = 0;
    std::string_view content;  // the value bytes
    std::string_view whole;    // tag, length and value
};

class DerReader {
public:
    explicit DerReader(std::string_view bytes) : rest_(bytes) {}

    bool atEnd() const { return rest_.empty(); }
    // The next element; nullopt (and the reader stops) on a malformed or indefinite length.
    std::optional<DerElement> next();

private:
    std::string_view rest_;
};

// The parts of a certificate's structure: Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm,
// signatureValue }. Nullopt unless the bytes are exactly one such SEQUENCE with nothing after it.
struct CertificateParts {
    std::string_view subject;     // the subject Name, whole
    std::string_view publicKey;   // the SubjectPublicKeyInfo, whole
    std::string_view extensions;  // content of the Extensions SEQUENCE; empty when the certificate has none
};
std::optional<CertificateParts> splitCertificate(std::string_view der);

// The extnValue contents of the first extension with this OID (content bytes of the OID, as encoded).
// Nullopt when absent or when the extensions cannot be read.
std::optional<std::string_view> findExtensionValue(std::string_view extensions, std::string_view oidContent);

}  // namespace plat::detail
