// The resource tree: every image at its size, the application style sheet, Qt's Chinese translation.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include "TempSysRoot.h"

namespace {

class ResourceTreeTest : public ::testing::Test {
protected:
    // Each test gets a fresh system root, created and removed with the fixture.
    zelktest::TempSysRoot root_;
};

TEST_F(ResourceTreeTest, EveryImageIsThereAtItsSize) {
    struct {
        QString name;
        QSize size;
    } cases[] = {
        {"menu", {132, 26}},           {"btn_min", {132, 26}},      {"btn_close", {132, 26}},
        {"banner", {1000, 53}},        {"about_dlg_bg", {460, 79}}, {"aa_zelk_code1", {130, 130}},
        {"aa_zelk_code2", {140, 140}}, {"crash_logo", {48, 48}},
    };
    for (const auto& c : cases) {
        const QImage image(":/res/" + c.name);
        EXPECT_EQ(image.size(), c.size) << c.name.toStdString();
    }
    for (int id = 1; id <= 11; ++id) {
        // Every id from 1 to 11 has a normal and a hover image. Ids 7 and 8 are 64x80, id 9 is
        // 80x80, and all the others are 68x92.
        const QSize size = (id == 7 || id == 8) ? QSize(64, 80) : id == 9 ? QSize(80, 80) : QSize(68, 92);
        for (const char* kind : {"nor", "hov"}) {
            const QString name = QString(":/res/aa_%1_%2").arg(kind).arg(id);
            EXPECT_EQ(QImage(name).size(), size) << name.toStdString();
        }
    }
    // These icons must exist and be square, whatever their size.
    for (const char* icon : {":/res/app_icon", ":/res/key1", ":/res/key2"}) {
        const QImage image(icon);
        EXPECT_FALSE(image.isNull()) << icon;
        EXPECT_EQ(image.width(), image.height()) << icon;
    }
    // The two blink images must differ, or the tray would not blink.
    EXPECT_NE(QImage(":/res/key1"), QImage(":/res/key2"));
}

TEST_F(ResourceTreeTest, StyleSheetGivesButtonsAGrayBorderAndARedHover) {
    QFile file(":/sty/style");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QPushButton button(QStringLiteral("确定"));
    button.setStyleSheet(QString::fromUtf8(file.readAll()));
    button.resize(100, 31);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    const QRgb red = qRgb(255, 0, 0);  // the named colour "red", not the authority's darker red
    const QPoint inside(12, 15);
    // Column 1 lies inside the 2-pixel border, so it is gray while the inside is not red.
    EXPECT_EQ(button.grab().toImage().pixel(1, 15), qRgb(128, 128, 128));  // 2px gray border
    EXPECT_NE(button.grab().toImage().pixel(inside), red);
    // Only a real mouse move sets the hover state that the style sheet's hover rule matches.
    QTest::mouseMove(&button, QPoint(50, 15));  // a real hover: the style's own state, not a forced flag
    ASSERT_TRUE(button.underMouse());
    EXPECT_EQ(button.grab().toImage().pixel(inside), red);
}

TEST_F(ResourceTreeTest, StyleSheetMenusAreWhiteAndShowTheActiveEntry) {
    QFile file(":/sty/style");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QMenu menu;
    menu.setStyleSheet(QString::fromUtf8(file.readAll()));
    menu.addAction(QStringLiteral("自动启动本程序"));
    menu.addAction(QStringLiteral("退出程序"));
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // Marking the second entry active should draw it in the style's active colour, while the first
    // stays white.
    menu.setActiveAction(menu.actions()[1]);

    const QImage image = menu.grab().toImage();
    const auto besideText = [&](int entry) {
        const QRect r = menu.actionGeometry(menu.actions()[entry]);
        // Samples 3 pixels in from the entry's right edge, at its vertical centre, which lies
        // beside the text rather than on it.
        return image.pixel(r.right() - 3, r.center().y());
    };
    EXPECT_EQ(besideText(0), qRgb(255, 255, 255));
    EXPECT_EQ(besideText(1), qRgb(175, 9, 16));
}

TEST_F(ResourceTreeTest, QtChineseTranslationIsCompiledIn) {
    QTranslator translator;
    ASSERT_TRUE(translator.load(":/res/qt_zh_CN"));
    // A successful load from the resource and a translated Cancel show that the translation is
    // built into the binary.
    EXPECT_EQ(translator.translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

}  // namespace
