/*
 * Paints a one-bit mask: color0 everywhere, then a color1 rounded rectangle over the full size, so
 * pixels outside the rounded corners are cut off.
 */
#include "WindowMask.h"

#include <QPainter>

namespace zelkui {

QBitmap roundedWindowMask(const QSize& size, int radius, bool squareBottomCorners) {
    QBitmap mask(size);
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRect(QPoint(0, 0), size), radius, radius, Qt::AbsoluteSize);
    if (squareBottomCorners && radius > 0) {
        // For a 400×300 mask with radius 7, the squares start at (0, 293) and (393, 293).
        painter.fillRect(0, size.height() - radius, radius, radius, Qt::color1);
        painter.fillRect(size.width() - radius, size.height() - radius, radius, radius, Qt::color1);
    }
    return mask;
}

}  // namespace zelkui
