// Window templates: assembly and layout, the double-click toggle, the resizable flag, the mask, and the title
// bar's buttons reaching the most derived window's slots.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <memory>

#include "DialogTitleBar.h"
#include "MainToolBar.h"
#include "MainWinTitleBar.h"
#include "TempSysRoot.h"
#include "UIDialogTempl.h"
#include "UIMainViewTempl.h"
#include "WidgetEvents.h"

namespace {

QRect availableArea() {
    // The double-click toggle is expected to move a window to the top-left of this area on the
    // primary screen.
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A dialog put together the way the system's dialogs are: close button only, no tool bar or status bar,
// fixed size, not resizable.
class TestDialog : public UIDialogTempl {
public:
    explicit TestDialog(bool resizable = false) {
        // Clears the context-help hint that QDialog-style windows carry;
        // DialogKeepsATwoPixelMargin checks that it stays off.
        setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
        bar = new DialogTitleBar(QStringLiteral("修改PIN码"), this);
        body = new QWidget(this);
        // Parts are set before buildLayout() and connectTitleBar() runs after it. The null tool
        // bar and status bar are the missing parts the layout is expected to skip.
        setTitleBar(bar);
        setToolBar(nullptr);
        setCentralWidget(body);
        setStatusBar(nullptr);
        setResizable(resizable);
        buildLayout();
        connectTitleBar();
        // With the 2-pixel margin, the title bar is 420 - 4 = 416 wide and the body is 230 - 2 -
        // 30 - 2 = 196 high, as the layout test expects.
        setFixedSize(420, 230);
    }
    DialogTitleBar* bar;
    QWidget* body;
};

// A main view with all four parts. Its status bar is a plain 25-pixel bar.
class TestMainView : public UIMainViewTempl {
public:
    // A fixed size pins the minimum and the maximum to 1000x705. Otherwise the view is only
    // resized to that size and can still grow, which the resize test needs.
    explicit TestMainView(bool fixedSize) {
        bar = new MainWinTitleBar(this);
        tools = new MainToolBar(this);
        body = new QWidget(this);
        status = new QWidget(this);
        status->setFixedHeight(25);
        setTitleBar(bar);
        setToolBar(tools);
        setCentralWidget(body);
        setStatusBar(status);
        setResizable(false);
        buildLayout();
        connectTitleBar();
        if (fixedSize) {
            setMinimumSize(1000, 705);
            setMaximumSize(1000, 705);
        } else {
            resize(1000, 705);
        }
    }
    // Counts the calls instead of minimizing. The title bar test uses it to show that the min
    // button reaches this override and that the window stays unminimized.
    void slotMinimizeWindow() override { ++minimizeCalls; }
    MainWinTitleBar* bar;
    MainToolBar* tools;
    QWidget* body;
    QWidget* status;
    int minimizeCalls = 0;
};

class WindowTemplTest : public ::testing::Test {
protected:
    zelktest::TempSysRoot root_;
};

TEST_F(WindowTemplTest, MainViewStacksItsPartsWithoutGaps) {
    TestMainView view(true);
    view.show();
    EXPECT_EQ(view.size(), QSize(1000, 705));
    // The parts stack with no gaps: the title bar takes 0..52, the tool bar starts at 53 and ends
    // at 53 + 116 = 169, and the body's height is 705 - 169 - 25 = 511. The status bar starts at
    // 680.
    EXPECT_EQ(view.bar->geometry(), QRect(0, 0, 1000, 53));
    EXPECT_EQ(view.tools->geometry(), QRect(0, 53, 1000, 116));
    EXPECT_EQ(view.body->geometry(), QRect(0, 169, 1000, 511));
    EXPECT_EQ(view.status->geometry(), QRect(0, 680, 1000, 25));
    EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(WindowTemplTest, DialogKeepsATwoPixelMarginAndSkipsMissingParts) {
    TestDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.bar->geometry(), QRect(2, 2, 416, 30));
    EXPECT_EQ(dialog.body->geometry(), QRect(2, 32, 416, 196));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
}

TEST_F(WindowTemplTest, DoubleClickOnDialogTitleBarMovesItToTopLeftAndBack) {
    TestDialog dialog;
    dialog.move(200, 150);
    dialog.show();
    const QRect before = dialog.geometry();

    // (100, 15) lies inside the dialog's 30-pixel-high title bar. The toggle moves the dialog but
    // keeps its fixed 420x230 size.
    wintest::doubleClick(dialog.bar, QPoint(100, 15));
    EXPECT_TRUE(dialog.isMaximizeToggled());
    EXPECT_EQ(dialog.pos(), availableArea().topLeft());
    EXPECT_EQ(dialog.size(), QSize(420, 230));

    wintest::doubleClick(dialog.bar, QPoint(100, 15));
    EXPECT_FALSE(dialog.isMaximizeToggled());
    // The second double-click restores the exact position and size saved before the first.
    EXPECT_EQ(dialog.geometry(), before);
}

TEST_F(WindowTemplTest, DoubleClickBelowDialogTitleBarDoesNothing) {
    TestDialog dialog;
    dialog.move(200, 150);
    dialog.show();
    // A double-click on the body, below the title bar, must leave the toggle state and the
    // position as they were.
    wintest::doubleClick(dialog.body, QPoint(50, 50));
    EXPECT_FALSE(dialog.isMaximizeToggled());
    EXPECT_EQ(dialog.pos(), QPoint(200, 150));
}

TEST_F(WindowTemplTest, MainViewThatIsNotResizableIgnoresItsOwnArea) {
    TestMainView view(false);
    view.move(50, 40);
    view.show();
    const QRect before = view.geometry();

    // Hover, press and drag on the right edge: no cursor, no resize.
    const QPoint edge(view.width() - 2, 300);
    wintest::moveTo(&view, view.mapToGlobal(edge), Qt::NoButton);
    // Two pixels inside the right edge, a resizable view would set a size cursor. Here no cursor
    // attribute may be set.
    EXPECT_FALSE(view.testAttribute(Qt::WA_SetCursor));
    wintest::drag(&view, edge, QPoint(40, 0));
    EXPECT_EQ(view.geometry(), before);

    // No double-click toggle either, but the title bar still moves it.
    wintest::doubleClick(view.bar, QPoint(300, 20));
    EXPECT_FALSE(view.isMaximizeToggled());
    EXPECT_EQ(view.geometry(), before);
    // Dragging the title bar still moves a view that is not resizable, by exactly the drag offset.
    wintest::drag(view.bar, QPoint(300, 20), QPoint(25, 15));
    EXPECT_EQ(view.pos(), before.topLeft() + QPoint(25, 15));
}

TEST_F(WindowTemplTest, ResizableMainViewResizesByItsEdgesAndToggles) {
    TestMainView view(false);
    // Called after construction, this overrides the constructor's setResizable(false).
    view.setResizable(true);
    view.move(50, 40);
    view.show();
    const QRect before = view.geometry();

    const QPoint edge(view.width() - 2, 300);
    wintest::moveTo(&view, view.mapToGlobal(edge), Qt::NoButton);
    EXPECT_EQ(view.cursor().shape(), Qt::SizeHorCursor);
    wintest::drag(&view, edge, QPoint(40, 0));
    // A 40-pixel drag to the right on the edge widens the view from 1000 to 1040 and keeps its
    // top-left corner.
    EXPECT_EQ(view.geometry(), QRect(before.topLeft(), before.size() + QSize(40, 0)));

    const QRect resized = view.geometry();
    wintest::doubleClick(view.bar, QPoint(300, 20));
    EXPECT_TRUE(view.isMaximizeToggled());
    EXPECT_EQ(view.pos(), availableArea().topLeft());
    wintest::doubleClick(view.bar, QPoint(300, 20));
    // Toggling back restores the geometry from after the resize, not the one it had when shown.
    EXPECT_EQ(view.geometry(), resized);
}

TEST_F(WindowTemplTest, MainViewMaskRoundsOnlyTheTopCorners) {
    TestMainView view(false);
    view.show();
    view.grab();  // paints, which sets the mask
    const QRegion mask = view.mask();
    const int w = view.width();
    const int h = view.height();
    ASSERT_FALSE(mask.isEmpty());
    // Only the two top corner pixels fall outside the mask. Points 7 pixels in along an edge and
    // both bottom corners stay inside.
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(w - 1, 0)));
    EXPECT_TRUE(mask.contains(QPoint(7, 0)));
    EXPECT_TRUE(mask.contains(QPoint(0, 7)));
    EXPECT_TRUE(mask.contains(QPoint(0, h - 1)));
    EXPECT_TRUE(mask.contains(QPoint(w - 1, h - 1)));
    EXPECT_TRUE(mask.contains(QPoint(w / 2, h / 2)));

    TestDialog dialog;
    dialog.show();
    dialog.grab();
    EXPECT_TRUE(dialog.mask().isEmpty());  // corner radius 0: no mask at all
}

TEST_F(WindowTemplTest, TitleBarButtonsRunTheMostDerivedSlots) {
    TestMainView view(true);
    view.show();
    // The title bar's min button must reach TestMainView's override, not the base slot.
    view.bar->minButton()->click();
    EXPECT_EQ(view.minimizeCalls, 1);
    EXPECT_FALSE(view.isMinimized());

    QSignalSpy closed(&view, &UIMainViewTempl::sigClosed);
    // Called directly, the close slot emits sigClosed exactly once and hides the view.
    view.slotCloseWindow();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(view.isVisible());

    TestDialog dialog;
    dialog.show();
    // The dialog's close button must hide it through connectTitleBar's wiring.
    dialog.bar->closeButton()->click();
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
