#include "gui/logo.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include "gui/palette_colour.h"

namespace quorlin {
namespace {

const QColor kNavy(0x1d, 0x35, 0x57);
const QColor kPaper(0xf1, 0xfa, 0xee);
const QColor kAmber(0xf4, 0xa2, 0x61);
const QString kName = QStringLiteral("Quorlin");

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

QFont NameFont(int height) {
    QFont name;
    name.setBold(true);
    name.setPixelSize(height * 6 / 10);
    return name;
}

int LogoWidth(int height, bool withName) {
    if (!withName) return height;
    return height + height / 4 + QFontMetrics(NameFont(height)).horizontalAdvance(kName) + 2;
}

// The icon `height` units high at the painter's origin, then the name beside it in `ink`.
void DrawLogo(QPainter& p, int height, bool withName, const QColor& ink = kNavy) {
    p.setRenderHint(QPainter::Antialiasing);
    p.save();
    p.scale(height / 64.0, height / 64.0);
    DrawIcon(p);
    p.restore();
    if (!withName) return;
    p.setFont(NameFont(height));
    p.setPen(ink);
    p.drawText(QRect(height + height / 4, 0, LogoWidth(height, true) - height - height / 4, height),
               Qt::AlignVCenter, kName);
}

}  // namespace

QPixmap PaintIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    DrawLogo(p, size, false);
    return pixmap;
}

QIcon QuorlinIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(PaintIcon(size));
    return icon;
}

CLogoView::CLogoView(int height, bool withName, QWidget* parent)
    : QWidget(parent), height_(height), withName_(withName) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CLogoView::sizeHint() const {
    return {LogoWidth(height_, withName_), height_};
}

// The icon has a background of its own; the name stands on the window's and takes the navy
// only where it reads.
QColor CLogoView::NameColour() const {
    return Readable(kNavy, palette().color(QPalette::Window));
}

void CLogoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawLogo(p, height_, withName_, NameColour());
}

}  // namespace quorlin
