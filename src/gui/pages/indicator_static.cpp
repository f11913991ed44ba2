#include "gui/pages/indicator_static.h"

#include <QPainter>

namespace quorlin {

CIndicatorStatic::CIndicatorStatic(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted here; nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CIndicatorStatic::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void CIndicatorStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 0));  // cosmetic: one device pixel at any scale
    painter.setBrush(color_);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace quorlin
