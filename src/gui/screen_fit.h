// Windows open inside the part of the screen that is free for them (panels aside), their frame
// included: on a small screen, or at twice the scale (QT_SCALE_FACTOR=2 on 1920x1080 leaves
// 960x540), the status bar must not end below the screen's edge.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace quorlin {

// The title bar and borders a window manager adds, before it has said how large they are.
inline constexpr QSize kFrameAllowance{16, 48};

// Where a window that asks for `wanted` and needs at least `minimum` goes in `available`: as
// large as it asks, but no larger than the room left for it once its frame is counted, and in
// the middle of that room.
QRect FittedGeometry(const QSize& wanted, const QSize& minimum, const QRect& available);

// Sizes and places a top-level window so, on the screen it is on.
void FitToScreen(QWidget& window);

// For a dialog, which the toolkit centres over its parent: its size only.
void BoundToScreen(QWidget& dialog);

}  // namespace quorlin
