#include "ui/pages/page_builder.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>

#include "ui/control_id.h"
#include "ui/pages/dialog_units.h"
#include "ui/pages/indicator_static.h"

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

}  // namespace

std::vector<SBuiltControl> BuildControls(QWidget& page, std::span<const SControlSpec> table) {
    std::vector<SBuiltControl> built;
    built.reserve(table.size());
    for (const SControlSpec& spec : table) {
        QWidget* widget =
            kFactories[static_cast<std::size_t>(spec.kind)](QString::fromUtf8(spec.text), &page);
        if (spec.id != 0) WithControlId(widget, spec.id);
        built.push_back({&spec, widget});
    }
    return built;
}

void PlaceControls(const std::vector<SBuiltControl>& controls, const CDialogUnits& units) {
    for (const SBuiltControl& control : controls)
        control.widget->setGeometry(units.ToPixels(control.spec->rect));
}

}  // namespace quorlin
