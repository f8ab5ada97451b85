/*
 * Shows a certificate in a modal dialog. The pointer, the parsed certificate and the Qt context
 * are each checked first, with its own error code, before any widget exists.
 */
#include "plat/certdialog.h"

#include <QApplication>
#include <QThread>

#include "ui/CertificateDialog.h"

namespace plat {

ErrorCode viewCertificateDialog(void* parentWidget, const CertContext* cert, std::string_view title) {
    if (!cert) return kErrInvalidParameter;
    if (!cert->x509()) return kCryptEAsn1BadTag;
    // Widgets need a QApplication and its thread; anywhere else Qt would abort the process.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return kErrInvalidHandle;

    const QString caption =
        title.empty() ? QStringLiteral("证书") : QString::fromUtf8(title.data(), static_cast<int>(title.size()));
    ui::CertificateDialog dialog(*cert, caption, static_cast<QWidget*>(parentWidget));
    // exec blocks until the dialog closes; kOk is returned however it was dismissed.
    dialog.exec();
    return kOk;
}

ErrorCode viewCertificateDialog(void* parentWidget, const CertContext& cert, std::string_view title) {
    return viewCertificateDialog(parentWidget, &cert, title);
}

}  // namespace plat
