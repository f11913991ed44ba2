// CIndicatorStatic: the busy lamp of the Accept page. A plain rectangle filled with its colour
// and outlined by a one-pixel black frame; the page sets the colour (yellow and black in turn
// while a bill-acceptance run polls).
#pragma once

#include <QColor>
#include <QWidget>

namespace quorlin {

class CIndicatorStatic : public QWidget {
    Q_OBJECT
  public:
    explicit CIndicatorStatic(QWidget* parent = nullptr);

    void SetColor(const QColor& color);
    QColor Color() const { return color_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_ = Qt::black;
};

}  // namespace quorlin
