// The certificate dialog as a user meets it: its two pages, plain-text names, and closing it.
#include <gtest/gtest.h>

#include <openssl/asn1.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <thread>

#include "DialogCerts.h"
#include "plat/certdialog.h"
#include "ui/CertificateDialog.h"

using plat::ui::CertificateDialog;

namespace {

// Exercises CertificateDialog and plat::viewCertificateDialog with certificates from dlgtest,
// finding widgets by object name and driving them as a user would. chineseUser is the main
// request: a Chinese subject, an end-entity certificate with client-auth usage, key identifiers,
// and one extension under a private OID. Tests that depend on validity pass a fixed current time
// through at. Tests of the modal entry point arm a Closer first; its timers run inside exec()'s
// event loop, close the dialog, and record its title and parent.
dlgtest::CertRequest chineseUser() {
    dlgtest::CertRequest r;
    r.subject = {{"C", "CN"}, {"O", "测试单位"}, {"OU", "研发部"}, {"CN", "张三"}};
    r.extensions = {
        {"basicConstraints", "critical,CA:FALSE"},  {"keyUsage", "critical,digitalSignature"},
        {"extendedKeyUsage", "clientAuth"},         {"subjectKeyIdentifier", "hash"},
        {"authorityKeyIdentifier", "keyid:always"}, {"1.2.86.21.1.1", "ASN1:FORMAT:UTF8,UTF8String:信任号123"}};
    return r;
}

// Turns seconds since the epoch into the QDateTime the dialog uses as its current time.
QDateTime at(std::time_t t) {
    return QDateTime::fromSecsSinceEpoch(t);
}

// A missing label gives "<no label>" rather than a null dereference, so the failure message shows
// the difference between absent and empty.
QString labelText(const QWidget& dialog, const char* name) {
    const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no label>");
}

// Returns the text of column col for each top-level row, in display order.
QStringList column(const QTreeWidget* list, int col) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out.append(list->topLevelItem(i)->text(col));
    return out;
}

// Closes the modal dialog that exec() shows next, the way the user would, and remembers what it saw.
struct Closer {
    // title, parent and found are written only from the timer, so found stays false if no modal
    // dialog was showing.
    QString title;
    QWidget* parent = nullptr;
    bool found = false;

    void closeNextDialog(bool viaCloseButton) {
        // The 50 ms timer fires from exec()'s event loop once the dialog is the active modal
        // widget; if none is active yet, nothing is recorded.
        QTimer::singleShot(50, [this, viaCloseButton] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            found = true;
            title = dialog->windowTitle();
            parent = dialog->parentWidget();
            // close() stands for the window's close button and reject() for Esc or Cancel; both
            // must end the dialog normally.
            if (viaCloseButton)
                dialog->close();
            else
                dialog->reject();
        });
        // If the dialog never showed or did not close, end its loop anyway so a failure cannot hang the run.
        QTimer::singleShot(5000, [] {
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
    }
};

}  // namespace

TEST(CertificateDialog, GeneralPageShowsWhomItIsIssuedToAndByAndTheValidity) {
    const auto cert = dlgtest::makeContext(chineseUser());
    // 2025-03-01 falls inside the validity the label shows, so no problem label is created.
    CertificateDialog dialog(*cert, QStringLiteral("证书信息"), nullptr, at(dlgtest::utc(2025, 3, 1)));

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("证书信息"));
    EXPECT_EQ(dialog.tabs()->tabText(0), QStringLiteral("常规"));
    EXPECT_EQ(dialog.tabs()->tabText(1), QStringLiteral("详细信息"));
    EXPECT_EQ(labelText(dialog, "lbIssuedToCaption"), QStringLiteral("颁发给:"));
    EXPECT_EQ(labelText(dialog, "lbIssuedTo"), QStringLiteral("张三"));
    EXPECT_EQ(labelText(dialog, "lbIssuedByCaption"), QStringLiteral("颁发者:"));
    EXPECT_EQ(labelText(dialog, "lbIssuedBy"), QStringLiteral("ZELK Demo Issuing CA"));
    // Dates are shown as year/month/day without zero padding.
    EXPECT_EQ(labelText(dialog, "lbValidity"), QStringLiteral("有效期从 2024/1/1 到 2026/6/30"));
    // clientAuth is the only extended key usage, so exactly one purpose line appears.
    EXPECT_EQ(labelText(dialog, "lbPurposes"), QStringLiteral("• 向远程计算机证明你的身份"));
    // When the certificate is valid, the problem label is not created at all, not merely hidden.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lbProblem")), nullptr);
}

