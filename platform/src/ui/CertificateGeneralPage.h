#pragma once
// The dialog's General page: what the certificate is for, whom it was issued to and by, and how long it is
// valid. Every certificate text sits in a plain-text label: names are outside input and never markup.
#include <QDateTime>
#include <QWidget>

namespace plat::ui {

class CertificateInfo;

class CertificateGeneralPage : public QWidget {
    Q_OBJECT
public:
    CertificateGeneralPage(const CertificateInfo& info, const QDateTime& now, QWidget* parent = nullptr);
};

}  // namespace plat::ui
