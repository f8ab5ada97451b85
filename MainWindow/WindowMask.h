#pragma once
// One-bit window masks for frameless windows with rounded corners.
#include <QBitmap>
#include <QSize>

namespace zelkui {

// A mask of the given size: a rounded rectangle with corner radius `radius` (in pixels). With
// squareBottomCorners the two bottom corners stay square, so only the top of the window is rounded.
QBitmap roundedWindowMask(const QSize& size, int radius, bool squareBottomCorners);

}  // namespace zelkui
