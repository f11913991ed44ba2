#include "gui/pages/page_base.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <memory>

#include "transaction/operator_input.h"

namespace quorlin {
namespace {

// Tooltip texts are cut as the toolkit's tooltip buffer would cut them.
constexpr int kToolTipLength = 79;

bool IsEnterKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

CPageBase::CPageBase(SPageContext context, std::span<const SControlSpec> table, int width,
                     int height, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      controls_(BuildControls(*this, table)),
      focusOrder_(OrderByPlace(controls_)),
      units_(font()),
      width_(width),
      height_(height) {
    installEventFilter(this);
    for (const SBuiltControl& control : controls_) {
        control.widget->installEventFilter(this);
        if (control.row->code == kNoCommand) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(control.widget)) {
            const SControlSpec* row = control.row;
            connect(button, &QAbstractButton::clicked, this, [this, row] { OnCommand(*row); });
        }
    }
    for (std::size_t i = 1; i < focusOrder_.size(); ++i)
        setTabOrder(focusOrder_[i - 1], focusOrder_[i]);
    LayOut();
}

void CPageBase::RefuseField(int id) {
    refusedField_ = Control<QWidget>(id);
    FocusRefusedField();
}

void CPageBase::FocusRefusedField() {
    if (refusedField_ == nullptr) return;
    refusedField_->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(refusedField_)) edit->selectAll();
}

void CPageBase::Initialise(const QString& title) {
    title_ = title;
    SetToolTipsOn(toolTipsOn_);
    ApplyBusyMode();
}

void CPageBase::SetBusyMode(EBusyMode mode) {
    busyMode_ = mode;
    ApplyBusyMode();
}

void CPageBase::ApplyBusyMode() {
    for (const SBuiltControl& control : controls_) {
        if (control.row->liveModes == kAnyMode) continue;
        control.widget->setEnabled((control.row->liveModes & InModes(busyMode_)) != 0);
    }
}

QAbstractButton* CPageBase::ButtonFor(int code, EBusyMode mode) const {
    for (const SBuiltControl& control : controls_) {
        auto* button = qobject_cast<QAbstractButton*>(control.widget);
        if (button != nullptr && control.row->code == code &&
            (control.row->liveModes & InModes(mode)) != 0)
            return button;
    }
    return nullptr;
}

QString HeaderToolTip(int code) {
    return QStringLiteral("Header %1").arg(code);
}

QString ToolTipOf(const SControlSpec& row) {
    if (row.tooltip == kTipHeaderOfCode) return HeaderToolTip(row.code);
    return QString::fromUtf8(row.tooltip).left(kToolTipLength);
}

void CPageBase::SetToolTipsOn(bool on) {
    toolTipsOn_ = on;
    for (const SBuiltControl& control : controls_) {
        if (control.row->tooltip == nullptr) continue;
        control.widget->setToolTip(on ? ToolTipOf(*control.row) : QString());
    }
    ApplyOwnToolTips();
}

QString CPageBase::ControlText(int id) const {
    const QWidget* widget = Control<QWidget>(id);
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return edit->toPlainText();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    return {};
}

void CPageBase::SetControlText(int id, const QString& text) {
    QWidget* widget = Control<QWidget>(id);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(text);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        box->setPlainText(text);
    }
}

void CPageBase::Post(SCommandRequest request) {
    if (context_.post) context_.post(std::move(request));
}

void CPageBase::OnCommand(const SControlSpec& row) {
    SCommandRequest request{.code = row.code, .argument = row.argument};
    if (row.rule != nullptr && !row.rule(*this, request)) return;
    Post(std::move(request));
}

QSize CPageBase::sizeHint() const {
    return units_.ToPixels(width_, height_);
}

bool CPageBase::eventFilter(QObject* watched, QEvent* event) {
    // Enter never presses a button nor reaches the window around the sheet.
    if (IsEnterKey(event)) return true;
    return QWidget::eventFilter(watched, event);
}

void CPageBase::changeEvent(QEvent* event) {
    // The layout follows the font: dialog units are measured in it.
    if (event->type() == QEvent::FontChange) {
        LayOut();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void CPageBase::LayOut() {
    units_ = CDialogUnits(font(), TextFittingWidth(controls_));
    PlaceControls(controls_, units_);
}

void KeepPageOnFailedLeave(QTabWidget& sheet) {
    struct SState {
        QPointer<QWidget> current;
        bool restoring = false;
    };
    auto state = std::make_shared<SState>();
    state->current = sheet.currentWidget();
    QObject::connect(&sheet, &QTabWidget::currentChanged, &sheet, [&sheet, state](int) {
        if (state->restoring) return;
        QWidget* now = sheet.currentWidget();
        auto* left = qobject_cast<CPageBase*>(state->current.data());
        if (left != nullptr && left != now && sheet.indexOf(left) >= 0 && !left->CanLeave()) {
            state->restoring = true;
            sheet.setCurrentWidget(left);
            state->restoring = false;
            left->FocusRefusedField();
            return;
        }
        state->current = now;
    });
}

bool SetArgument(SCommandRequest& request, std::optional<long> argument) {
    if (argument) request.argument = *argument;
    return argument.has_value();
}

bool ReadRangedField(const QString& text, int low, int high, int& field) {
    const std::optional<long> value = ReadWholeInt(text.trimmed().toStdWString());
    if (!value) return false;
    field = static_cast<int>(*value);
    return *value >= low && *value <= high;
}

}  // namespace quorlin
