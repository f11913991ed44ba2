// The sheet's pages as a list beside it, in place of its row of tabs: all nine titles stay in
// sight and in reach however narrow the window or large the text (a row of tabs needs the
// width of all nine, or hides some behind scroll buttons). The list and the sheet follow each
// other; a page that refuses to be left keeps its row selected.
#pragma once

#include <QListWidget>

class QTabWidget;

namespace quorlin {

class CPageList : public QListWidget {
    Q_OBJECT
  public:
    // Takes the titles from `sheet` and hides its tab bar.
    explicit CPageList(QTabWidget& sheet, QWidget* parent = nullptr);

    // Room for the widest title and every row, without scrolling.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void changeEvent(QEvent* event) override;
};

}  // namespace quorlin
