#include "gui/pages/dialog_units.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace quorlin {
namespace {

// The average width is taken over the 52 letters rather than from the font's own table
// (QFontMetrics::averageCharWidth): that is how dialog templates are measured, and it follows
// the widths of the letters the controls actually show, whatever the font file declares.
const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font, double minimumAverageWidth) {
    const QFontMetricsF metrics(font);
    averageWidth_ =
        std::max(metrics.horizontalAdvance(kLetters) / static_cast<qreal>(kLetters.size()),
                 minimumAverageWidth);
    height_ = static_cast<int>(std::ceil(metrics.height()));
    if (averageWidth_ <= 0) averageWidth_ = 1;
    if (height_ <= 0) height_ = 1;
}

int CDialogUnits::X(int units) const {
    return static_cast<int>(std::lround(units * averageWidth_ / 4.0));
}

int CDialogUnits::Y(int units) const {
    return static_cast<int>(std::lround(units * height_ / 8.0));
}

QRect CDialogUnits::ToPixels(const SDialogRect& rect) const {
    // Converting both corners, not the size, keeps neighbouring controls from overlapping or
    // drifting apart by a rounded pixel.
    const int left = X(rect.x);
    const int top = Y(rect.y);
    return QRect(left, top, X(rect.x + rect.width) - left, Y(rect.y + rect.height) - top);
}

QSize CDialogUnits::ToPixels(int width, int height) const {
    return QSize(X(width), Y(height));
}

}  // namespace quorlin
