// Colours that read on the palette in use, light or dark. A colour with a meaning of its own
// (the dissector's green destination, blue header, ...) keeps its hue and only gets lighter or
// darker until it stands out from the background as much as body text must.
#pragma once

#include <QColor>

namespace quorlin {

// The contrast ratio of two colours (1 to 21), from their relative luminance.
double ContrastRatio(const QColor& one, const QColor& other);

// `wanted` as it is when it reads on `background` (a contrast of at least `ratio`), else the
// same hue made darker on a light background or lighter on a dark one.
QColor Readable(const QColor& wanted, const QColor& background, double ratio = 4.5);

}  // namespace quorlin
