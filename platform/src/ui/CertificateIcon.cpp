/*
 * Paints the certificate picture on a transparent square pixmap, drawing in 32 units scaled to the
 * requested size. It draws a sheet with a blue title band and grey text lines, then a gold seal
 * with red ribbons. When problem is set, it adds a red circle with a white cross at the lower
 * left.
 */
#include "ui/CertificateIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace plat::ui {

QPixmap CertificateIcon::pixmap(int size, bool problem) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // For example, size 40 scales by 1.25, so the 32-unit drawing fills 40 pixels.
    p.scale(size / 32.0, size / 32.0);

    // The sheet with a title band and text lines.
    p.setPen(QPen(QColor(0x6b, 0x7b, 0x8c), 1));
    p.setBrush(QColor(0xfd, 0xfb, 0xf2));
    // Half-unit offsets centre the one-unit pen on pixel rows, which keeps the outline sharp at 32
    // pixels.
    p.drawRect(QRectF(2.5, 5.5, 27, 20));
    p.fillRect(QRectF(3, 6, 26, 4), QColor(0x3a, 0x6e, 0xa5));
    p.setPen(QPen(QColor(0x9a, 0xa5, 0xb1), 1));
    // The lines at 13.5 and 16.5 run to x 24; the last one, at 19.5, stops at 17 for a short final
    // line.
    for (double y : {13.5, 16.5, 19.5}) p.drawLine(QPointF(6, y), QPointF(y < 19 ? 24 : 17, y));

    // The seal with its ribbons.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xb7, 0x2a, 0x2a));
    QPainterPath ribbons;
    ribbons.moveTo(21, 24);
    ribbons.lineTo(19.5, 30.5);
    ribbons.lineTo(22, 29);
    ribbons.lineTo(23.5, 25);
    ribbons.moveTo(25, 25);
    ribbons.lineTo(26.5, 29);
    ribbons.lineTo(29, 30.5);
    ribbons.lineTo(27, 24);
    p.drawPath(ribbons);
    p.setBrush(QColor(0xe0, 0xa8, 0x24));
    p.drawEllipse(QPointF(24, 22), 4.5, 4.5);
    p.setBrush(QColor(0xc9, 0x8a, 0x10));
    p.drawEllipse(QPointF(24, 22), 2.5, 2.5);

    if (problem) {
        p.setBrush(QColor(0xd3, 0x2f, 0x2f));
        p.setPen(QPen(Qt::white, 1));
        p.drawEllipse(QPointF(7, 24), 6, 6);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.5, 21.5), QPointF(9.5, 26.5));
        p.drawLine(QPointF(9.5, 21.5), QPointF(4.5, 26.5));
    }
    return pixmap;
}

}  // namespace plat::ui
