#include "gui/screen_fit.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quorlin {
namespace {

QRect Available(const QWidget& window) {
    const QScreen* screen = window.screen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

}  // namespace

QRect FittedGeometry(const QSize& wanted, const QSize& minimum, const QRect& available) {
    const QSize room = available.size() - kFrameAllowance;
    const QSize size = wanted.boundedTo(room).expandedTo(minimum);
    const int x = available.x() + std::max(0, (available.width() - size.width()) / 2);
    const int y = available.y() + kFrameAllowance.height() - kFrameAllowance.width() / 2 +
                  std::max(0, (room.height() - size.height()) / 2);
    return {QPoint(x, y), size};
}

void FitToScreen(QWidget& window) {
    const QRect available = Available(window);
    if (available.isEmpty()) return;
    window.setGeometry(FittedGeometry(window.sizeHint(), window.minimumSizeHint(), available));
}

void BoundToScreen(QWidget& dialog) {
    const QRect available = Available(dialog);
    if (available.isEmpty()) return;
    const QSize room = available.size() - kFrameAllowance;
    const QSize now = dialog.size().isValid() && dialog.testAttribute(Qt::WA_Resized)
                          ? dialog.size()
                          : dialog.sizeHint();
    if (now.width() > room.width() || now.height() > room.height())
        dialog.resize(now.boundedTo(room).expandedTo(dialog.minimumSizeHint()));
}

}  // namespace quorlin
