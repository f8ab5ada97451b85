#pragma once
// The certificate dialog: the General and Details pages in tabs and an OK button. Closing it in any way ends
// it normally.
#include <QDateTime>
#include <QDialog>

#include "plat/cert.h"

class QTabWidget;

namespace plat::ui {

class CertificateDialog : public QDialog {
    Q_OBJECT
public:
    // now decides whether the General page warns that the certificate is not valid at this moment.
    CertificateDialog(const CertContext& cert, const QString& title, QWidget* parent = nullptr,
                      const QDateTime& now = QDateTime::currentDateTime());

    QTabWidget* tabs() const { return tabs_; }

private:
    QTabWidget* tabs_ = nullptr;
};

}  // namespace plat::ui
