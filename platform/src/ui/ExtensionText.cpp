/*
 * Turns one X509 extension into the text the certificate dialog shows. The constructor reads the
 * OID, a display name and the critical flag, then tries three ways to render the value in turn:
 * OpenSSL's own printer, a single decoded character string, and finally raw hex. purposeTexts is a
 * separate static lookup from an extended key usage OID to the General page's wording. The helpers
 * here are file-local and keep no state between calls.
 */
#include "ui/ExtensionText.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "ui/HexText.h"

namespace plat::ui {
namespace {

// Line width of the hex dump in the multi-line value; the one-line summary form is built without a
// width.
constexpr int kHexBytesPerLine = 16;

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// The final argument 1 asks for the numeric dotted form, never a name; a non-positive length from
// OBJ_obj2txt yields an empty string.
QString dottedOid(const ASN1_OBJECT* object) {
    char text[128];
    int length = OBJ_obj2txt(text, sizeof text, object, 1);
    return length > 0 ? QString::fromLatin1(text) : QString();
}

// Display names for the extensions the dialog names itself; the empty result of the default case
// tells the caller to fall back to the dotted OID.
QString knownName(int nid) {
    switch (nid) {
        case NID_subject_key_identifier:
            return QStringLiteral("使用者密钥标识符");
        case NID_authority_key_identifier:
            return QStringLiteral("授权密钥标识符");
        case NID_key_usage:
            return QStringLiteral("密钥用法");
        case NID_ext_key_usage:
            return QStringLiteral("增强型密钥用法");
        case NID_basic_constraints:
            return QStringLiteral("基本约束");
        case NID_subject_alt_name:
            return QStringLiteral("使用者可选名称");
        case NID_issuer_alt_name:
            return QStringLiteral("颁发者可选名称");
        case NID_crl_distribution_points:
            return QStringLiteral("CRL 分发点");
        case NID_certificate_policies:
            return QStringLiteral("证书策略");
        case NID_info_access:
            return QStringLiteral("颁发机构信息访问");
        case NID_name_constraints:
            return QStringLiteral("名称约束");
        case NID_policy_constraints:
            return QStringLiteral("策略约束");
        case NID_policy_mappings:
            return QStringLiteral("策略映射");
        case NID_inhibit_any_policy:
            return QStringLiteral("禁止任何策略");
        case NID_private_key_usage_period:
            return QStringLiteral("私钥使用期");
        case NID_netscape_cert_type:
            return QStringLiteral("Netscape 证书类型");
        case NID_netscape_comment:
            return QStringLiteral("Netscape 注释");
        case NID_freshest_crl:
            return QStringLiteral("最新 CRL");
        default:
            return QString();
    }
}

// OpenSSL's printer for the extensions it knows; false when it has none or the value does not decode.
bool printKnown(X509_EXTENSION* extension, QString& out) {
    // The memory BIO collects the printed text, and the unique_ptr frees it on each return path,
    // including the early false.
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || X509V3_EXT_print(bio.get(), extension, X509V3_EXT_DEFAULT, 0) != 1) return false;
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    out = QString::fromUtf8(data, static_cast<int>(length)).trimmed();
    // Output that trims to nothing counts as failure, so the caller moves on to the next
    // rendering.
    return !out.isEmpty();
}

// Extensions that no printer knows often carry a single text string (our authority's trust identifiers are
// UTF8Strings): show that text.
bool decodeText(const ASN1_OCTET_STRING* data, QString& out) {
    const unsigned char* p = ASN1_STRING_get0_data(data);
    const unsigned char* end = p + ASN1_STRING_length(data);
    ASN1_TYPE* value = d2i_ASN1_TYPE(nullptr, &p, ASN1_STRING_length(data));
    bool ok = false;
    // p == end requires the extension bytes to be exactly one DER value; any bytes left after it
    // make the whole decode fail.
    if (value && p == end) {
        // Only these character string types are shown as text; any other type, such as an integer
        // or a sequence, leaves ok false and falls through to hex.
        switch (ASN1_TYPE_get(value)) {
            case V_ASN1_UTF8STRING:
            case V_ASN1_PRINTABLESTRING:
            case V_ASN1_IA5STRING:
            case V_ASN1_BMPSTRING:
            case V_ASN1_VISIBLESTRING:
            case V_ASN1_T61STRING: {
                unsigned char* utf8 = nullptr;
                // Converts from the string's declared encoding into a new UTF-8 buffer that must
                // be released with OPENSSL_free; a negative length means the conversion failed and
                // ok stays false.
                int length = ASN1_STRING_to_UTF8(&utf8, value->value.asn1_string);
                if (length >= 0) {
                    out = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
                    OPENSSL_free(utf8);
                    ok = true;
                }
                break;
            }
            default:
                break;
        }
    }
    ASN1_TYPE_free(value);
    return ok;
}

// Flattens a multi-line printout into one line: each non-empty line is trimmed and the pieces
// joined by ", ", so "a\n\n  b" becomes "a, b".
QString firstLines(const QString& text) {
    QStringList parts;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) parts.append(line.trimmed());
    return parts.join(QStringLiteral(", "));
}

}  // namespace

