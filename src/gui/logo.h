// The tool's icon and logo, painted in code so that the window, the About box and the tests
// need no image files. The icon is the same drawing as the installed app/quorlin.svg.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace quorlin {

QPixmap PaintIcon(int size);
QIcon QuorlinIcon();

// The logo (or the icon alone) drawn as it is shown, at the screen's own resolution: it stays
// sharp at any scale, where a picture painted beforehand would be enlarged and blurred.
class CLogoView : public QWidget {
    Q_OBJECT
  public:
    CLogoView(int height, bool withName, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The colour the name is drawn in, on the palette in use.
    QColor NameColour() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int height_;
    bool withName_;
};

}  // namespace quorlin
