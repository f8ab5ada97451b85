#pragma once
// Distinguished names the way the system's certificate dialog shows them: the most specific attribute first
// ("CN = ...", then OU, O, ... C), attribute values decoded to Unicode whatever their ASN.1 string type.
#include <QString>
#include <QStringList>

typedef struct X509_name_st X509_NAME;

namespace plat::ui {

class NameText {
public:
    explicit NameText(const X509_NAME* name);

    // One "CN = value" line per attribute, most specific first.
    QStringList lines() const;
    // The values alone, most specific first, joined by ", " (the one-line form of the field list).
    QString summary() const;
    // The name a person recognises: the common name, else the organisational unit, organisation or e-mail
    // address, else the first value; empty for an empty name.
    QString displayName() const;

private:
    struct Attribute {
        int nid = 0;
        QString label;
        QString value;
    };
    QList<Attribute> attributes_;  // most specific first
};

}  // namespace plat::ui
