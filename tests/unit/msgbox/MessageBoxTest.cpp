/*
 * Checks MsgBox's three ways of answering. Answers queued with setNextAnswer are used first, in
 * order; with ZELK_MSGBOX_AUTO set the box answers on its own; otherwise a real modal box is
 * shown. Every box is recorded in shown() with its icon, text, buttons and title. SetUp clears
 * that record and the variable so each test starts from nothing.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "MessageBox.h"

namespace {

class MsgBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("ZELK_MSGBOX_AUTO");
        MsgBox::clearShown();
    }
};

TEST_F(MsgBoxTest, QueuedAnswersAreGivenInOrderAndEveryBoxIsRecorded) {
    MsgBox::setNextAnswer(QMessageBox::No);
    MsgBox::setNextAnswer(QMessageBox::Ok);
    // When no buttons are given, question records Yes|No as its buttons.
    EXPECT_EQ(QMessageBox::No, MsgBox::question(nullptr, QString::fromUtf8("确定退出吗?")));
    EXPECT_EQ(QMessageBox::Ok, MsgBox::critical(nullptr, QStringLiteral("boom")));
    ASSERT_EQ(2, MsgBox::shown().size());
    EXPECT_EQ(QMessageBox::Question, MsgBox::shown()[0].icon);
    EXPECT_EQ(QString::fromUtf8("确定退出吗?"), MsgBox::shown()[0].text);
    EXPECT_EQ(QMessageBox::Yes | QMessageBox::No, MsgBox::shown()[0].buttons);
    EXPECT_EQ(QMessageBox::Critical, MsgBox::shown()[1].icon);
    for (const auto& r : MsgBox::shown()) EXPECT_EQ(QString::fromUtf8("提示"), r.title);
}

TEST_F(MsgBoxTest, AutomaticModeAnswersWithTheDefaultOrFirstButton) {
    ::setenv("ZELK_MSGBOX_AUTO", "1", 1);
    // An explicit default button wins; without one, the first of the buttons, Yes, is returned.
    EXPECT_EQ(QMessageBox::No,
              MsgBox::question(nullptr, QStringLiteral("q"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No));
    EXPECT_EQ(QMessageBox::Yes, MsgBox::question(nullptr, QStringLiteral("q")));
    EXPECT_EQ(QMessageBox::Ok, MsgBox::information(nullptr, QStringLiteral("i")));
    // Boxes that are answered automatically are recorded as well.
    EXPECT_EQ(3, MsgBox::shown().size());
}

TEST_F(MsgBoxTest, WithoutAnAnswerTheBoxIsReallyShownWithTheCommonTitle) {
    QString title;
    // A zero timer fires inside the modal loop that warning starts, reads the title and clicks Ok;
    // without it the call would wait for a person.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                title = box->windowTitle();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    EXPECT_EQ(QMessageBox::Ok, MsgBox::warning(nullptr, QStringLiteral("w")));
    EXPECT_EQ(QString::fromUtf8("提示"), title);
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs this program without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
