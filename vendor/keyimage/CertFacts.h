#pragma once
// What the libraries read out of a certificate. Texts are UTF-8; the libraries convert to GBK where they
// hand text to the client.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct x509_st X509;
typedef struct X509_name_st X509_NAME;

namespace vkey {

struct X509Free {
    void operator()(X509* x) const;
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Exactly one DER certificate (trailing bytes refused); null otherwise.
X509Ptr parseCertificate(std::string_view der);

// Upper-case hex of the serial number's bytes.
std::string serialHex(const X509* cert);
// Upper-case hex of the public key's bit string: the uncompressed point for SM2 (65 bytes), the
// RSAPublicKey structure for RSA (140 bytes for 1024 bits, 270 for 2048).
std::string publicKeyHex(const X509* cert);

// The value of the extension with that dotted OID: for a value that is one DER string (UTF8String,
// PrintableString, IA5String, OCTET STRING ...) its content bytes, otherwise the value bytes as stored.
// nullopt when the certificate has no such extension (or the OID is not dotted text).
std::optional<std::string> extensionValue(const X509* cert, std::string_view oid);

// "CN=Li, O=Org, C=CN": the parts in reverse order of the encoding (most specific first), ", " between
// them; values with separators or quotes are quoted.
std::string nameText(const X509_NAME* name);

std::string hexUpper(std::string_view bytes);

}  // namespace vkey