ExtensionText::ExtensionText(X509_EXTENSION* extension) {
    const ASN1_OBJECT* object = X509_EXTENSION_get_object(extension);
    oid_ = dottedOid(object);
    name_ = knownName(OBJ_obj2nid(object));
    // An extension without a known name shows its dotted OID as its name.
    if (name_.isEmpty()) name_ = oid_;
    // Only a return of exactly 1 counts as critical.
    critical_ = X509_EXTENSION_get_critical(extension) == 1;

    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension);
    // The wrapped hex is built up front because two of the three branches below use it.
    const QString hex = hexBytes(ASN1_STRING_get0_data(data), ASN1_STRING_length(data), kHexBytesPerLine);
    QString text;
    // OpenSSL's printer wins when it succeeds. A decoded single string keeps the wrapped hex below
    // it in the full value, so the bytes stay visible. Only when both fail is the value pure hex,
    // with an unwrapped hex line as the summary.
    if (printKnown(extension, text)) {
        value_ = text;
        summary_ = firstLines(text);
    } else if (decodeText(data, text)) {
        value_ = text + QStringLiteral("\n\n") + hex;
        summary_ = text;
    } else {
        value_ = hex;
        summary_ = hexBytes(ASN1_STRING_get0_data(data), ASN1_STRING_length(data));
    }
}

// Code signing maps to two sentences, hence the list. Any other OID falls back to OpenSSL's long
// name, and to the dotted OID when OpenSSL has no NID for it.
QStringList ExtensionText::purposeTexts(const ASN1_OBJECT* keyPurpose) {
    switch (OBJ_obj2nid(keyPurpose)) {
        case NID_server_auth:
            return {QStringLiteral("保证远程计算机的身份")};
        case NID_client_auth:
            return {QStringLiteral("向远程计算机证明你的身份")};
        case NID_code_sign:
            return {QStringLiteral("确保软件来自软件发布者"), QStringLiteral("保护软件在发行后不被更改")};
        case NID_email_protect:
            return {QStringLiteral("保护电子邮件消息")};
        case NID_time_stamp:
            return {QStringLiteral("允许用当前时间签名数据")};
        case NID_OCSP_sign:
            return {QStringLiteral("OCSP 签名")};
        case NID_ms_smartcard_login:
            return {QStringLiteral("智能卡登录")};
        case NID_anyExtendedKeyUsage:
            return {QStringLiteral("所有应用程序策略")};
        default: {
            const int nid = OBJ_obj2nid(keyPurpose);
            const char* longName = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
            return {longName ? QString::fromLatin1(longName) : dottedOid(keyPurpose)};
        }
    }
}

}  // namespace plat::ui
