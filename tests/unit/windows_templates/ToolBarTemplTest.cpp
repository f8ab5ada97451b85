// Tool bars and their buttons: the id list, the 0xFFFF gap, clicks to the owning window, hover images; and the
// clickable label.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "ActivityLabel.h"
#include "MainToolBar.h"
#include "QImageButton.h"
#include "TempSysRoot.h"
#include "ToolBarTempl.h"
#include "WidgetEvents.h"
#include "WindowConstants.h"

namespace {

class IdToolBar : public ToolBarTempl {
public:
    // Fills the protected id list and alignment first and calls buildButtons() last, so the
    // buttons and spacers that the tests read through buttons() and spacers() are built from these
    // ids.
    IdToolBar(QWidget* parent, std::initializer_list<unsigned> ids, bool right) : ToolBarTempl(parent) {
        // Ids are stored as QVariant holding unsigned, which is why idsOf reads them back with
        // toUInt() and the press test compares against QVariant(3u).
        for (unsigned id : ids) buttonIds_.append(QVariant(id));
        alignRight_ = right;
        buildButtons();
    }
};

}  // namespace

// The window that owns a tool bar: receives the clicks by slot name.
class NavWindow : public QWidget {
    Q_OBJECT
public slots:
    // The cast relies on the sender being the pressed QImageButton. Ids are appended in press
    // order, so a test can compare the whole list and catch a press reported twice.
    void slotNavButtonClick(void* sender) { clickedIds.append(static_cast<QImageButton*>(sender)->buttonId()); }

public:
    QList<QVariant> clickedIds;
};

namespace {

class ToolBarTemplTest : public ::testing::Test {
protected:
    // Each test gets its own TempSysRoot, made before the test body and destroyed after it.
    zelktest::TempSysRoot root_;
};

// Collects the ids of the real buttons in the order buttons() returns them. A spacer id makes no
// button, so it never shows up here.
QList<unsigned> idsOf(const ToolBarTempl& bar) {
    QList<unsigned> ids;
    for (const QImageButton* button : bar.buttons()) ids.append(button->buttonId().toUInt());
    return ids;
}

TEST_F(ToolBarTemplTest, SpacerIdMakesAFixedGapAndNoButton) {
    // The same ids are laid out once per alignment. The shared gap checks run for both, and each
    // branch below checks only the outer margin that alignment fixes.
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "aligned right" : "aligned left");
        QWidget window;
        // The window and bar get the same 1000x116 size so the expected positions below are exact
        // pixels.
        window.resize(1000, 116);
        auto* bar = new IdToolBar(&window, {1, zelkui::kToolBarSpacerId, 3}, right);
        bar->setGeometry(0, 0, 1000, 116);
        window.show();

        ASSERT_EQ(idsOf(*bar), (QList<unsigned>{1, 3}));
        ASSERT_EQ(bar->spacers().size(), 1);
        const QRect first = bar->buttons()[0]->geometry();
        const QRect second = bar->buttons()[1]->geometry();
        EXPECT_EQ(bar->spacers()[0]->width(), 300);
        // QRect::right() is left + width - 1, so the extra - 1 counts only blank pixels: 300 for
        // the spacer plus 42 on each side, 384 in all.
        EXPECT_EQ(second.left() - first.right() - 1, 300 + 2 * 42);
        if (right) {
            // Aligned right, the last button ends 20 pixels short of the 1000-wide bar: right() =
            // 1000 - 20 - 1 = 979.
            EXPECT_EQ(second.right(), 1000 - 20 - 1);
        } else {
            EXPECT_EQ(first.left(), 27);
        }
        // The gap is blank and runs the bar's full height.
        EXPECT_EQ(bar->spacers()[0]->height(), 116);
    }
}

