// Saving a certificate of the plugged key to a file, its details in the certificate dialog, and the
// authority's application, as the page asks for them.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebFrame>

#include "AppConfig.h"
#include "CertActions.h"
#include "EventLoopWait.h"
#include "FileDialog.h"
#include "MessageBox.h"
#include "TestHttpServer.h"
#include "WebBridge/MainWebBridge.h"
#include "WebHelper.h"
#include "WebShellFixture.h"

using namespace webtest;

namespace {

// Shown when the asked-for certificate is not on the current key, or when no key is plugged.
const QString kInsertKey = QString::fromUtf8("请插入数字证书！");

class CertActionsTest : public ::testing::Test {
protected:
    // Each test works in its own temporary folder, set as the current folder, so proposed paths
    // start there. The message and dialog records are cleared so the checks see only this test's.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        QDir::setCurrent(folder_.path());
        MsgBox::clearShown();
        FileDialog::clearAsked();
    }

    QStringList boxTexts() const {
        QStringList texts;
        for (const MsgBox::Record& r : MsgBox::shown()) texts << r.text;
        return texts;
    }
    // Expects a current device that holds the given kind; the tests call this only after loadKeys
    // with such a key.
    QByteArray der(int kind) const {
        const CertPtr cert = AppConfig::instance().appTask().currentDevice()->findCert(kind);
        return QByteArray(reinterpret_cast<const char*>(cert->der().data()), static_cast<int>(cert->der().length()));
    }
    // Returns an empty array when the file cannot be opened, so a file that was never written
    // matches no certificate.
    static QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder_;
};

TEST_F(CertActionsTest, ExportProposesTheHoldersNameWithTheKindsNameAndWritesTheDerBytes) {
    makeKey("pair", vkey::CertSet::Rsa1024, "张三");
    loadKeys();
    const QString chosen = folder_.filePath(QString::fromUtf8("我的证书"));
    FileDialog::setNextFileName(chosen);
    certactions::exportCertificate(2);

    ASSERT_EQ(1, FileDialog::asked().size());
    EXPECT_EQ(QString::fromUtf8("导出证书"), FileDialog::asked()[0].caption);
    EXPECT_EQ(QString::fromUtf8("X.509证书文件 (*.cer)"), FileDialog::asked()[0].filter);
    // The proposed path is the current folder, then the holder's CN, then the kind's name; kind 2
    // of an RSA-1024 key gives "签名证书-1024".
    EXPECT_EQ(QDir::currentPath() + QString::fromUtf8("/张三签名证书-1024"), FileDialog::asked()[0].proposedPath);
    // No suffix typed: ".cer" is added, and the file holds the certificate as the key gave it.
    const QByteArray written = fileBytes(chosen + ".cer");
    EXPECT_EQ(der(2), written);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(written.constData());
    X509* parsed = d2i_X509(nullptr, &p, written.size());
    EXPECT_NE(nullptr, parsed);
    X509_free(parsed);
    EXPECT_EQ(QStringList{QString::fromUtf8("导出证书成功")}, boxTexts());
    EXPECT_EQ(QMessageBox::Information, MsgBox::shown()[0].icon);
}

TEST_F(CertActionsTest, ExportKeepsATypedSuffixAndTheRsa2048KindsProposeTheNameAlone) {
    makeKey("big", vkey::CertSet::Rsa2048, "王五");
    loadKeys();
    const QString chosen = folder_.filePath("enc.der");
    FileDialog::setNextFileName(chosen);
    certactions::exportCertificate(3);
    // For the RSA-2048 key, kind 3 proposes the holder's name alone.
    EXPECT_EQ(QDir::currentPath() + QString::fromUtf8("/王五"), FileDialog::asked()[0].proposedPath);
    EXPECT_EQ(der(3), fileBytes(chosen));
    // A suffix the user typed is kept, and ".cer" is not added.
    EXPECT_FALSE(QFile::exists(chosen + ".cer"));
}

TEST_F(CertActionsTest, ASlashInTheHoldersNameStaysInTheProposedFolder) {
    makeKey("slash", vkey::CertSet::Rsa1024, "../../etc/passwd");
    loadKeys();
    FileDialog::setNextFileName(QString());
    certactions::exportCertificate(1);
    const QFileInfo proposed(FileDialog::asked()[0].proposedPath);
    EXPECT_EQ(QDir::currentPath(), proposed.absolutePath());
    // Each "/" becomes "_" while the dots stay, so the proposed file stays in the current folder.
    EXPECT_EQ(QString::fromUtf8(".._.._etc_passwd加密证书-1024"), proposed.fileName());
}

