// Dialog units, as dialog templates measure them: x in quarters of the font's average
// character width, y in eighths of its height. Converting through the font the page actually
// uses keeps the designed proportions at any font size and on any screen density.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include "gui/pages/control_table.h"

namespace quorlin {

class CDialogUnits {
  public:
    // `minimumAverageWidth`: a floor for the average character width, in pixels, so that a
    // font whose letters run wider than its average can still fit the texts (see
    // TextFittingWidth).
    explicit CDialogUnits(const QFont& font, double minimumAverageWidth = 0);

    QRect ToPixels(const SDialogRect& rect) const;
    QSize ToPixels(int width, int height) const;

    double AverageCharWidth() const { return averageWidth_; }
    int CharHeight() const { return height_; }

  private:
    int X(int units) const;
    int Y(int units) const;

    double averageWidth_;
    int height_;
};

}  // namespace quorlin
