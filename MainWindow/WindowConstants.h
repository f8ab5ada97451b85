#pragma once
// Numbers and colours shared by the frameless windows, their bars and the concrete windows built on them.
#include <QColor>

namespace zelkui {

// Title-bar buttons, as bits of a bar's button mask.
constexpr int kMenuButton = 1;
constexpr int kMinButton = 2;
constexpr int kMaxButton = 4;
constexpr int kCloseButton = 8;

constexpr int kTitleBarHeight = 40;  // a title bar whose subclass sets no other height
constexpr int kMainTitleBarHeight = 53;
constexpr int kDialogTitleBarHeight = 30;
constexpr int kMainToolBarHeight = 116;

// A press this close to a title bar's top, left or right edge does not drag the window: that band belongs
// to the window's own edge handling.
constexpr int kDragEdge = 4;
// Width of the band along a resizable window's edges where a press resizes it.
constexpr int kResizeBorder = 5;

constexpr int kMainViewCornerRadius = 7;
constexpr int kMainViewMargin = 0;
constexpr int kDialogMargin = 2;

// Title-bar button images are horizontal strips of four equal frames.
constexpr int kStripFrames = 4;
constexpr int kFrameNormal = 1;
constexpr int kFrameHover = 2;
constexpr int kFramePressed = 3;

// Tool bars.
constexpr unsigned kToolBarSpacerId = 0xFFFF;  // an id that makes a blank gap instead of a button
constexpr int kToolBarSpacerWidth = 300;
constexpr int kToolBarSpacing = 42;
constexpr int kToolBarMarginLeft = 27;
constexpr int kToolBarMarginRight = 20;

// Button ids of the main window's tool bar; the image of each id is ":/res/aa_nor_<id>" / ":/res/aa_hov_<id>".
enum NavButton : unsigned {
    kNavCertRenew = 1,
    kNavChangePin = 3,
    kNavSoftwareUpdate = 4,
    kNavAbout = 5,
    kNavQrCode = 9,
    kNavMessage = 11,
};

inline QColor authorityRed() {
    return QColor(175, 9, 16);
}
inline QColor toolBarColor() {
    return QColor(55, 53, 58);
}

// Style of every image button: the image is the whole button.
constexpr const char* kBorderlessToolButton = "QToolButton{border:0px;}";

}  // namespace zelkui