TEST(CertificateDialog, WarnsWhenTheCertificateIsNotValidNow) {
    const auto cert = dlgtest::makeContext(chineseUser());
    // One date is before notBefore and one is after notAfter; both give the same message.
    for (std::time_t now : {dlgtest::utc(2023, 6, 1), dlgtest::utc(2026, 7, 1)}) {
        CertificateDialog dialog(*cert, QStringLiteral("证书"), nullptr, at(now));
        EXPECT_EQ(labelText(dialog, "lbProblem"), QStringLiteral("此证书已过期或尚未生效。"));
    }
}

TEST(CertificateDialog, DetailsPageListsTheFieldsAndShowsTheSelectedOnesFullValue) {
    const std::string der = dlgtest::makeCert(chineseUser());
    // The DER is built here so the fingerprint row can be checked against the same bytes.
    const auto cert = dlgtest::contextFromDer(der);
    CertificateDialog dialog(*cert, QStringLiteral("证书"));
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("twFields"));
    auto* value = dialog.findChild<QPlainTextEdit*>(QStringLiteral("edFieldValue"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(value, nullptr);
    // The value pane is read-only but selectable, so the user can still copy a value.
    EXPECT_TRUE(value->isReadOnly());
    EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);

    const QStringList fields = column(list, 0);
    // There are 18 rows: the basic fields, the extensions in request order (the private OID shown
    // as its dotted form), then the two thumbprint rows.
    EXPECT_EQ(fields, (QStringList{"版本", "序列号", "签名算法", "签名哈希算法", "颁发者", "有效期从", "到", "使用者",
                                   "公钥", "公钥参数", "基本约束", "密钥用法", "增强型密钥用法", "使用者密钥标识符",
                                   "授权密钥标识符", "1.2.86.21.1.1", "指纹算法", "指纹"}));
    // The first field is selected from the start.
    EXPECT_EQ(value->toPlainText(), QStringLiteral("V3"));

    list->setCurrentItem(list->topLevelItem(fields.indexOf(QStringLiteral("使用者"))));
    // The subject is listed most specific first, the reverse of the request's C, O, OU, CN, with
    // one "type = value" per line.
    EXPECT_EQ(value->toPlainText(), QStringLiteral("CN = 张三\nOU = 研发部\nO = 测试单位\nC = CN"));
    list->setCurrentItem(list->topLevelItem(fields.indexOf(QStringLiteral("指纹"))));
    EXPECT_EQ(value->toPlainText(), QString::fromStdString(dlgtest::sha1Hex(der)));
    list->setCurrentItem(list->topLevelItem(fields.indexOf(QStringLiteral("1.2.86.21.1.1"))));
    // startsWith is used because the value pane may show more after the decoded UTF-8 text.
    EXPECT_TRUE(value->toPlainText().startsWith(QStringLiteral("信任号123")));
}

