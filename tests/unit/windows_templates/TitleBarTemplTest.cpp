// Title bars: dragging the window, the button strips and their frames, button clicks to signals.
#include <gtest/gtest.h>

#include <QEvent>
#include <QSignalSpy>
#include <QToolButton>
#include <memory>

#include "DialogTitleBar.h"
#include "MainWinTitleBar.h"
#include "TempSysRoot.h"
#include "TitleBarTempl.h"
#include "WidgetEvents.h"
#include "WindowConstants.h"

namespace {

// A title bar without buttons, so that every point of it belongs to the bar itself.
class PlainTitleBar : public TitleBarTempl {
public:
    explicit PlainTitleBar(QWidget* parent) : TitleBarTempl(parent, 0) { initTitleBar(); }
};

// A frameless 400x200 window at (200,150), with the plain bar across its top at the title bar
// height; every drag is measured against that starting position.
class TitleBarTemplTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        window_->setGeometry(200, 150, 400, 200);
        bar_ = new PlainTitleBar(window_.get());
        bar_->setGeometry(0, 0, 400, zelkui::kTitleBarHeight);
        window_->show();
    }

    zelktest::TempSysRoot root_;
    std::unique_ptr<QWidget> window_;
    PlainTitleBar* bar_ = nullptr;
};

struct DragCase {
    QPoint press;
    bool drags;
};

// A band 5 pixels wide along the left, right and top edges does not start a drag: x=4 stays put
// while x=5 moves. The bottom edge has no such band, so y=39 drags.
TEST_F(TitleBarTemplTest, PressNearTopLeftOrRightEdgeDoesNotDrag) {
    const int w = 400;
    const DragCase cases[] = {
        {{4, 20}, false},     {{5, 20}, true},      // left edge
        {{w - 4, 20}, false}, {{w - 5, 20}, true},  // right edge
        {{200, 4}, false},    {{200, 5}, true},     // top edge
        {{0, 0}, false},      {{200, 39}, true},    // corner; the bottom edge is no drag band
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "press at " << c.press.x() << "," << c.press.y());
        // Put the window back before each case, since a dragging case moves it.
        window_->move(200, 150);
        // A drag by (30,20) moves a draggable press from (200,150) to (230,170).
        wintest::drag(bar_, c.press, QPoint(30, 20));
        EXPECT_EQ(window_->pos(), c.drags ? QPoint(230, 170) : QPoint(200, 150));
        // Whether it moved or not, the drag has ended by the time the release arrives.
        EXPECT_FALSE(bar_->isDragging());
    }
}

TEST_F(TitleBarTemplTest, OnlyTheLeftButtonDragsAndReleaseEndsTheDrag) {
    // Pressing and moving with the right button leaves the window where it is.
    wintest::press(bar_, QPoint(100, 20), Qt::RightButton);
    wintest::moveTo(bar_, bar_->mapToGlobal(QPoint(140, 20)), Qt::RightButton);
    EXPECT_EQ(window_->pos(), QPoint(200, 150));

    // A left-button drag by (-50,10) takes the window from (200,150) to (150,160).
    wintest::drag(bar_, QPoint(100, 20), QPoint(-50, 10));
    EXPECT_EQ(window_->pos(), QPoint(150, 160));
    // Moving after the release leaves the window where it is.
    wintest::moveTo(bar_, bar_->mapToGlobal(QPoint(300, 30)), Qt::NoButton);
    EXPECT_EQ(window_->pos(), QPoint(150, 160));
}

TEST_F(TitleBarTemplTest, DragWithoutItsReleaseStopsWhenTheButtonIsUp) {
    wintest::press(bar_, QPoint(100, 20));
    wintest::moveTo(bar_, bar_->mapToGlobal(QPoint(110, 20)));
    // The window follows the held button at once: a 10-pixel move takes it to (210,150).
    EXPECT_EQ(window_->pos(), QPoint(210, 150));
    // The release went elsewhere (a box opened meanwhile): a plain move must not drag the window along.
    wintest::moveTo(bar_, bar_->mapToGlobal(QPoint(200, 20)), Qt::NoButton);
    EXPECT_EQ(window_->pos(), QPoint(210, 150));
    EXPECT_FALSE(bar_->isDragging());
}

TEST_F(TitleBarTemplTest, BarEventsAlsoReachTheWindow) {
    // The window under the bar needs the bar's events (the double click of its maximise toggle).
    EXPECT_FALSE(
        wintest::sendMouse(bar_, QEvent::MouseButtonPress, QPoint(100, 20), QPoint(), Qt::LeftButton, Qt::LeftButton));
    EXPECT_FALSE(
        wintest::sendMouse(bar_, QEvent::MouseButtonRelease, QPoint(100, 20), QPoint(), Qt::LeftButton, Qt::NoButton));
}

// A strip whose every column has its own colour, so a frame shows where it was cut from.
QPixmap columnStrip(int width, int height) {
    // Each column's colour encodes its x: red is x%256 and green is x/256, so x=300 gives red 44
    // and green 1. Blue stays fixed.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) image.setPixel(x, y, qRgb(x % 256, x / 256, 7));
    }
    return QPixmap::fromImage(image);
}

