/*
 * Builds a frameless window's title bar: the buttons chosen by the mask, drawn from four-frame
 * image strips kept per button, with a click relayed as one of four signals and the parent widget
 * dragged by presses away from the bar's edges. initTitleBar runs once the subclass has set
 * barHeight_ and added its own children; any later call does nothing.
 */
#include "TitleBarTempl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>

#include "WindowConstants.h"

namespace {
const char* const kMenuStrip = ":/res/menu";
const char* const kMinStrip = ":/res/btn_min";
const char* const kMaxStrip = ":/res/btn_max";  // no bar shows a maximise button, so no image exists
const char* const kCloseStrip = ":/res/btn_close";
// Space above the image inside each button.
constexpr int kButtonTopMargin = 5;
constexpr int kBarLeftMargin = 7;
}  // namespace

TitleBarTempl::TitleBarTempl(QWidget* parent, int buttonMask)
    : QWidget(parent), barHeight_(zelkui::kTitleBarHeight), buttonMask_(buttonMask) {}

QSize TitleBarTempl::sizeHint() const {
    return QSize(QWidget::sizeHint().width(), barHeight_);
}

QPixmap TitleBarTempl::stripFrame(const QPixmap& strip, int frame) {
    // Frame 3 of a 120-pixel strip: width 120 / 4 = 30, copied from x = 60.
    if (strip.isNull() || frame < 1 || frame > zelkui::kStripFrames) return QPixmap();
    const int width = strip.width() / zelkui::kStripFrames;
    return strip.copy((frame - 1) * width, 0, width, strip.height());
}

QToolButton* TitleBarTempl::makeButton(const QString& strip) {
    auto* button = new QToolButton(this);
    // The strip is kept by button so that showFrame and the event filter can cut other frames
    // later; a path with no image gives a null pixmap and so a null icon.
    strips_.insert(button, QPixmap(strip));
    showFrame(button, zelkui::kFrameNormal);
    return button;
}

void TitleBarTempl::showFrame(QToolButton* button, int frame) {
    const QPixmap strip = strips_.value(button);
    button->setIcon(QIcon(stripFrame(strip, frame)));
    // The icon size is one frame of the strip, not the whole strip.
    button->setIconSize(QSize(strip.width() / zelkui::kStripFrames, strip.height()));
}

void TitleBarTempl::initTitleBar() {
    if (layout_) return;
    if (buttonMask_ & zelkui::kMenuButton) menuButton_ = makeButton(kMenuStrip);
    if (buttonMask_ & zelkui::kMinButton) minButton_ = makeButton(kMinStrip);
    if (buttonMask_ & zelkui::kMaxButton) maxButton_ = makeButton(kMaxStrip);
    if (buttonMask_ & zelkui::kCloseButton) closeButton_ = makeButton(kCloseStrip);

    // Every direct child, including any a subclass added before this call, gets mouse tracking.
    // Every tool button among them is wired to slot_btnclick, which emits only for the four
    // buttons above.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->setMouseTracking(true);
        if (auto* button = qobject_cast<QToolButton*>(child)) {
            connect(button, &QToolButton::clicked, this, &TitleBarTempl::slot_btnclick);
            button->setContentsMargins(0, kButtonTopMargin, 0, 0);
        }
    }

    layout_ = new QHBoxLayout(this);
    // The stretch comes first so the buttons sit at the right end, in the order menu, minimise,
    // maximise, close, skipping any that were not made.
    layout_->addStretch(1);
    QToolButton* const order[] = {menuButton_, minButton_, maxButton_, closeButton_};
    for (QToolButton* button : order) {
        if (button) layout_->addWidget(button, 0, Qt::AlignTop);
    }
    layout_->setContentsMargins(kBarLeftMargin, 0, 0, 0);
    layout_->setSpacing(0);

    // Only strip buttons are filtered, so a subclass's own tool buttons get no hover or press
    // frames.
    for (QToolButton* button : strips_.keys()) button->installEventFilter(this);
    setStyleSheet(zelkui::kBorderlessToolButton);
    setMouseTracking(true);
}

void TitleBarTempl::slot_btnclick() {
    QObject* button = sender();
    if (!button) return;
    if (button == menuButton_) {
        emit signal_menu();
    } else if (button == minButton_) {
        emit signal_min();
    } else if (button == maxButton_) {
        emit signal_max();
    } else if (button == closeButton_) {
        emit signal_close();
    }
}

bool TitleBarTempl::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QToolButton*>(watched);
    if (button && strips_.contains(button)) {
        switch (event->type()) {
            case QEvent::Leave:
                showFrame(button, zelkui::kFrameNormal);
                break;
            case QEvent::Enter:
                showFrame(button, zelkui::kFrameHover);
                break;
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    showFrame(button, zelkui::kFramePressed);
                }
                break;
            default:
                break;
        }
    }
    // The event is never consumed here, so the button still handles enter, leave and press itself.
    return QWidget::eventFilter(watched, event);
}

// Press, move and release are ignored after handling so that they reach the window too: it needs the double
// click for its maximise toggle, and the edge band for its own mouse handling.
void TitleBarTempl::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->pos();
    // A drag starts only beyond the 4-pixel band: on a 400-wide bar, a press at x = 398 leaves 2,
    // which is not more than 4, so only the window's edge handling gets it.
    if (event->button() == Qt::LeftButton && pos.y() > zelkui::kDragEdge && pos.x() > zelkui::kDragEdge &&
        width() - pos.x() > zelkui::kDragEdge) {
        pressPos_ = event->globalPos();
        dragging_ = true;
    }
    event->ignore();
}

void TitleBarTempl::mouseMoveEvent(QMouseEvent* event) {
    // A release that never arrived (a modal box opened meanwhile) must not leave the window glued to the mouse.
    if (dragging_ && !(event->buttons() & Qt::LeftButton)) dragging_ = false;
    if (dragging_) {
        currentPos_ = event->globalPos();
        // Moves by the change since the last move, then makes the current point the new base, so
        // each move adds only its own step.
        if (QWidget* window = parentWidget()) window->move(window->pos() + currentPos_ - pressPos_);
        pressPos_ = currentPos_;
    }
    event->ignore();
}

void TitleBarTempl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    event->ignore();
}
