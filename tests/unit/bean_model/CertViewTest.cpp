// The certificate dialog as the client opens it: closing it is no error; no dialog to show is one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "ModelCerts.h"
#include "bean/CertHelper.h"
#include "tessel/XException.h"

namespace beantest {
namespace {

// Runs fn and returns the code of any XException it raises, or 0 if it raises none. The
// exception's message is copied out, and its module must be "win_api". Other exception types pass
// through.
int32_t raisedCode(const std::function<void()>& fn, std::string& message) {
    try {
        fn();
    } catch (const XException& e) {
        message = e.message();
        EXPECT_EQ("win_api", e.module());
        return e.code();
    }
    return 0;
}

TEST(ViewCertificate, ClosedByTheUserRaisesNothing) {
    int argc = 1;
    char name[] = "bean_model_tests";
    char* argv[] = {name, nullptr};
    // A QApplication must exist for the dialog. The timer fires 50 ms later inside the dialog's
    // modal loop. It finds the dialog as the active modal widget, checks its title and closes it,
    // so viewCertificate returns.
    QApplication app(argc, argv);
    CertPtr cert = certValid(1700000000, 1800000000);
    cert->createContext();
    bool shown = false;
    QTimer::singleShot(50, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        shown = dialog && dialog->windowTitle() == QString::fromUtf8(bean::kCertDialogTitle);
        if (dialog) dialog->close();
    });
    std::string message;
    EXPECT_EQ(0, raisedCode([&] { bean::viewCertificate(cert->context(), bean::kCertDialogTitle, nullptr); }, message))
        << message;
    EXPECT_TRUE(shown);
}

// With no QApplication, the system call fails with the invalid-handle code, and the message names
// both the file and the call. A null context gives the invalid-parameter code instead.
TEST(ViewCertificate, FailuresRaiseWithTheSystemCode) {
    // No application object: there is nothing to show a window on.
    CertPtr cert = certValid(1700000000, 1800000000);
    cert->createContext();
    std::string message;
    EXPECT_EQ(static_cast<int32_t>(plat::kErrInvalidHandle),
              raisedCode([&] { bean::viewCertificate(cert->context(), bean::kCertDialogTitle, nullptr); }, message));
    EXPECT_NE(std::string::npos, message.find("[\"CertHelper.cpp\"]")) << message;
    EXPECT_NE(std::string::npos, message.find("==> CryptUIDlgViewContext Code:")) << message;
    EXPECT_EQ(static_cast<int32_t>(plat::kErrInvalidParameter),
              raisedCode([&] { bean::viewCertificate(nullptr, bean::kCertDialogTitle, nullptr); }, message));
}

}  // namespace
}  // namespace beantest
