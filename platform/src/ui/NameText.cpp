/*
 * Builds a readable form of an X509 distinguished name. The constructor walks the entries once,
 * labels each with attributeLabel, decodes its value with attributeValue, and stores them in
 * reverse order. lines, summary and displayName then only read that stored list. A null name
 * leaves the list empty, so all three outputs are empty.
 */
#include "ui/NameText.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "ui/HexText.h"

namespace plat::ui {
namespace {

// The system dialog's short labels where they differ from OpenSSL's (ST and emailAddress), and the common ones.
QString attributeLabel(const ASN1_OBJECT* object) {
    switch (OBJ_obj2nid(object)) {
        case NID_commonName:
            return QStringLiteral("CN");
        case NID_organizationName:
            return QStringLiteral("O");
        case NID_organizationalUnitName:
            return QStringLiteral("OU");
        case NID_localityName:
            return QStringLiteral("L");
        case NID_stateOrProvinceName:
            return QStringLiteral("S");
        case NID_countryName:
            return QStringLiteral("C");
        case NID_pkcs9_emailAddress:
            return QStringLiteral("E");
        case NID_serialNumber:
            return QStringLiteral("SERIALNUMBER");
        case NID_streetAddress:
            return QStringLiteral("STREET");
        case NID_givenName:
            return QStringLiteral("G");
        case NID_surname:
            return QStringLiteral("SN");
        case NID_title:
            return QStringLiteral("T");
        case NID_initials:
            return QStringLiteral("I");
        case NID_domainComponent:
            return QStringLiteral("DC");
        // Objects OpenSSL has no NID for, and NIDs without a short name, fall through to the
        // dotted form, for example "OID.1.2.3.4".
        case NID_undef:
            break;
        default: {
            const char* shortName = OBJ_nid2sn(OBJ_obj2nid(object));
            if (shortName) return QString::fromLatin1(shortName);
        }
    }
    char dotted[128];
    OBJ_obj2txt(dotted, sizeof dotted, object, 1);
    return QStringLiteral("OID.") + QString::fromLatin1(dotted);
}

QString attributeValue(const ASN1_STRING* value) {
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, value);
    // A non-negative length means utf8 holds a converted buffer, which is released once it has
    // been copied into the QString.
    if (length >= 0) {
        QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
        OPENSSL_free(utf8);
        return text;
    }
    // Bytes that do not decode as their declared type (a broken UTF8String, an odd-length BMPString): show
    // them as hex rather than hide the attribute.
    return QStringLiteral("#") + hexCompact(ASN1_STRING_get0_data(value), ASN1_STRING_length(value));
}

}  // namespace

NameText::NameText(const X509_NAME* name) {
    if (!name) return;
    // Iterating from the last entry to the first reverses the encoded order: a name encoded as C,
    // O, CN is stored as CN, O, C.
    for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
        attributes_.append(
            {OBJ_obj2nid(object), attributeLabel(object), attributeValue(X509_NAME_ENTRY_get_data(entry))});
    }
}

QStringList NameText::lines() const {
    QStringList out;
    for (const Attribute& a : attributes_) out.append(a.label + QStringLiteral(" = ") + a.value);
    return out;
}

QString NameText::summary() const {
    QStringList values;
    for (const Attribute& a : attributes_) values.append(a.value);
    return values.join(QStringLiteral(", "));
}

QString NameText::displayName() const {
    // The outer loop sets the priority. Each attribute kind is searched through the whole list
    // before the next kind is tried, so a CN anywhere beats an earlier OU, and empty values are
    // skipped.
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
        for (const Attribute& a : attributes_)
            if (a.nid == nid && !a.value.isEmpty()) return a.value;
    }
    // When none of the four kinds has a non-empty value, the first stored value is returned even
    // if it is empty.
    return attributes_.isEmpty() ? QString() : attributes_.first().value;
}

}  // namespace plat::ui
