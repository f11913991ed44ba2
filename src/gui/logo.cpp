#include "gui/logo.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace quorlin {
namespace {

const QColor kNavy(0x1d, 0x35, 0x57);
const QColor kPaper(0xf1, 0xfa, 0xee);
const QColor kAmber(0xf4, 0xa2, 0x61);

// Draws the icon in a 64 x 64 unit square at the painter's origin.
void DrawIcon(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kPaper, 7));
    p.drawEllipse(QPointF(29, 29), 16, 16);
    p.setPen(QPen(kAmber, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(38, 38), QPointF(52, 52));
    p.setPen(Qt::NoPen);
    p.setBrush(kAmber);
    for (int x : {10, 18, 26}) p.drawRect(QRectF(x, 54, 4, 4));
}

}  // namespace

QPixmap PaintIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    DrawIcon(p);
    return pixmap;
}

QIcon QuorlinIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(PaintIcon(size));
    return icon;
}

QPixmap PaintLogo(int height) {
    QFont name;
    name.setBold(true);
    name.setPixelSize(height * 6 / 10);
    const QString text = QStringLiteral("Quorlin");
    const int textWidth = QFontMetrics(name).horizontalAdvance(text);
    QPixmap pixmap(height + height / 4 + textWidth + 2, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, 0, PaintIcon(height));
    p.setFont(name);
    p.setPen(kNavy);
    p.drawText(QRect(height + height / 4, 0, textWidth + 2, height), Qt::AlignVCenter, text);
    return pixmap;
}

}  // namespace quorlin
