/*
 * Turns a CertContext's X509 into display texts through OpenSSL accessors. The constructor reads
 * the names, validity and purposes, then appends fields in the order the Details page lists them:
 * basic fields, public key, extensions, then the thumbprint properties. Each field has a short
 * summary for the list and a full value for the text box. When the context has no X509, every
 * member stays empty.
 */
#include "ui/CertificateInfo.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "ui/ExtensionText.h"
#include "ui/HexText.h"
#include "ui/NameText.h"

namespace plat::ui {
namespace {

constexpr int kHexBytesPerLine = 16;

// The final argument 1 forces numeric dotted form. An empty string is returned when OpenSSL
// reports no text.
QString dottedOid(const ASN1_OBJECT* object) {
    char text[128];
    int length = OBJ_obj2txt(text, sizeof text, object, 1);
    return length > 0 ? QString::fromLatin1(text) : QString();
}

// Known objects show their long name; unknown ones fall back to the dotted OID.
QString objectName(const ASN1_OBJECT* object) {
    const int nid = OBJ_obj2nid(object);
    const char* longName = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
    return longName ? QString::fromLatin1(longName) : dottedOid(object);
}

// The serial number's content bytes as encoded (two's complement, a leading zero byte kept), as the system
// dialog shows them.
QString serialText(const ASN1_INTEGER* serial) {
    unsigned char* der = nullptr;
    int length = i2d_ASN1_INTEGER(serial, &der);
    if (length <= 0) return QString();
    const unsigned char* p = der;
    long contentLength = 0;
    int tag = 0, cls = 0;
    QString text;
    if (!(ASN1_get_object(&p, &contentLength, &tag, &cls, length) & 0x80))
        text = hexCompact(p, static_cast<int>(contentLength));
    OPENSSL_free(der);
    return text;
}

// The signature algorithm in the system dialog's "<hash><key>" form (sha256RSA, sha256ECDSA, sm3SM2); other
// algorithms by their OpenSSL name or OID.
void signatureNames(const X509* x, QString& algorithm, QString& hash) {
    const X509_ALGOR* alg = nullptr;
    X509_get0_signature(nullptr, &alg, x);
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, alg);
    int digestNid = NID_undef, keyNid = NID_undef;
    if (!OBJ_find_sigid_algs(OBJ_obj2nid(object), &digestNid, &keyNid) || digestNid == NID_undef) {
        algorithm = objectName(object);
        return;
    }
    hash = QString::fromLatin1(OBJ_nid2ln(digestNid));
    QString key;
    switch (keyNid) {
        case NID_rsaEncryption:
            key = QStringLiteral("RSA");
            break;
        case NID_X9_62_id_ecPublicKey:
            key = QStringLiteral("ECDSA");
            break;
        case NID_dsa:
            key = QStringLiteral("DSA");
            break;
        case NID_sm2:
            key = QStringLiteral("SM2");
            break;
        default:
            algorithm = objectName(object);
            return;
    }
    algorithm = hash + key;
}

// NULL parameters show as the fixed bytes 05 00, an OID is re-encoded to DER, and a SEQUENCE shows
// its stored bytes. Any other type gives empty text, which drops the parameter row.
QString parameterHex(int type, const void* value) {
    unsigned char* der = nullptr;
    int length = 0;
    if (type == V_ASN1_NULL) {
        static const unsigned char kNull[] = {0x05, 0x00};
        return hexBytes(kNull, sizeof kNull);
    }
    if (type == V_ASN1_OBJECT) {
        length = i2d_ASN1_OBJECT(static_cast<const ASN1_OBJECT*>(value), &der);
    } else if (type == V_ASN1_SEQUENCE) {
        // Explicit parameters are kept as their DER bytes.
        const auto* s = static_cast<const ASN1_STRING*>(value);
        return hexBytes(ASN1_STRING_get0_data(s), ASN1_STRING_length(s), kHexBytesPerLine);
    }
    if (length <= 0) return QString();
    QString text = hexBytes(der, length, kHexBytesPerLine);
    OPENSSL_free(der);
    return text;
}

}  // namespace

// The field order here is the order of the Details list.
CertificateInfo::CertificateInfo(const CertContext& cert) {
    X509* x = cert.x509();
    if (!x) return;
    issuedTo_ = NameText(X509_get_subject_name(x)).displayName();
    issuedBy_ = NameText(X509_get_issuer_name(x)).displayName();
    validFrom_ = QDateTime::fromSecsSinceEpoch(cert.notBefore());
    validTo_ = QDateTime::fromSecsSinceEpoch(cert.notAfter());
    readPurposes(cert);

    addBasicFields(cert);
    addPublicKeyFields(cert);
    addExtensionFields(cert);
    add(QStringLiteral("指纹算法"), QStringLiteral("sha1"), QStringLiteral("sha1"), CertificateField::Group::Property);
    const std::string sha1 = cert.sha1();
    // The thumbprint shown is the hex of cert.sha1(), which matches the "sha1" algorithm row above
    // it.
    const QString thumbprint = hexCompact(reinterpret_cast<const unsigned char*>(sha1.data()), int(sha1.size()));
    add(QStringLiteral("指纹"), thumbprint, thumbprint, CertificateField::Group::Property);
}

QString CertificateInfo::longDate(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy年M月d日 HH:mm:ss"));
}

QString CertificateInfo::shortDate(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy/M/d"));
}

void CertificateInfo::add(const QString& name, const QString& summary, const QString& value,
                          CertificateField::Group group) {
    CertificateField field;
    field.name = name;
    field.summary = summary;
    field.value = value;
    field.group = group;
    fields_.append(field);
}

