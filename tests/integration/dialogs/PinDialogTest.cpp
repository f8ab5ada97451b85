// The PIN change dialog on a virtual key: the checks in their order, the simple-PIN question, the change
// itself and the answers to the key library's codes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "AppConfig.h"
#include "ChanngePinDlg.h"
#include "ChanngePinWidget.h"
#include "EventLoopWait.h"
#include "KeyFixture.h"
#include "MessageBox.h"
#include "PinDialogSupport.h"
#include "PinText.h"
#include "keyimage/UsbPorts.h"
#include "plat/window.h"

namespace {

constexpr const char* kOldPin = "12345678";

// Decodes the test's literals as UTF-8, so the Chinese PINs and expected messages in the source
// reach Qt unchanged.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// The cases expect a PIN to be simple when all its characters are equal, or each steps up by
// exactly one, or each steps down by exactly one, along the whole PIN; "13579bdf" steps by two and
// "12345670" breaks only at its last step.
TEST(PinText, SimplePinsAreEqualOrRisingOrFallingByOne) {
    const struct {
        const char* pin;
        bool simple;
    } cases[] = {
        {"aaaaaaaa", true},  {"12345678", true},  {"87654321", true},
        {"abcdefgh", true},  {"13579bdf", false},  // rises by two
        {"12345670", false},                       // the last character breaks the run
        {"a1b2c3d4", false}, {"zyxwvuts", true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.simple, PinText(QString::fromLatin1(c.pin)).isSimple()) << c.pin;
}

// Length counts GBK bytes, not characters: four Chinese characters take two bytes each, so "中文密码"
// gives 8, while sixteen ASCII characters give 16.
TEST(PinText, LengthCountsGbkBytes) {
    EXPECT_EQ(8, PinText(u8("中文密码")).length());
    EXPECT_EQ(16, PinText(QString::fromLatin1("abcdefgh12345678")).length());
}

// Each test makes a fresh virtual key "pinkey" with kOldPin and four tries, then opens the dialog
// on it the way the main window does.
class PinDialogTest : public zelktest::KeyFixture {
protected:
    void SetUp() override {
        vkey::KeyRequest request;
        request.name = "pinkey";
        request.pin = kOldPin;
        // Four tries: the wrong-PIN test expects 3 left after the first miss, 1 after the third
        // and the lock on the fourth.
        request.retries = 4;
        makeKey(request);
        // openPinDialog returns null when the load found no key, and the assert stops the test
        // before form_ would be taken from it.
        dialog_ = dialogtest::openPinDialog();
        ASSERT_TRUE(dialog_);
        form_ = dialog_->form();
    }
    // Drops the device the load published, so the next test's load starts without a key held.
    void TearDown() override { AppConfig::instance().appTask().resetDevice(); }

    // Fills all three entries and presses OK, which runs the dialog's checks and, only if they all
    // pass, the change on the key.
    void enter(const QString& oldPin, const QString& newPin, const QString& repeated) {
        form_->edOldPin()->setText(oldPin);
        form_->edNewPin()->setText(newPin);
        form_->edNewPinRepeat()->setText(repeated);
        // Focus somewhere else first, so that a check that moves it is seen moving it.
        form_->btnOK()->setFocus();
        form_->btnOK()->click();
    }
    // The usual case, where the repeated entry matches the new PIN.
    void enter(const char* oldPin, const char* newPin) { enter(u8(oldPin), u8(newPin), u8(newPin)); }

    // Text of the most recent box MsgBox recorded, or an empty string when none was shown.
    QString lastBox() const { return MsgBox::shown().isEmpty() ? QString() : MsgBox::shown().last().text; }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // Read back from the key image, so the tests see what the key now holds rather than what the
    // dialog reported.
    std::string keyPin() { return image("pinkey").pin; }
    int triesLeft() { return image("pinkey").triesLeft; }

    std::unique_ptr<ChanngePinDlg> dialog_;
    ChanngePinWidget* form_ = nullptr;
};

// Each case fails exactly one check while the checks before it pass, so the single warning and the
// entry that gets focus show which check runs and in what order.
TEST_F(PinDialogTest, ChecksInOrderWithTheirFocus) {
    const struct {
        const char* oldPin;
        const char* newPin;
        const char* repeated;
        const char* message;
        int focus;  // 0 old, 1 new, 2 repeated
    } cases[] = {
        {"", "abcd1357", "abcd1357", "请输入原密码！", 0},
        {kOldPin, "", "abcd1357", "请输入新密码！", 1},
        {kOldPin, "abcd1357", "", "请输入确认新密码！", 2},
        {kOldPin, kOldPin, kOldPin, "新旧密码不能相同！", 1},
        {kOldPin, "abcd1357", "abcd1358", "两次输入的新密码不相同！", 1},
        {kOldPin, "Abcd1357", "abcd1357", "两次输入的新密码不相同！", 1},              // compared exactly
        {kOldPin, "abc1357", "abc1357", "请输入合法的密码！", 1},                      // 7
        {kOldPin, "abcd1357abcd1357x", "abcd1357abcd1357x", "请输入合法的密码！", 1},  // 17
        {kOldPin, "中文码", "中文码", "请输入合法的密码！", 1},                        // 6 bytes in GBK
    };
    // Indexed by each case's focus number.
    QLineEdit* entries[] = {form_->edOldPin(), form_->edNewPin(), form_->edNewPinRepeat()};
    for (const auto& c : cases) {
        // Cleared per case so that exactly one box belongs to this case.
        MsgBox::clearShown();
        enter(u8(c.oldPin), u8(c.newPin), u8(c.repeated));
        ASSERT_EQ(1, MsgBox::shown().size()) << c.message;
        EXPECT_EQ(u8(c.message), lastBox());
        EXPECT_EQ(QMessageBox::Warning, MsgBox::shown().last().icon);
        EXPECT_EQ(entries[c.focus], focused()) << c.message;
    }
    // No failed check reached the key, and the dialog stays open for another try.
    EXPECT_EQ(kOldPin, keyPin());
    EXPECT_TRUE(dialog_->isVisible());
}

// Sixteen bytes is the upper bound: the cases above refuse 7 and 17.
TEST_F(PinDialogTest, SixteenBytesChangeThePinAndCloseTheDialog) {
    enter(kOldPin, "abcd1357abcd1357");
    EXPECT_EQ(u8("密码修改成功"), lastBox());
    EXPECT_EQ("abcd1357abcd1357", keyPin());
    EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(PinDialogTest, EightChineseCharactersPassTheLengthCheckAndMeetTheKeysRule) {
    // 16 bytes in GBK (24 in UTF-8): past the dialog's check; the key refuses them with -303.
    enter(kOldPin, "中文密码测试口令");
    // The key's refusal puts focus on the new-PIN entry and leaves the key and dialog as they
    // were.
    EXPECT_EQ(u8("输入的新密码不符合密码规则，请重新输入"), lastBox());
    EXPECT_EQ(form_->edNewPin(), focused());
    EXPECT_EQ(kOldPin, keyPin());
    EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(PinDialogTest, SimplePinAsksAndNoKeepsTheOldPin) {
    enter(kOldPin, "87654321");  // the unanswered question takes its default, No
    EXPECT_EQ(u8("输入的密码是简单的密码，继续？"), lastBox());
    // The question offers Yes and No, and the No path returns focus to the new-PIN entry.
    EXPECT_EQ(QMessageBox::Yes | QMessageBox::No, MsgBox::shown().last().buttons);
    EXPECT_EQ(form_->edNewPin(), focused());
    EXPECT_EQ(kOldPin, keyPin());

    MsgBox::clearShown();
    // With Yes queued for the next box, the same input goes on to change the key.
    MsgBox::setNextAnswer(QMessageBox::Yes);
    enter(kOldPin, "87654321");
    EXPECT_EQ(u8("密码修改成功"), lastBox());
    EXPECT_EQ("87654321", keyPin());
}

// Starting from four tries, each miss counts one down: 3 after the first, 1 after the third, and
// the fourth locks the key with 0 left while the dialog stays open.
TEST_F(PinDialogTest, WrongOldPinTellsTheTriesLeftThenTheLock) {
    enter("00000000", "abcd1357");
    EXPECT_EQ(u8("原密码输入不正确，还剩下3次机会"), lastBox());
    EXPECT_EQ(form_->edOldPin(), focused());
    EXPECT_EQ("abcd1357", form_->edNewPin()->text().toStdString());  // the entries stay as typed

    enter("00000000", "abcd1357");
    enter("00000000", "abcd1357");
    EXPECT_EQ(u8("原密码输入不正确，还剩下1次机会"), lastBox());
    enter("00000000", "abcd1357");
    EXPECT_EQ(u8("密码输入错误次数达到上限，介质已被锁定\n请到受理点进行解锁!"), lastBox());
    EXPECT_EQ(0, triesLeft());
    EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(PinDialogTest, WrongOldPinOnAKeyThatTellsNoCountShowsNoNumber) {
    // The scripted fault makes ZELK_ChangePin answer -304, and the expected message then carries
    // no count.
    editImage("pinkey", [](vkey::KeyImage& image) { image.faults["ZELK_ChangePin"] = {-304, 0, 1}; });
    enter("00000000", "abcd1357");
    EXPECT_EQ(u8("原密码输入不正确，请重新输入"), lastBox());
    EXPECT_EQ(form_->edOldPin(), focused());
    EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(PinDialogTest, KeyPulledOutAnswersWithTheMessageForIt) {
    // The key goes after the dialog opened, so the change itself meets a missing key.
    ASSERT_TRUE(vkey::unplugKey("pinkey"));
    enter(kOldPin, "abcd1357");
    EXPECT_EQ(u8("修改密码不成功，请检查介质是否被拔出"), lastBox());
    EXPECT_TRUE(dialog_->isVisible());

    // Once a load has dropped the key there is no key to open at all: the same answer.
    AppConfig::instance().appTask().resetDevice();
    MsgBox::clearShown();
    enter(kOldPin, "abcd1357");
    EXPECT_EQ(u8("修改密码不成功，请检查介质是否被拔出"), lastBox());
    EXPECT_EQ(kOldPin, keyPin());
}

// The top-level window is found by class and title, as another process would find it, and a posted
// close request must hide it.
TEST_F(PinDialogTest, OtherProcessesFindItAndCloseItWithWmClose) {
    const plat::WindowHandle window = plat::findWindow("QWidget", "PIN码修改");
    ASSERT_NE(0u, window);
    EXPECT_TRUE(plat::isWindowVisible(window));
    ASSERT_EQ(plat::kOk, plat::postMessage(window, plat::kWmClose, 0, 0));
    EXPECT_TRUE(zelktest::spinUntil([&] { return !dialog_->isVisible(); }, 10000));
}

// Cancel closes without any box, even with an old PIN typed.
TEST_F(PinDialogTest, CancelClosesWithoutChange) {
    form_->edOldPin()->setText(u8(kOldPin));
    form_->btnCancel()->click();
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_TRUE(MsgBox::shown().isEmpty());
}

}  // namespace
