/*
 * Certificate actions for the main window. A guarded pointer to the window parents the warning
 * boxes. The no-key check reads the status of the device-load step. Export and details look up the
 * current device's certificate of a given kind. Export proposes a path in the current folder,
 * named from the holder's common name decoded as GBK plus a kind suffix, and asks through
 * FileDialog. It appends ".cer" when the chosen name has no suffix, then writes the DER bytes.
 */
#include "CertActions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QString>
#include <QTextCodec>
#include <QWidget>

#include "AppConfig.h"
#include "FileDialog.h"
#include "MessageBox.h"
#include "bean/CertHelper.h"
#include "bean/CertKinds.h"
#include "bean/DeviceSteps.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

namespace certactions {
namespace {

// QPointer becomes null when the window is destroyed, so mainWindow() then returns null instead of
// a dangling pointer.
QPointer<QWidget> g_mainWindow;

constexpr const char* kInsertKey = "请插入数字证书！";
constexpr const char* kExportCaption = "导出证书";
constexpr const char* kExportFilter = "X.509证书文件 (*.cer)";
constexpr const char* kDefaultSuffix = ".cer";
constexpr const char* kExportFailed = "导出证书失败";
constexpr const char* kExportDone = "导出证书成功";

// The kinds whose name goes into a proposed file name; the RSA-2048 kinds propose the holder's name alone.
const char* fileNameSuffix(int kind) {
    switch (kind) {
        case bean::kKindSignRsa1024:
        case bean::kKindEncRsa1024:
        case bean::kKindSignSm2:
        case bean::kKindEncSm2:
            return bean::certKindName(kind);
        default:
            return "";
    }
}

// Kind 0 means no certificate; otherwise null when there is no current device or it has no
// certificate of that kind.
CertPtr currentCert(int kind) {
    if (kind == 0) return nullptr;
    const DevicePtr device = AppConfig::instance().appTask().currentDevice();
    return device ? device->findCert(kind) : nullptr;
}

QString fromGbk(const std::string& text) {
    // Falls back to the local 8-bit encoding when no GBK codec exists; the explicit size keeps
    // bytes after an embedded NUL.
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    return gbk ? gbk->toUnicode(text.data(), static_cast<int>(text.size())) : QString::fromLocal8Bit(text.c_str());
}

// Truncates an existing file. The write succeeds only when every DER byte was written and the
// flush succeeded.
bool writeAll(const QString& path, const tessel::ByteBuffer& der) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const qint64 size = static_cast<qint64>(der.length());
    const bool written = file.write(reinterpret_cast<const char*>(der.data()), size) == size;
    return file.flush() && written;
}

}  // namespace

void setMainWindow(QWidget* window) {
    g_mainWindow = window;
}

QWidget* mainWindow() {
    return g_mainWindow.data();
}

bool requireKey(bool warn) {
    const int keyState = AppConfig::instance().appTask().stepStatus(bean::kStepLoadDevice);
    // Any load state other than these two passes the check.
    if (keyState != bean::kLoadNoKey && keyState != bean::kLoadKeyRemoved) return true;
    if (warn) MsgBox::warning(mainWindow(), QString::fromUtf8(kInsertKey));
    return false;
}

// Example: "A/B" with a kind that has no suffix gives "A_B".
QString proposedFileName(const QString& commonName, int kind) {
    // The holder's name is data of the certificate: a separator in it must not move the file elsewhere.
    QString name = commonName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    // NUL characters are dropped, since they cannot appear in a file name.
    name.remove(QChar(0));
    const QString suffix = QString::fromUtf8(fileNameSuffix(kind));
    // Only needed without a suffix: "." or ".." alone would name a folder, while with a suffix
    // appended they are ordinary names.
    if (suffix.isEmpty() && (name == QLatin1String(".") || name == QLatin1String(".."))) name = QStringLiteral("_");
    return name + suffix;
}

void exportCertificate(int kind) {
    const CertPtr cert = currentCert(kind);
    if (!cert) {
        MsgBox::warning(mainWindow(), QString::fromUtf8(kInsertKey));
        return;
    }
    const QString proposed =
        QDir::currentPath() + QLatin1Char('/') + proposedFileName(fromGbk(cert->subjectCN()), kind);
    QString chosen = FileDialog::getSaveFileName(nullptr, QString::fromUtf8(kExportCaption), proposed,
                                                 QString::fromUtf8(kExportFilter));
    // An empty answer means the user cancelled, so nothing is written and no box is shown.
    if (chosen.isEmpty()) return;
    // Example: "out" becomes "out.cer", while "out.der" is kept as chosen.
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += QLatin1String(kDefaultSuffix);
    if (!writeAll(chosen, cert->der())) {
        TLOG_ERROR("export of certificate kind %d to %s failed\n", kind, chosen.toUtf8().constData());
        MsgBox::warning(mainWindow(), QString::fromUtf8(kExportFailed));
        return;
    }
    MsgBox::information(nullptr, QString::fromUtf8(kExportDone));
}

void showCertificateDetails(int kind) {
    const CertPtr cert = currentCert(kind);
    if (!cert) {
        // requireKey gives the message here. It warns only when there is no key or the key was
        // pulled out, so a key lacking that kind shows nothing.
        requireKey(true);
        return;
    }
    try {
        bean::viewCertificate(cert->createContext(), bean::kCertDialogTitle, nullptr);
    } catch (const XException& e) {
        // A failure to show the dialog is only traced; the user sees no box.
        tessel::traceLogWriteRaw("%s", e.message().c_str());
    }
}

}  // namespace certactions