TEST_F(CertActionsTest, CancelIsSilentAndAFailedWriteIsReported) {
    makeKey("pair", vkey::CertSet::Rsa1024, "张三");
    loadKeys();
    // An empty name means the dialog was cancelled: no message is shown and nothing is written.
    FileDialog::setNextFileName(QString());
    certactions::exportCertificate(2);
    EXPECT_TRUE(boxTexts().isEmpty());
    EXPECT_TRUE(QDir(folder_.path()).entryList(QDir::Files).isEmpty());

    // Writing into a folder that does not exist fails, and the failure is shown with a warning
    // icon.
    FileDialog::setNextFileName(folder_.filePath("missing-folder/cert.cer"));
    certactions::exportCertificate(2);
    EXPECT_EQ(QStringList{QString::fromUtf8("导出证书失败")}, boxTexts());
    EXPECT_EQ(QMessageBox::Warning, MsgBox::shown()[0].icon);
}

TEST_F(CertActionsTest, AKindTheKeyLacksIsReportedOnExportAndSilentOnDetails) {
    makeKey("pair", vkey::CertSet::Rsa1024, "张三");
    loadKeys();
    // Kinds 4 and 0 are not on the RSA-1024 key, so each export shows the insert-key message and
    // opens no dialog.
    certactions::exportCertificate(4);
    certactions::exportCertificate(0);
    EXPECT_EQ((QStringList{kInsertKey, kInsertKey}), boxTexts());
    EXPECT_TRUE(FileDialog::asked().isEmpty());

    MsgBox::clearShown();
    certactions::showCertificateDetails(4);
    EXPECT_TRUE(boxTexts().isEmpty());

    unplugKey("pair");
    loadKeys();
    certactions::showCertificateDetails(2);
    EXPECT_EQ(QStringList{kInsertKey}, boxTexts());
}

TEST_F(CertActionsTest, DetailsOpenTheCertificateDialog) {
    makeKey("pair", vkey::CertSet::Rsa1024, "张三");
    loadKeys();
    QString title;
    // showCertificateDetails waits until its dialog closes. This timer runs inside that wait,
    // records the dialog's title and closes it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            title = dialog->windowTitle();
            dialog->close();
        }
    });
    closer.start(50);
    certactions::showCertificateDetails(2);
    EXPECT_EQ(QString::fromUtf8("证书信息"), title);
    EXPECT_TRUE(boxTexts().isEmpty());
}

TEST_F(CertActionsTest, ExportButtonOfTheCardInThePageSavesThatCertificate) {
    TestHttpServer server;
    setStaticEndpoint(server.url("/app.html").toString());
    PageHost host;
    host.connectHelper();
    ASSERT_TRUE(host.loadMainPage());
    makeKey("pair", vkey::CertSet::Rsa1024, "张三");
    loadKeys();
    MainWebBridge& bridge = *WebHelper::instance()->bridge();
    bridge.updateCert(MainWebBridge::buildCertList(AppConfig::instance().appTask().currentDevice()));

    const QString chosen = folder_.filePath("from-page.cer");
    FileDialog::setNextFileName(chosen);
    // Clicking the export button on the kind-1 card saves that kind's certificate to the chosen
    // file.
    host.js("document.querySelector('#cert-list .card[data-kind=\"1\"] .export').click()");
    EXPECT_EQ(der(1), fileBytes(chosen));
}

// Stands in for the shell: it counts reloads and starts and reports whether key loading is
// running.
class FakeClient : public BridgeClient {
public:
    bool keyLoadRunning() const override { return running; }
    void reloadKeys() override { ++reloads; }
    void startCohorts() override { ++starts; }

    bool running = false;
    int reloads = 0;
    int starts = 0;
};

TEST_F(CertActionsTest, ApplicationStartsOnlyWithAKeyAndNotWhileKeysAreRead) {
    FakeClient client;
    MainWebBridge& bridge = *WebHelper::instance()->bridge();
    bridge.setClient(&client);
    loadKeys();  // no key plugged
    // With no key, CallDZFB shows the insert-key message and does not start anything.
    bridge.CallDZFB();
    EXPECT_EQ(QStringList{kInsertKey}, boxTexts());
    EXPECT_EQ(0, client.starts);

    makeKey("pair", vkey::CertSet::Rsa1024, "张三");
    loadKeys();
    client.running = true;
    MsgBox::clearShown();
    // While keys are being read, the wait message is shown instead and nothing starts.
    bridge.CallDZFB();
    EXPECT_EQ(QStringList{QString::fromUtf8("请等待证书加载完毕")}, boxTexts());
    EXPECT_EQ(0, client.starts);

    client.running = false;
    MsgBox::clearShown();
    // With a key plugged and loading done, CallDZFB starts once and shows no message.
    // CallCertReload then asks the client to reload.
    bridge.CallDZFB();
    EXPECT_TRUE(boxTexts().isEmpty());
    EXPECT_EQ(1, client.starts);
    bridge.CallCertReload();
    EXPECT_EQ(1, client.reloads);
    // Detaches the client so the shared bridge does not keep a pointer to this local object after
    // the test.
    bridge.setClient(nullptr);
}

}  // namespace
