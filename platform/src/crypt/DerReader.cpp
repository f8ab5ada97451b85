/*
 * Walks DER one element at a time over string views into the caller's bytes, copying nothing:
 * DerReader::next takes one tag-length-value off the front, splitCertificate nests readers to
 * reach a certificate's subject, public key and extensions, and findExtensionValue scans the
 * extension list it returns. Every result points into the input, so the input must outlive it.
 */
#include "DerReader.h"

namespace plat::detail {
namespace {

constexpr uint8_t kTagBoolean = 0x01;
constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagBitString = 0x03;
constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagVersion = 0xA0;     // [0] EXPLICIT Version
constexpr uint8_t kTagExtensions = 0xA3;  // [3] EXPLICIT Extensions
constexpr uint8_t kHighTagNumber = 0x1F;

}  // namespace

std::optional<DerElement> DerReader::next() {
    const std::string_view in = rest_;
    // Cleared before any check, so after a failure the reader reports atEnd and loops over it
    // stop.
    rest_ = {};
    // A tag byte and a length byte are the least any element needs.
    if (in.size() < 2) return std::nullopt;
    const auto tag = static_cast<uint8_t>(in[0]);
    // Multi-byte tag numbers never occur in the structures read here.
    if ((tag & kHighTagNumber) == kHighTagNumber) return std::nullopt;
    size_t pos = 1;
    size_t length = static_cast<uint8_t>(in[pos++]);
    if (length & 0x80) {
        // Long form: the low seven bits count the length bytes that follow, big-endian; 0x82 0x01
        // 0x2C gives count 2 and length 300.
        const size_t count = length & 0x7F;
        // 0x80 is the indefinite form, which DER forbids; more than four length bytes cannot fit a file here.
        if (count == 0 || count > 4 || in.size() - pos < count) return std::nullopt;
        length = 0;
        for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<uint8_t>(in[pos++]);
    }
    // Compared by subtraction so a huge length cannot overflow pos + length.
    if (in.size() - pos < length) return std::nullopt;
    DerElement e;
    e.tag = tag;
    e.content = in.substr(pos, length);
    e.whole = in.substr(0, pos + length);
    rest_ = in.substr(pos + length);
    return e;
}

std::optional<CertificateParts> splitCertificate(std::string_view der) {
    DerReader outer(der);
    auto cert = outer.next();
    // The certificate must be the only element of the input.
    if (!cert || cert->tag != kTagSequence || !outer.atEnd()) return std::nullopt;

    DerReader certParts(cert->content);
    auto tbs = certParts.next();
    auto algorithm = certParts.next();
    auto signature = certParts.next();
    if (!tbs || tbs->tag != kTagSequence || !algorithm || algorithm->tag != kTagSequence || !signature ||
        signature->tag != kTagBitString || !certParts.atEnd()) {
        return std::nullopt;
    }

    DerReader fields(tbs->content);
    auto field = fields.next();
    // The version field is absent in version 1 certificates, so the serial number may come first.
    if (field && field->tag == kTagVersion) field = fields.next();
    if (!field || field->tag != kTagInteger) return std::nullopt;  // serialNumber
    // signature, issuer, validity, subject, subjectPublicKeyInfo: five SEQUENCEs in this order.
    std::string_view sequences[5];
    for (auto& s : sequences) {
        field = fields.next();
        if (!field || field->tag != kTagSequence) return std::nullopt;
        // Whole keeps tag and length so two names or keys compare byte for byte.
        s = field->whole;
    }
    CertificateParts parts;
    parts.subject = sequences[3];
    parts.publicKey = sequences[4];
    // issuerUniqueID [1], subjectUniqueID [2], extensions [3]: all optional.
    while (!fields.atEnd()) {
        field = fields.next();
        if (!field) return std::nullopt;
        // Other trailing fields are read only to step over them.
        if (field->tag == kTagExtensions) {
            DerReader wrapper(field->content);
            auto list = wrapper.next();
            if (!list || list->tag != kTagSequence || !wrapper.atEnd()) return std::nullopt;
            parts.extensions = list->content;
        }
    }
    return parts;
}

std::optional<std::string_view> findExtensionValue(std::string_view extensions, std::string_view oidContent) {
    DerReader list(extensions);
    while (!list.atEnd()) {
        auto ext = list.next();
        if (!ext || ext->tag != kTagSequence) return std::nullopt;
        // Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }
        DerReader parts(ext->content);
        auto id = parts.next();
        if (!id || id->tag != kTagOid) return std::nullopt;
        // A different OID skips the rest of this extension without checking it.
        if (id->content != oidContent) continue;
        auto value = parts.next();
        // The critical flag is optional, so a BOOLEAN before the value is stepped over.
        if (value && value->tag == kTagBoolean) value = parts.next();
        if (!value || value->tag != kTagOctetString) return std::nullopt;
        return value->content;
    }
    return std::nullopt;
}

}  // namespace plat::detail
