/*
 * Paints a handset picture at six square sizes into one QIcon and hands out two colourings of it.
 * Each size is drawn on a 32-unit grid scaled down to the pixmap. GreenPhoneIcon and RedPhoneIcon
 * each build their icon on first call and return copies of it after that, so the tests can tell
 * the two apart by cacheKey.
 */
#include "client/shell/phoneicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace shell {

namespace {

// A mobile handset with a lit screen, drawn at the tray's sizes.
QIcon phone(const QColor& body) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the 32-unit grid onto the pixmap: at size 16 the factor is 0.5, so the body
        // rectangle spanning 8..24 by 2..30 lands on 4..12 by 1..15.
        p.scale(size / 32.0, size / 32.0);
        p.setPen(QPen(body.darker(160), 1.5));
        p.setBrush(body);
        p.drawRoundedRect(QRectF(8, 2, 16, 28), 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(235, 245, 255));
        p.drawRoundedRect(QRectF(11, 6, 10, 13), 1.5, 1.5);
        p.setBrush(body.darker(170));
        // Two rows of three key dots, with centres at x 12.5, 16 and 19.5 and at y 22.5 and 26.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawEllipse(QPointF(12.5 + col * 3.5, 22.5 + row * 3.5), 1.2, 1.2);
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace

QIcon GreenPhoneIcon() {
    static const QIcon icon = phone(QColor(40, 160, 60));
    return icon;
}

QIcon RedPhoneIcon() {
    static const QIcon icon = phone(QColor(200, 40, 40));
    return icon;
}

}  // namespace shell
