/*
 * Turns DER certificates into the texts the key library answers, using OpenSSL: upper-case hex of
 * the serial and of the public key bits, an extension's value with a string's DER header removed,
 * and a distinguished name as "KEY=value" pairs. parseCertificate gives an owning X509Ptr that
 * X509Free releases; the other functions only borrow the X509 and keep no state between calls.
 */
#include "keyimage/CertFacts.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <vector>

namespace vkey {
namespace {

// Short attribute names as certificate viewers print them; others by their dotted OID.
const char* attributeKey(int nid) {
    // Attributes not listed here get nullptr, and nameText writes them as their dotted OID.
    switch (nid) {
        case NID_commonName:
            return "CN";
        case NID_organizationName:
            return "O";
        case NID_organizationalUnitName:
            return "OU";
        case NID_countryName:
            return "C";
        case NID_localityName:
            return "L";
        case NID_stateOrProvinceName:
            return "S";
        case NID_streetAddress:
            return "STREET";
        case NID_pkcs9_emailAddress:
            return "E";
        case NID_title:
            return "T";
        case NID_givenName:
            return "G";
        case NID_surname:
            return "SN";
        case NID_serialNumber:
            return "SERIALNUMBER";
        case NID_domainComponent:
            return "DC";
        default:
            return nullptr;
    }
}

bool needsQuotes(const std::string& v) {
    if (v.empty()) return false;
    // Leading or trailing spaces, separators, quotes and line breaks force quoting; an empty value
    // stays bare.
    if (v.front() == ' ' || v.back() == ' ') return true;
    return v.find_first_of(",;=+<>#\"\r\n") != std::string::npos;
}

std::string oidText(const ASN1_OBJECT* obj) {
    char buf[128];
    // With no_name set, OBJ_obj2txt always gives dotted digits and returns the full length, which
    // can exceed the buffer, so the copy is clamped to the 127 characters written.
    int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1))) : std::string();
}

}  // namespace

void X509Free::operator()(X509* x) const {
    X509_free(x);
}

X509Ptr parseCertificate(std::string_view der) {
    // d2i_X509 takes a long length, so larger input is refused outright.
    if (der.empty() || der.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) return nullptr;
    // d2i_X509 stops after one certificate; any bytes left over make the whole input invalid.
    if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return nullptr;
    return cert;
}

std::string hexUpper(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // High nibble first: bytes 0x0A 0xFF give "0AFF".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xF]);
    }
    return out;
}

std::string serialHex(const X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    if (!serial) return {};
    return hexUpper(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                                     static_cast<size_t>(ASN1_STRING_length(serial))));
}

std::string publicKeyHex(const X509* cert) {
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(cert);
    if (!bits) return {};
    // The content bytes of the subjectPublicKeyInfo bit string, without the algorithm identifier.
    return hexUpper(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(bits)),
                                     static_cast<size_t>(ASN1_STRING_length(bits))));
}

std::optional<std::string> extensionValue(const X509* cert, std::string_view oid) {
    std::string oidCopy(oid);
    // With no_name set, only dotted numeric text is accepted, not short or long names.
    ASN1_OBJECT* obj = OBJ_txt2obj(oidCopy.c_str(), 1);
    if (!obj) return std::nullopt;
    // Only the first extension with this OID is looked at.
    int index = X509_get_ext_by_OBJ(cert, obj, -1);
    ASN1_OBJECT_free(obj);
    if (index < 0) return std::nullopt;
    X509_EXTENSION* ext = X509_get_ext(cert, index);
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(ext);
    std::string stored(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<size_t>(ASN1_STRING_length(value)));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(stored.data());
    ASN1_TYPE* inner = d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(stored.size()));
    // The raw stored bytes are the answer unless they parse, with nothing left over, as one of the
    // string types below.
    std::optional<std::string> result = stored;
    if (inner && p == reinterpret_cast<const unsigned char*>(stored.data()) + stored.size()) {
        switch (inner->type) {
            case V_ASN1_UTF8STRING:
            case V_ASN1_PRINTABLESTRING:
            case V_ASN1_IA5STRING:
            case V_ASN1_VISIBLESTRING:
            case V_ASN1_T61STRING:
            case V_ASN1_OCTET_STRING:
            case V_ASN1_NUMERICSTRING: {
                const ASN1_STRING* s = inner->value.asn1_string;
                // Stored bytes 0C 03 41 42 43, a UTF8String, answer "ABC" without the 0C 03
                // header.
                result = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                     static_cast<size_t>(ASN1_STRING_length(s)));
                break;
            }
            default:
                break;
        }
    }
    ASN1_TYPE_free(inner);
    return result;
}

std::string nameText(const X509_NAME* name) {
    std::string out;
    if (!name) return out;
    // Walked from the last entry to the first, so the most specific part comes first.
    for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_OBJECT* obj = X509_NAME_ENTRY_get_object(entry);
        const char* key = attributeKey(OBJ_obj2nid(obj));
        std::string keyText = key ? key : oidText(obj);
        unsigned char* utf8 = nullptr;
        // A value that cannot be converted to UTF-8 is written as empty.
        int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        std::string value;
        if (len >= 0) value.assign(reinterpret_cast<const char*>(utf8), static_cast<size_t>(len));
        OPENSSL_free(utf8);
        if (needsQuotes(value)) {
            std::string quoted = "\"";
            for (char c : value) {
                // Quotes inside a value are doubled: a"b becomes "a""b".
                if (c == '"') quoted.push_back('"');
                quoted.push_back(c);
            }
            value = quoted + "\"";
        }
        if (!out.empty()) out += ", ";
        out += keyText + "=" + value;
    }
    return out;
}

}  // namespace vkey
