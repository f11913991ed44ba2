#include "gui/palette_colour.h"

#include <algorithm>
#include <cmath>

namespace quorlin {
namespace {

double Channel(double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
    return 0.2126 * Channel(colour.redF()) + 0.7152 * Channel(colour.greenF()) +
           0.0722 * Channel(colour.blueF());
}

}  // namespace

double ContrastRatio(const QColor& one, const QColor& other) {
    const double a = Luminance(one);
    const double b = Luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor Readable(const QColor& wanted, const QColor& background, double ratio) {
    if (ContrastRatio(wanted, background) >= ratio) return wanted;
    // Towards black on a light background, towards white on a dark one, in small steps of
    // lightness, keeping hue and saturation; black or white reads on anything.
    const bool darken = Luminance(background) > 0.18;
    const QColor hsl = wanted.toHsl();
    for (int step = 1; step <= 20; ++step) {
        const double lightness = darken ? hsl.lightnessF() * (1.0 - step / 20.0)
                                        : hsl.lightnessF() + (1.0 - hsl.lightnessF()) * step / 20.0;
        const QColor tried = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(),
                                              static_cast<float>(lightness));
        if (ContrastRatio(tried, background) >= ratio) return tried.toRgb();
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace quorlin
