#include "ui/CertificateDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/CertificateDetailsPage.h"
#include "ui/CertificateGeneralPage.h"
#include "ui/CertificateInfo.h"

namespace plat::ui {
namespace {

// About the size of the system dialog; it may grow for long names.
constexpr int kWidth = 460;
constexpr int kHeight = 540;

}  // namespace

CertificateDialog::CertificateDialog(const CertContext& cert, const QString& title, QWidget* parent,
                                     const QDateTime& now)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CertificateDialog"));
    setWindowTitle(title);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);

    const CertificateInfo info(cert);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabPages"));
    tabs_->addTab(new CertificateGeneralPage(info, now, tabs_), QStringLiteral("常规"));
    tabs_->addTab(new CertificateDetailsPage(info, tabs_), QStringLiteral("详细信息"));

    // Our own button text: Qt's translation of the standard buttons may not be loaded.
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
    resize(kWidth, kHeight);
}

}  // namespace plat::ui
