#include "platform/ApplicationIcon.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPixmap>

namespace estampor::platform {

namespace {

// The icon drawn here: a small printer over a screen.
QIcon DrawnIcon() {
    QIcon icon;
    for (int side : {16, 22, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, false);
        const qreal u = side / 16.0;
        // A screen: dark frame, yellow picture.
        painter.setPen(QPen(QColor(40, 40, 40), u));
        painter.setBrush(QColor(255, 220, 0));
        painter.drawRect(QRectF(1 * u, 1 * u, 12 * u, 8 * u));
        // A printer in front of it: grey body, white sheet.
        painter.setBrush(QColor(150, 150, 160));
        painter.drawRect(QRectF(4 * u, 8 * u, 11 * u, 5 * u));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(6 * u, 12 * u, 7 * u, 3 * u));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 0, 0));
        painter.drawRect(QRectF(13 * u, 9 * u, 1 * u, 1 * u));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

const char* const kApplicationId = ESTAMPOR_APP_ID;

QIcon ApplicationIcon() {
    return QIcon::fromTheme(QString::fromLatin1(kApplicationId), DrawnIcon());
}

} // namespace estampor::platform