TEST(CertificateDialog, DetailsFilterShowsOneGroupOfFields) {
    const auto cert = dlgtest::makeContext(chineseUser());
    CertificateDialog dialog(*cert, QStringLiteral("证书"));
    auto* filter = dialog.findChild<QComboBox*>(QStringLiteral("cbShow"));
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("twFields"));
    auto* value = dialog.findChild<QPlainTextEdit*>(QStringLiteral("edFieldValue"));
    ASSERT_NE(filter, nullptr);

    struct Case {
        int filter;
        QStringList fields;
        const char* firstValue;  // part of the value pane's text: the first listed field is selected
    };
    // Filter index 0 shows all fields, 1 the basic fields, 2 every extension, 3 the critical ones
    // and 4 the thumbprint pair. In chineseUser only basicConstraints and keyUsage are marked
    // critical, so filter 3 lists just those two.
    const Case cases[] = {
        {1,
         {"版本", "序列号", "签名算法", "签名哈希算法", "颁发者", "有效期从", "到", "使用者", "公钥", "公钥参数"},
         "V3"},
        {2,
         {"基本约束", "密钥用法", "增强型密钥用法", "使用者密钥标识符", "授权密钥标识符", "1.2.86.21.1.1"},
         "CA:FALSE"},
        {3, {"基本约束", "密钥用法"}, "CA:FALSE"},
        {4, {"指纹算法", "指纹"}, "sha1"},
    };
    for (const Case& c : cases) {
        // Each filter change rebuilds the list, and its first row becomes the selected value.
        filter->setCurrentIndex(c.filter);
        EXPECT_EQ(column(list, 0), c.fields) << filter->currentText().toStdString();
        EXPECT_TRUE(value->toPlainText().contains(QString::fromUtf8(c.firstValue)))
            << filter->currentText().toStdString();
    }
    filter->setCurrentIndex(0);
    // Going back to index 0 restores all 18 rows.
    EXPECT_EQ(list->topLevelItemCount(), 18);
}

