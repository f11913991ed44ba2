#include "gui/pages/page_builder.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <array>

#include "gui/control_id.h"
#include "gui/pages/dialog_units.h"
#include "gui/pages/indicator_static.h"

namespace quorlin {
namespace {

using Factory = QWidget* (*)(const QString& text, QWidget* parent);

QWidget* MakeButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // A page is not a dialog: no button of it is a default button that Enter could press.
    button->setAutoDefault(false);
    return button;
}

QWidget* MakeEdit(const QString& text, QWidget* parent) {
    return new QLineEdit(text, parent);
}

QWidget* MakeReadOnlyEdit(const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setReadOnly(true);
    return edit;
}

QWidget* MakeMultiLineEdit(const QString& text, QWidget* parent) {
    auto* edit = new QPlainTextEdit(text, parent);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setTabChangesFocus(true);
    return edit;
}

QWidget* MakeFrame(const QString&, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// Indexed by ControlKind.
constexpr std::array<Factory, 10> kFactories = {
    &MakeButton,
    [](const QString& text, QWidget* parent) -> QWidget* { return new QCheckBox(text, parent); },
    [](const QString& text, QWidget* parent) -> QWidget* { return new QRadioButton(text, parent); },
    &MakeEdit,
    &MakeReadOnlyEdit,
    &MakeMultiLineEdit,
    [](const QString& text, QWidget* parent) -> QWidget* { return new QLabel(text, parent); },
    &MakeFrame,
    [](const QString& text, QWidget* parent) -> QWidget* { return new QGroupBox(text, parent); },
    [](const QString&, QWidget* parent) -> QWidget* { return new CIndicatorStatic(parent); },
};
static_assert(kFactories.size() == static_cast<std::size_t>(ControlKind::Lamp) + 1);

// Pixels a control needs to show its whole text: the text plus what the style draws beside it.
int TextNeed(const QWidget& widget) {
    const QStyle* style = widget.style();
    const QFontMetrics metrics = widget.fontMetrics();
    if (auto* button = qobject_cast<const QPushButton*>(&widget)) {
        return metrics.horizontalAdvance(button->text()) +
               2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &widget) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &widget);
    }
    if (auto* box = qobject_cast<const QCheckBox*>(&widget)) {
        return metrics.horizontalAdvance(box->text()) +
               style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &widget) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &widget) + 2;
    }
    if (auto* radio = qobject_cast<const QRadioButton*>(&widget)) {
        return metrics.horizontalAdvance(radio->text()) +
               style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &widget) +
               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &widget) + 2;
    }
    if (auto* label = qobject_cast<const QLabel*>(&widget))
        return metrics.horizontalAdvance(label->text()) + 1;
    return 0;
}

}  // namespace

std::vector<SBuiltControl> BuildControls(QWidget& page, std::span<const SControlSpec> table) {
    std::vector<SBuiltControl> built;
    built.reserve(table.size());
    for (const SControlSpec& row : table) {
        QWidget* widget =
            kFactories[static_cast<std::size_t>(row.kind)](QString::fromUtf8(row.text), &page);
        if (row.id != 0) WithControlId(widget, row.id);
        built.push_back({&row, widget});
    }
    return built;
}

double TextFittingWidth(const std::vector<SBuiltControl>& controls) {
    double width = 0;
    for (const SBuiltControl& control : controls) {
        if (control.row->rect.width <= 0) continue;
        width = std::max(width, TextNeed(*control.widget) * 4.0 / control.row->rect.width);
    }
    return width;
}

std::vector<QWidget*> OrderByPlace(const std::vector<SBuiltControl>& controls) {
    constexpr int kSameRow = 7;  // dialog units: half a button's height
    std::vector<const SBuiltControl*> focusable;
    for (const SBuiltControl& control : controls) {
        if (control.widget->focusPolicy() & Qt::TabFocus) focusable.push_back(&control);
    }
    const auto middle = [](const SBuiltControl* c) {
        return 2 * c->row->rect.y + c->row->rect.height;
    };
    std::stable_sort(
        focusable.begin(), focusable.end(),
        [&](const SBuiltControl* a, const SBuiltControl* b) { return middle(a) < middle(b); });
    std::vector<QWidget*> order;
    for (std::size_t first = 0; first < focusable.size();) {
        std::size_t end = first + 1;
        while (end < focusable.size() &&
               middle(focusable[end]) - middle(focusable[first]) <= 2 * kSameRow)
            ++end;
        std::stable_sort(focusable.begin() + static_cast<std::ptrdiff_t>(first),
                         focusable.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const SBuiltControl* a, const SBuiltControl* b) {
                             return a->row->rect.x < b->row->rect.x;
                         });
        for (std::size_t i = first; i < end; ++i) order.push_back(focusable[i]->widget);
        first = end;
    }
    return order;
}

void PlaceControls(const std::vector<SBuiltControl>& controls, const CDialogUnits& units) {
    for (const SBuiltControl& control : controls)
        control.widget->setGeometry(units.ToPixels(control.row->rect));
}

}  // namespace quorlin