int columnOf(const QImage& frame, int x) {
    const QRgb pixel = frame.pixel(x, 0);
    // Decodes a column colour back into x, so red 44 with green 1 gives 300.
    return qRed(pixel) + 256 * qGreen(pixel);
}

// The frame width is the strip width divided by 4, rounded down, and frame n covers columns
// (n-1)*w to n*w-1. For 135 that gives w=33, and frame 4 ends at column 131, leaving the last 3
// columns unused.
TEST(TitleBarStrip, CutsFourFramesOfAQuarterWidthRoundedDown) {
    struct {
        int width;
        int frameWidth;
    } const cases[] = {{132, 33}, {130, 32}, {135, 33}, {4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "strip width " << c.width);
        const QPixmap strip = columnStrip(c.width, 26);
        for (int n = 1; n <= 4; ++n) {
            const QImage frame = TitleBarTempl::stripFrame(strip, n).toImage();
            ASSERT_EQ(frame.size(), QSize(c.frameWidth, 26)) << "frame " << n;
            EXPECT_EQ(columnOf(frame, 0), (n - 1) * c.frameWidth) << "frame " << n;
            EXPECT_EQ(columnOf(frame, c.frameWidth - 1), n * c.frameWidth - 1) << "frame " << n;
        }
    }
}

// A frame number outside 1 to 4, or a null strip, gives a null pixmap.
TEST(TitleBarStrip, NoFrameOutsideOneToFourOrOfAnEmptyStrip) {
    const QPixmap strip = columnStrip(132, 26);
    EXPECT_TRUE(TitleBarTempl::stripFrame(strip, 0).isNull());
    EXPECT_TRUE(TitleBarTempl::stripFrame(strip, 5).isNull());
    EXPECT_TRUE(TitleBarTempl::stripFrame(QPixmap(), 1).isNull());
}

QImage iconImage(const QToolButton* button) {
    return wintest::argb(button->icon().pixmap(button->iconSize()).toImage());
}

QImage frameImage(const char* strip, int n) {
    return wintest::argb(TitleBarTempl::stripFrame(QPixmap(strip), n).toImage());
}

TEST(TitleBarButtons, FramesFollowHoverAndPress) {
    zelktest::TempSysRoot root;
    QWidget window;
    DialogTitleBar bar(QStringLiteral("修改PIN码"), &window);
    QToolButton* close = bar.closeButton();
    ASSERT_NE(close, nullptr);
    // 33x26 is one quarter of the 132x26 close strip, and the button starts on frame 1.
    EXPECT_EQ(close->iconSize(), QSize(33, 26));
    EXPECT_EQ(iconImage(close), frameImage(":/res/btn_close", 1));

    struct Step {
        QEvent::Type type;
        Qt::MouseButton button;
        int frame;
    } const steps[] = {
        {QEvent::Enter, Qt::NoButton, 2},
        {QEvent::MouseButtonPress, Qt::RightButton, 2},  // only the left button shows the pressed frame
        {QEvent::MouseButtonPress, Qt::LeftButton, 3},
        {QEvent::Leave, Qt::NoButton, 1},
    };
    for (const Step& step : steps) {
        if (step.type == QEvent::MouseButtonPress) {
            wintest::press(close, QPoint(10, 10), step.button);
            wintest::release(close, QPoint(10, 10), step.button);
        } else {
            QEvent event(step.type);
            QApplication::sendEvent(close, &event);
        }
        EXPECT_EQ(iconImage(close), frameImage(":/res/btn_close", step.frame)) << "after event " << step.type;
    }
}

TEST(TitleBarButtons, MaskSelectsButtonsAndClicksBecomeSignals) {
    zelktest::TempSysRoot root;
    QWidget window;
    MainWinTitleBar mainBar(&window);
    EXPECT_NE(mainBar.menuButton(), nullptr);
    EXPECT_NE(mainBar.minButton(), nullptr);
    EXPECT_EQ(mainBar.maxButton(), nullptr);
    EXPECT_EQ(mainBar.closeButton(), nullptr);
    // The main bar has only the menu and minimise buttons and is 53 pixels high, the same height
    // as the banner image; the dialog bar has only a close button and is 30 pixels high.
    EXPECT_EQ(mainBar.sizeHint().height(), 53);

    QSignalSpy menu(&mainBar, &TitleBarTempl::signal_menu);
    QSignalSpy min(&mainBar, &TitleBarTempl::signal_min);
    // Each click raises only its own signal: minimise does not count as menu.
    mainBar.minButton()->click();
    EXPECT_EQ(min.count(), 1);
    EXPECT_EQ(menu.count(), 0);
    mainBar.menuButton()->click();
    EXPECT_EQ(menu.count(), 1);

    DialogTitleBar dialogBar(QStringLiteral("关于我们"), &window);
    EXPECT_NE(dialogBar.closeButton(), nullptr);
    EXPECT_EQ(dialogBar.minButton(), nullptr);
    EXPECT_EQ(dialogBar.sizeHint().height(), 30);
    QSignalSpy close(&dialogBar, &TitleBarTempl::signal_close);
    dialogBar.closeButton()->click();
    EXPECT_EQ(close.count(), 1);
}

}  // namespace
