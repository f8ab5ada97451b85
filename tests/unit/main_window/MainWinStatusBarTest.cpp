// The main window's status bar: where its labels sit at any width, how they start, and copying a key
// number with a click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "ActivityLabel.h"
#include "AppConfig.h"
#include "MainWinStatusBar.h"
#include "MessageBox.h"

namespace {

// Clears recorded message boxes and seeds the clipboard with "before", so a test can tell when
// nothing was copied.
class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        MsgBox::clearShown();
        QApplication::clipboard()->setText(QStringLiteral("before"));
    }
    MainWinStatusBar bar{nullptr};
};

// The left labels sit at fixed x: 5 to 95, 95 to 295, 305 to 415 and 415 to 595. The version pair
// is anchored to the right edge with a 10 px margin, so at w = 640 its title starts at 470 and its
// value at 530.
TEST_F(StatusBarTest, LabelsSitAtTheirPlacesForAnyWidth) {
    bar.show();
    for (int w : {1000, 640, 1400}) {
        SCOPED_TRACE(w);
        bar.resize(w, 25);
        const int h = bar.height();
        // The height stays 25 whatever height resize asks for.
        ASSERT_EQ(25, h);
        EXPECT_EQ(QRect(5, 0, 90, h), bar.findChild<QLabel*>("lbMediumIDTitle")->geometry());
        EXPECT_EQ(QRect(95, 0, 200, h), bar.findChild<QLabel*>("lbMediumID")->geometry());
        EXPECT_EQ(QRect(305, 0, 110, h), bar.findChild<QLabel*>("lbTrusIDTitle")->geometry());
        EXPECT_EQ(QRect(415, 0, 180, h), bar.findChild<QLabel*>("lbTrusID")->geometry());
        EXPECT_EQ(QRect(w - 170, 0, 60, h), bar.findChild<QLabel*>("lbProductVersionTitle")->geometry());
        EXPECT_EQ(QRect(w - 110, 0, 100, h), bar.findChild<QLabel*>("lbProductVersion")->geometry());
    }
}

TEST_F(StatusBarTest, StartsWithCaptionsEmptyBlueNumbersAndTheRedVersion) {
    EXPECT_EQ("StatusBar", bar.objectName());
    // The size hint asks for no width, and equal minimum and maximum heights pin the bar at 25.
    EXPECT_EQ(QSize(0, 25), bar.sizeHint());
    EXPECT_EQ(25, bar.minimumHeight());
    EXPECT_EQ(25, bar.maximumHeight());
    EXPECT_TRUE(bar.hasMouseTracking());
    EXPECT_EQ(QString::fromUtf8("介质信息："), bar.mediumIdTitle()->text());
    EXPECT_EQ(QString::fromUtf8("信任服务号："), bar.trustIdTitle()->text());
    EXPECT_EQ(QString::fromUtf8("版本："), bar.productVersionTitle()->text());
    EXPECT_EQ(QString::fromStdString(AppConfig::instance().productVersion()), bar.productVersion()->text());
    EXPECT_EQ("QLabel {color:red;}", bar.productVersion()->styleSheet());
    // Both number labels are ActivityLabel; they are cast to QLabel only so they can share one
    // list.
    for (QLabel* value : {static_cast<QLabel*>(bar.mediumId()), static_cast<QLabel*>(bar.trustId())}) {
        EXPECT_EQ("", value->text());
        EXPECT_EQ("QLabel {color:blue;}", value->styleSheet());
        EXPECT_EQ(Qt::PointingHandCursor, value->cursor().shape());
        EXPECT_EQ(Qt::AlignCenter, value->alignment());
    }
}

// With no medium number, a click shows no box and leaves the clipboard as seeded.
TEST_F(StatusBarTest, ClickingAnEmptyNumberDoesNothing) {
    bar.setKeyInfo(QString(), QStringLiteral("T-1"));
    QTest::mouseClick(bar.mediumId(), Qt::LeftButton);
    EXPECT_TRUE(MsgBox::shown().isEmpty());
    EXPECT_EQ("before", QApplication::clipboard()->text());
}

TEST_F(StatusBarTest, ClickingANumberCopiesExactlyItsTextAndSaysSo) {
    // The texts carry spaces, a hyphen and non-ASCII characters, to check that the copy is
    // verbatim.
    bar.setKeyInfo(QStringLiteral("ZK 0001-ab"), QString::fromUtf8("91110108 信任"));
    struct Case {
        ActivityLabel* label;
        QString text;
    };
    for (const Case& c : {Case{bar.mediumId(), QStringLiteral("ZK 0001-ab")},
                          Case{bar.trustId(), QString::fromUtf8("91110108 信任")}}) {
        MsgBox::clearShown();
        // A preset answer lets the box return at once instead of waiting for a user.
        MsgBox::setNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(c.label, Qt::LeftButton);
        EXPECT_EQ(c.text, QApplication::clipboard()->text());
        ASSERT_EQ(1, MsgBox::shown().size());
        EXPECT_EQ(QMessageBox::Information, MsgBox::shown()[0].icon);
        EXPECT_EQ(QString::fromUtf8("提示"), MsgBox::shown()[0].title);
        // The message wraps the copied text between a fixed prefix and suffix.
        EXPECT_EQ(QString::fromUtf8("内容：") + c.text + QString::fromUtf8(" 成功复制到贴粘板！"),
                  MsgBox::shown()[0].text);
        EXPECT_EQ(QMessageBox::Ok, MsgBox::shown()[0].buttons);
    }
}

// A right click on a non-empty number neither copies nor shows a box.
TEST_F(StatusBarTest, OnlyTheLeftButtonCopies) {
    bar.setKeyInfo(QStringLiteral("ZK0001"), QString());
    QTest::mouseClick(bar.mediumId(), Qt::RightButton);
    EXPECT_TRUE(MsgBox::shown().isEmpty());
    EXPECT_EQ("before", QApplication::clipboard()->text());
}

TEST_F(StatusBarTest, PaintsItsBackgroundAndTopLine) {
    bar.resize(1000, 25);
    const QImage image = bar.grab().toImage();
    // (950, 12) lies inside the plain background colour.
    EXPECT_EQ(QColor(236, 236, 234), image.pixelColor(950, 12));
    // The top row is the grey line at x = 450, but at x = 950 it already shows background.
    EXPECT_EQ(QColor(205, 205, 205), image.pixelColor(450, 0));
    // The line ends at x = 900.
    EXPECT_EQ(QColor(236, 236, 234), image.pixelColor(950, 0));
}

}  // namespace
