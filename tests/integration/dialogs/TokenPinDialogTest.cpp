// The PIN change dialog on PKCS#11 tokens: a SoftHSM2 token that zelk-sys makes, whose new PIN then opens it
// for OpenSC's pkcs11-tool, and a scripted module for the answers SoftHSM2 never gives (final try, lock).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>

#include "AppConfig.h"
#include "ChanngePinDlg.h"
#include "ChanngePinWidget.h"
#include "MessageBox.h"
#include "PinDialogSupport.h"
#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "keyimage/KeyFactory.h"
#include "plat/registry.h"

namespace {

// The PIN each token is created with; only this, entered as the old PIN, lets a change through.
constexpr const char* kOldPin = "24681357";
// The SoftHSM2 library that pkcs11-tool loads to test a PIN against the token.
constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

class TokenPinDialogTest : public ::testing::Test {
protected:
    // Destroys the dialog first, then drops the device the load published, so no dialog outlives
    // it.
    void TearDown() override {
        dialog_.reset();
        AppConfig::instance().appTask().resetDevice();
    }

    static zelktest::RunResult sys(const std::vector<std::string>& args) {
        return zelktest::runProgram("zelk-sys", args);
    }
    // Creates a SoftHSM2 token through zelk-sys with kOldPin and a holder name; a non-zero exit
    // fails the test with zelk-sys's error output.
    void makeToken(const std::string& name) {
        auto made = sys({"token", "create", name, "--pin", kOldPin, "--cn", "Token Holder"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    // Points the Pkcs11Module setting under the keyMiddleware key at path, creating the key when
    // needed.
    void useModule(const std::string& path) {
        plat::RegKey key;
        ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, "SOFTWARE\\Zelk\\keyMiddleware", key), plat::kOk);
        ASSERT_EQ(key.setText("Pkcs11Module", path), plat::kOk);
    }

    // Runs a load and opens the dialog on the token it finds, keeping the form for the entries.
    void openDialog() {
        dialog_ = dialogtest::openPinDialog();
        ASSERT_TRUE(dialog_);
        form_ = dialog_->form();
    }
    void enter(const char* oldPin, const char* newPin) {
        form_->edOldPin()->setText(u8(oldPin));
        form_->edNewPin()->setText(u8(newPin));
        form_->edNewPinRepeat()->setText(u8(newPin));
        form_->btnOK()->setFocus();
        form_->btnOK()->click();
    }
    QString lastBox() const { return MsgBox::shown().isEmpty() ? QString() : MsgBox::shown().last().text; }

    // Whether the PIN opens the token for OpenSC's tool, as any PKCS#11 program would open it.
    static bool opens(const std::string& token, const std::string& pin) {
        // Logs in with pin and lists private keys; pkcs11-tool exits with zero only when the login
        // succeeds.
        return zelktest::runProgram("/usr/bin/pkcs11-tool", {"--module", kSoftHsmModule, "--token-label", token, "--login",
                                                    "--pin", pin, "--list-objects", "--type", "privkey"})
                   .exitCode == 0;
    }

    zelktest::TempSysRoot root_;
    std::unique_ptr<ChanngePinDlg> dialog_;
    ChanngePinWidget* form_ = nullptr;
};

// A wrong old PIN gets the message without a count and leaves the token opening with kOldPin;
// after the change only the new PIN opens it.
TEST_F(TokenPinDialogTest, NewPinOpensTheTokenAndAWrongOldPinTellsNoNumber) {
    makeToken("pintok");
    openDialog();

    enter("13572468", "a1b2c3d4");
    EXPECT_EQ(u8("原密码输入不正确，请重新输入"), lastBox());
    EXPECT_EQ(form_->edOldPin(), QApplication::focusWidget());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(opens("pintok", kOldPin));

    enter(kOldPin, "a1b2c3d4");
    EXPECT_EQ(u8("密码修改成功"), lastBox());
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_TRUE(opens("pintok", "a1b2c3d4"));
    EXPECT_FALSE(opens("pintok", kOldPin));
}

// The unplug comes after the dialog opened, so the change finds no token; plugging it back shows
// the PIN unchanged.
TEST_F(TokenPinDialogTest, TokenPulledOutDuringTheChangeKeepsItsPin) {
    makeToken("gonetok");
    openDialog();
    ASSERT_EQ(sys({"token", "unplug", "gonetok"}).exitCode, 0);
    enter(kOldPin, "a1b2c3d4");
    EXPECT_EQ(u8("修改密码不成功，请检查介质是否被拔出"), lastBox());
    EXPECT_TRUE(dialog_->isVisible());

    ASSERT_EQ(sys({"token", "plug", "gonetok"}).exitCode, 0);
    EXPECT_TRUE(opens("gonetok", kOldPin));
}

TEST_F(TokenPinDialogTest, FinalTryAndLockOfATokenThatTellsThem) {
    // Switches the PKCS#11 setting to the scripted module before the load runs.
    useModule(FAKE_PKCS11);
    // A certificate from a throwaway CA, written as fake-p11.der into the temporary root before
    // openDialog runs its load.
    vkey::CertRequest request;
    request.notBefore = 0;
    request.notAfter = 4102444800;
    std::ofstream(root_.file("fake-p11.der"), std::ios::binary)
        << vkey::issueCertificate(request, vkey::Issuer::makeThrowaway("fake CA"));
    openDialog();

    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"login=160\nflags=131072\n", "原密码输入不正确，还剩下1次机会"},  // CKF_USER_PIN_FINAL_TRY
        {"login=160\nflags=262144\n", "密码输入错误次数达到上限，介质已被锁定\n请到受理点进行解锁!"},
        {"login=164\n", "密码输入错误次数达到上限，介质已被锁定\n请到受理点进行解锁!"},  // CKR_PIN_LOCKED
    };
    // Each case rewrites the script before pressing OK, so one open dialog meets every answer in
    // turn; the old PIN typed is not kOldPin.
    for (const auto& c : cases) {
        std::ofstream(root_.file("fake-p11.txt")) << c.script;
        MsgBox::clearShown();
        enter("13572468", "a1b2c3d4");
        EXPECT_EQ(u8(c.message), lastBox()) << c.script;
        // Neither the final-try nor the lock answer closes the dialog.
        EXPECT_TRUE(dialog_->isVisible());
    }
}

}  // namespace
