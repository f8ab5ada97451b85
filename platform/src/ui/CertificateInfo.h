#pragma once
// What the certificate dialog shows, taken from a certificate once: the General page's summary and the Details
// page's field list. No widgets here, so it can be checked without a window.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "plat/cert.h"

namespace plat::ui {

struct CertificateField {
    enum class Group {
        Basic,      // the fields of a version 1 certificate
        Extension,  // a certificate extension
        Property,   // computed, not in the certificate (thumbprint)
    };
    QString name;     // what the field list shows in its first column
    QString summary;  // the one-line value of the second column
    QString value;    // the full value shown below the list
    Group group = Group::Basic;
    QString oid;  // extensions only
    bool critical = false;
};

class CertificateInfo {
public:
    explicit CertificateInfo(const CertContext& cert);

    QString issuedTo() const { return issuedTo_; }
    QString issuedBy() const { return issuedBy_; }
    QDateTime validFrom() const { return validFrom_; }  // local time
    QDateTime validTo() const { return validTo_; }
    bool isTimeValid(const QDateTime& now) const { return now >= validFrom_ && now <= validTo_; }
    // The intended purposes, from the extended key usage; all purposes when the certificate names none.
    QStringList purposes() const { return purposes_; }
    QList<CertificateField> fields() const { return fields_; }

    // Long form for the Details page, short form for the General page.
    static QString longDate(const QDateTime& time);
    static QString shortDate(const QDateTime& time);

private:
    void addBasicFields(const CertContext& cert);
    void addPublicKeyFields(const CertContext& cert);
    void addExtensionFields(const CertContext& cert);
    void readPurposes(const CertContext& cert);
    void add(const QString& name, const QString& summary, const QString& value,
             CertificateField::Group group = CertificateField::Group::Basic);

    QString issuedTo_;
    QString issuedBy_;
    QDateTime validFrom_;
    QDateTime validTo_;
    QStringList purposes_;
    QList<CertificateField> fields_;
};

}  // namespace plat::ui