TEST(CertificateDialog, MarkupInNamesIsShownAsLiteralText) {
    dlgtest::CertRequest request;
    request.subject = {{"O", "<i>org</i>"}, {"CN", "<b>x</b>"}};
    // Not issued by the demo CA, so the issuer name is the subject's and lbIssuedBy shows the same
    // CN.
    request.issuedByDemoCa = false;
    const auto cert = dlgtest::makeContext(request);
    CertificateDialog dialog(*cert, QStringLiteral("证书"));

    EXPECT_EQ(labelText(dialog, "lbIssuedTo"), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(labelText(dialog, "lbIssuedBy"), QStringLiteral("<b>x</b>"));
    // Every label must be plain text, not just the name labels, so no label can interpret markup.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("twFields"));
    // Column 1 summarises a name as CN then O, joined by ", ", with the tags shown literally.
    EXPECT_TRUE(column(list, 1).contains(QStringLiteral("<b>x</b>, <i>org</i>")));
}

TEST(CertificateDialog, ClosingTheDialogIsANormalEnd) {
    const auto cert = dlgtest::makeContext(chineseUser());
    QWidget owner;
    for (bool viaCloseButton : {false, true}) {
        Closer closer;
        closer.closeNextDialog(viaCloseButton);
        // The Closer is armed before the call because viewCertificateDialog blocks in exec() until
        // the dialog closes.
        EXPECT_EQ(plat::viewCertificateDialog(&owner, *cert, "证书信息"), plat::kOk);
        EXPECT_TRUE(closer.found);
        EXPECT_EQ(closer.title, QStringLiteral("证书信息"));
        // The owner passed in becomes the dialog's parent.
        EXPECT_EQ(closer.parent, &owner);
    }
    Closer untitled;
    untitled.closeNextDialog(false);
    // With the pointer overload and an empty title, the title falls back to "证书" and the dialog
    // has no parent.
    EXPECT_EQ(plat::viewCertificateDialog(nullptr, cert.get(), ""), plat::kOk);
    EXPECT_TRUE(untitled.found);
    EXPECT_EQ(untitled.title, QStringLiteral("证书"));
    EXPECT_EQ(untitled.parent, nullptr);
}

TEST(CertificateDialog, RefusesWhatItCannotShow) {
    // A null certificate is refused before any widget is made.
    EXPECT_EQ(plat::viewCertificateDialog(nullptr, static_cast<const plat::CertContext*>(nullptr), "证书信息"),
              plat::kErrInvalidParameter);
    // Widgets live on the GUI thread only; a call from elsewhere answers instead of bringing the process down.
    const auto cert = dlgtest::makeContext(chineseUser());
    plat::ErrorCode fromWorker = plat::kOk;
    // No Closer is needed here: the call from the worker thread returns kErrInvalidHandle without
    // showing anything.
    std::thread worker([&] { fromWorker = plat::viewCertificateDialog(nullptr, *cert, "证书信息"); });
    worker.join();
    EXPECT_EQ(fromWorker, plat::kErrInvalidHandle);
}

TEST(CertificateDialog, BothPagesRenderTheirText) {
    const auto cert = dlgtest::makeContext(chineseUser());
    CertificateDialog dialog(*cert, QStringLiteral("证书信息"), nullptr, at(dlgtest::utc(2025, 3, 1)));
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("twFields"));
    list->setCurrentItem(list->topLevelItem(column(list, 0).indexOf(QStringLiteral("使用者"))));
    // The dialog is shown and events processed so each page is laid out and painted before grab().
    dialog.show();
    QList<QImage> pages;
    for (int page = 0; page < dialog.tabs()->count(); ++page) {
        dialog.tabs()->setCurrentIndex(page);
        QApplication::processEvents();
        const QImage image = dialog.grab().toImage();
        ASSERT_FALSE(image.isNull());
        // Text was drawn: the page holds many pixels darker than its background.
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 96;
        EXPECT_GT(dark, 500) << "page " << page;
        pages.append(image);
    }
    // For looking at the dialog: both pages side by side in the folder the variable names.
    const QString saveTo = qEnvironmentVariable("ZELK_CERTDLG_SCREENSHOTS");
    // Without the environment variable the test ends here and no file is written.
    if (saveTo.isEmpty()) return;
    constexpr int kGap = 16;
    // The sheet is two page widths plus three gaps wide and one page height plus two gaps tall.
    // For example, 500 x 400 pages give a 1048 x 432 sheet.
    QImage sheet(pages[0].width() * 2 + kGap * 3, pages[0].height() + kGap * 2, QImage::Format_RGB32);
    sheet.fill(QColor(0xd8, 0xdc, 0xe0));
    QPainter painter(&sheet);
    painter.drawImage(kGap, kGap, pages[0]);
    // The second page starts one page width and two gaps from the left edge.
    painter.drawImage(pages[0].width() + kGap * 2, kGap, pages[1]);
    painter.end();
    EXPECT_TRUE(sheet.save(QDir(saveTo).filePath(QStringLiteral("certificate-dialog.png"))));
}

TEST(CertificateDialog, AVeryLongNameKeepsTheDialogUsable) {
    // No break opportunity anywhere: a label sized to its text would be thousands of pixels wide.
    const std::string longName(300, 'W');
    dlgtest::CertRequest request;
    // The third value sets the string type to UTF8String.
    request.subject = {{"CN", longName, V_ASN1_UTF8STRING}};
    request.issuedByDemoCa = false;
    const auto cert = dlgtest::makeContext(request);
    CertificateDialog dialog(*cert, QStringLiteral("证书"));
    dialog.show();
    QApplication::processEvents();
    // Both the minimum size hint and the actual width must stay under 600 pixels.
    EXPECT_LT(dialog.minimumSizeHint().width(), 600);
    EXPECT_LT(dialog.width(), 600);
    // The whole name is still there to read and copy.
    EXPECT_EQ(labelText(dialog, "lbIssuedTo"), QString::fromStdString(longName));
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("twFields"));
    auto* value = dialog.findChild<QPlainTextEdit*>(QStringLiteral("edFieldValue"));
    list->setCurrentItem(list->topLevelItem(column(list, 0).indexOf(QStringLiteral("使用者"))));
    // The Details value pane also holds the full subject.
    EXPECT_EQ(value->toPlainText(), QStringLiteral("CN = ") + QString::fromStdString(longName));
}
