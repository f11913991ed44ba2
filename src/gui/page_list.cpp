#include "gui/page_list.h"

#include <QEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

namespace quorlin {

CPageList::CPageList(QTabWidget& sheet, QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("pageList"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setSpacing(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (int page = 0; page < sheet.count(); ++page) addItem(sheet.tabText(page));
    setCurrentRow(sheet.currentIndex());
    // The hidden tab bar stands in for the sheet when the sheet takes the focus; Tab would
    // stop there and go no further.
    sheet.tabBar()->hide();
    sheet.setFocusPolicy(Qt::NoFocus);
    // The sheet has the last word: a page that refuses to be left is selected again before
    // this list hears of the change, so the row always follows the sheet's own index.
    connect(this, &QListWidget::currentRowChanged, &sheet, [&sheet, this](int row) {
        if (row >= 0) sheet.setCurrentIndex(row);
        const QSignalBlocker quiet(this);
        setCurrentRow(sheet.currentIndex());
    });
    connect(&sheet, &QTabWidget::currentChanged, this, [&sheet, this](int) {
        const QSignalBlocker quiet(this);
        setCurrentRow(sheet.currentIndex());
    });
}

QSize CPageList::sizeHint() const {
    const int frame = 2 * frameWidth();
    int width = 0;
    int height = 0;
    for (int row = 0; row < count(); ++row) {
        const QSize item = sizeHintForIndex(model()->index(row, 0));
        width = std::max(width, item.width() + 2 * spacing());
        height += item.height() + 2 * spacing();
    }
    const int padding = fontMetrics().averageCharWidth() * 2;
    return {width + frame + padding, height + frame};
}

void CPageList::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
}

}  // namespace quorlin