void CertificateInfo::addBasicFields(const CertContext& cert) {
    X509* x = cert.x509();
    // X509 versions are zero-based: 0 shows as "V1" and 2 as "V3".
    const QString version = QStringLiteral("V%1").arg(X509_get_version(x) + 1);
    add(QStringLiteral("版本"), version, version);
    const QString serial = serialText(X509_get0_serialNumber(x));
    add(QStringLiteral("序列号"), serial, serial);

    QString algorithm, hash;
    signatureNames(x, algorithm, hash);
    add(QStringLiteral("签名算法"), algorithm, algorithm);
    // Present only when signatureNames found a digest.
    if (!hash.isEmpty()) add(QStringLiteral("签名哈希算法"), hash, hash);

    const NameText issuer(X509_get_issuer_name(x));
    // The list shows the name's summary, and the value box shows its lines one per row.
    add(QStringLiteral("颁发者"), issuer.summary(), issuer.lines().join(QLatin1Char('\n')));
    add(QStringLiteral("有效期从"), longDate(validFrom_), longDate(validFrom_));
    add(QStringLiteral("到"), longDate(validTo_), longDate(validTo_));
    const NameText subject(X509_get_subject_name(x));
    add(QStringLiteral("使用者"), subject.summary(), subject.lines().join(QLatin1Char('\n')));
}

void CertificateInfo::addPublicKeyFields(const CertContext& cert) {
    X509* x = cert.x509();
    const X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(x);
    const ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* keyBytes = nullptr;
    int keyLength = 0;
    X509_ALGOR* params = nullptr;
    // Without a readable public key, no key fields are added at all.
    if (!publicKey || X509_PUBKEY_get0_param(nullptr, &keyBytes, &keyLength, &params, publicKey) != 1) return;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, params);
    int paramType = V_ASN1_UNDEF;
    const void* paramValue = nullptr;
    X509_ALGOR_get0(nullptr, &paramType, &paramValue, params);

    QString name;
    QString curve;
    switch (OBJ_obj2nid(algorithm)) {
        case NID_rsaEncryption:
            name = QStringLiteral("RSA");
            break;
        case NID_dsa:
            name = QStringLiteral("DSA");
            break;
        case NID_sm2:
            name = QStringLiteral("SM2");
            break;
        case NID_X9_62_id_ecPublicKey: {
            // SM2 keys are EC keys on the SM2 curve; the curve tells them apart from other EC keys.
            const int curveNid =
                paramType == V_ASN1_OBJECT ? OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(paramValue)) : NID_undef;
            // For example, an EC key on the sm2 curve shows as "SM2" and any other curve as "ECC".
            // With a named curve, the curve text reads "<name> (<dotted OID>)".
            name = curveNid == NID_sm2 ? QStringLiteral("SM2") : QStringLiteral("ECC");
            if (paramType == V_ASN1_OBJECT) {
                const auto* curveObject = static_cast<const ASN1_OBJECT*>(paramValue);
                curve = curveNid == NID_sm2 ? QStringLiteral("SM2") : objectName(curveObject);
                curve += QStringLiteral(" (") + dottedOid(curveObject) + QLatin1Char(')');
            }
            break;
        }
        default:
            name = objectName(algorithm);
    }
    // A key OpenSSL cannot decode still shows its algorithm and bytes, only without a size.
    const int bits = X509_get0_pubkey(x) ? EVP_PKEY_get_bits(X509_get0_pubkey(x)) : 0;
    // For example, "RSA (2048 Bits)".
    const QString summary = bits > 0 ? QStringLiteral("%1 (%2 Bits)").arg(name).arg(bits) : name;
    add(QStringLiteral("公钥"), summary, hexBytes(keyBytes, keyLength, kHexBytesPerLine));

    const QString paramText = parameterHex(paramType, paramValue);
    if (paramText.isEmpty()) return;
    // With a named curve, the list shows the curve text, and the value adds the parameter hex
    // after a blank line.
    add(QStringLiteral("公钥参数"), curve.isEmpty() ? paramText : curve,
        curve.isEmpty() ? paramText : curve + QStringLiteral("\n\n") + paramText);
}

void CertificateInfo::addExtensionFields(const CertContext& cert) {
    X509* x = cert.x509();
    // One field per extension, in certificate order. The oid and critical flag feed the Details
    // page's filter and tooltip.
    for (int i = 0; i < X509_get_ext_count(x); ++i) {
        const ExtensionText extension(X509_get_ext(x, i));
        CertificateField field;
        field.name = extension.name();
        field.summary = extension.summary();
        field.value = extension.value();
        field.group = CertificateField::Group::Extension;
        field.oid = extension.oid();
        field.critical = extension.critical();
        fields_.append(field);
    }
}

// X509_get_ext_d2i sets critical to -1 only when the extension is absent. A duplicated or
// undecodable extension also returns null, but with another value, so it lists no purpose. The
// same purpose text from several OIDs is listed once.
void CertificateInfo::readPurposes(const CertContext& cert) {
    int critical = 0;
    auto* usage =
        static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert.x509(), NID_ext_key_usage, &critical, nullptr));
    if (!usage) {
        // Only a certificate without the extension is good for everything; a damaged one names no purpose.
        if (critical == -1) purposes_ = QStringList{QStringLiteral("所有颁发策略"), QStringLiteral("所有应用程序策略")};
        return;
    }
    for (int i = 0; i < sk_ASN1_OBJECT_num(usage); ++i) {
        for (const QString& text : ExtensionText::purposeTexts(sk_ASN1_OBJECT_value(usage, i)))
            if (!purposes_.contains(text)) purposes_.append(text);
    }
    EXTENDED_KEY_USAGE_free(usage);
}

}  // namespace plat::ui
