#pragma once
// Certificate extensions for people: a Chinese name for the well-known ones, the value as OpenSSL prints it
// where it knows the extension, and the raw bytes otherwise.
#include <QString>
#include <QStringList>

typedef struct X509_extension_st X509_EXTENSION;
typedef struct asn1_object_st ASN1_OBJECT;

namespace plat::ui {

class ExtensionText {
public:
    explicit ExtensionText(X509_EXTENSION* extension);

    QString oid() const { return oid_; }
    // The Chinese name of a well-known extension, otherwise its OID.
    QString name() const { return name_; }
    bool critical() const { return critical_; }
    // The full value, several lines.
    QString value() const { return value_; }
    // One line for the field list.
    QString summary() const { return summary_; }

    // The purposes of an extended key usage OID in the wording of the General page.
    static QStringList purposeTexts(const ASN1_OBJECT* keyPurpose);

private:
    QString oid_;
    QString name_;
    bool critical_ = false;
    QString value_;
    QString summary_;
};

}  // namespace plat::ui