TEST_F(ToolBarTemplTest, MainToolBarButtonsAndImages) {
    QWidget window;
    MainToolBar bar(&window);
    // The built-in bar has six buttons in this fixed order, plus the one spacer checked next.
    EXPECT_EQ(idsOf(bar), (QList<unsigned>{1, 3, 4, 11, 5, 9}));
    EXPECT_EQ(bar.spacers().size(), 1);
    EXPECT_EQ(bar.sizeHint().height(), 116);
    for (const QImageButton* button : bar.buttons()) {
        // Button 9 is the one square 80x80 image; every other main tool bar button expects 68x92.
        const QSize expected = button->buttonId().toUInt() == 9 ? QSize(80, 80) : QSize(68, 92);
        EXPECT_EQ(button->sizeHint(), expected) << "button " << button->buttonId().toUInt();
    }
}

TEST_F(ToolBarTemplTest, PressReachesTheOwningWindowWithTheButton) {
    NavWindow window;
    auto* bar = new IdToolBar(&window, {1, 3, 4}, false);
    // Every button is selected first, so the checks after the press show that it clears the others
    // and leaves only the pressed one selected.
    for (QImageButton* button : bar->buttons()) button->setSelected(true);

    QImageButton* three = bar->buttons()[1];
    wintest::press(three, QPoint(10, 10));  // a press is enough: the button reports on pressed()
    EXPECT_EQ(window.clickedIds, (QList<QVariant>{QVariant(3u)}));
    EXPECT_FALSE(bar->buttons()[0]->isSelected());
    EXPECT_TRUE(three->isSelected());
    EXPECT_FALSE(bar->buttons()[2]->isSelected());
}

TEST_F(ToolBarTemplTest, BarWithoutAnOwnerSlotStillWorks) {
    QWidget window;
    auto* bar = new IdToolBar(&window, {4}, false);
    // The owner is a plain QWidget with no slot to receive the click, yet the button's own
    // sigClicked must still fire exactly once.
    QSignalSpy clicked(bar->buttons()[0], &QImageButton::sigClicked);
    wintest::press(bar->buttons()[0], QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 1);
}

QImage iconImage(const QImageButton* button) {
    // The icon is rendered at the button's icon size and converted the same way as the resource
    // images, so both sides of each comparison are ARGB32.
    return wintest::argb(button->icon().pixmap(button->iconSize()).toImage());
}

TEST_F(ToolBarTemplTest, ImageButtonShowsHoverImageWhileTheMouseIsOver) {
    QWidget window;
    QImageButton button(":/res/aa_nor_4", ":/res/aa_hov_4", &window, QVariant(4u));
    const QImage normal = wintest::argb(QPixmap(":/res/aa_nor_4").toImage());
    const QImage hover = wintest::argb(QPixmap(":/res/aa_hov_4").toImage());
    // Without this check the hover expectations below would pass even if the hover image were
    // never swapped in.
    ASSERT_NE(normal, hover);
    EXPECT_EQ(button.sizeHint(), normal.size());
    EXPECT_EQ(button.iconSize(), normal.size());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(iconImage(&button), normal);

    // Enter and Leave are sent directly to the button, so no real pointer position is involved.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    EXPECT_EQ(iconImage(&button), hover);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovered());
    EXPECT_EQ(iconImage(&button), normal);
}

TEST_F(ToolBarTemplTest, ActivityLabelReportsOnlyLeftClicks) {
    QWidget window;
    ActivityLabel label(&window);
    QSignalSpy clicked(&label, &ActivityLabel::clicked);
    const struct {
        Qt::MouseButton button;
        int emitted;
    } cases[] = {{Qt::RightButton, 0}, {Qt::MiddleButton, 0}, {Qt::LeftButton, 1}};
    for (const auto& c : cases) {
        // The spy is cleared per case, so each count belongs to one button's press and release
        // alone.
        clicked.clear();
        wintest::press(&label, QPoint(3, 3), c.button);
        wintest::release(&label, QPoint(3, 3), c.button);
        EXPECT_EQ(clicked.count(), c.emitted) << "button " << c.button;
    }
}

}  // namespace

#include "ToolBarTemplTest.moc"
