#include "gui/comset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "gui/control_id.h"
#include "gui/prompter.h"
#include "link/com_thread.h"
#include "link/port_list.h"
#include "qt/settings.h"

namespace quorlin {
namespace {

const QStringList kBaudEntries = {QStringLiteral("4800"), QStringLiteral("9600"),
                                  QStringLiteral("19200")};

// Ten digits hold every int; longer runs of digits are refused as they are typed.
const QRegularExpression kDigits(QStringLiteral("^[0-9]{0,10}$"));

// A whole number made of digits only, within 0..limit; -1 otherwise (also for an empty text).
long long ParseUnsigned(const QString& text, long long limit) {
    if (text.isEmpty() || text.size() > 10) return -1;
    long long value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= limit ? value : -1;
}

constexpr int kPathRole = Qt::UserRole;

std::string Canonical(const QString& path) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path.toStdString(), ec);
    return ec ? std::string() : resolved.string();
}

}  // namespace

QString PortDescription(const CPortInfo& port) {
    QStringList parts;
    if (!port.Description().empty()) parts << QString::fromStdString(port.Description());
    if (!port.byId.empty()) {
        parts << QStringLiteral("(%1)").arg(
            QString::fromStdString(std::filesystem::path(port.byId).filename().string()));
    }
    if (!port.accessible) parts << QStringLiteral("[no access]");
    return parts.join(QLatin1Char(' '));
}

CByteSpin::CByteSpin(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setAccelerated(false);
}

int CByteSpin::Number() const {
    return static_cast<int>(ParseUnsigned(text(), INT_MAX));
}

void CByteSpin::stepBy(int steps) {
    const int current = std::clamp(Number(), 0, 255);
    lineEdit()->setText(QString::number(std::clamp(current + steps, 0, 255)));
}

QValidator::State CByteSpin::validate(QString& input, int&) const {
    return kDigits.match(input).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
}

QAbstractSpinBox::StepEnabled CByteSpin::stepEnabled() const {
    const int n = Number();
    StepEnabled enabled = StepNone;
    if (n < 255) enabled |= StepUpEnabled;
    if (n < 0 || n > 0) enabled |= StepDownEnabled;
    return enabled;
}

CComSet::CComSet(QWidget* parent, const QList<CPortChoice>& ports)
    : QDialog(parent),
      port_(WithControlId(new QComboBox, kPortId)),
      baud_(WithControlId(new QComboBox, kBaudId)),
      destination_(WithControlId(new CByteSpin, kDestinationId)),
      timeout_(WithControlId(new QLineEdit, kTimeoutId)),
      encrypt_(WithControlId(new QCheckBox(QStringLiteral("Use Encryption Layer")), kEncryptId)),
      echo_(WithControlId(new QCheckBox(QStringLiteral("Interface echoes the host's bytes")),
                          kEchoId)) {
    setWindowTitle(QStringLiteral("Communication Setting"));
    // Any port may be typed in; picking an entry fills in its path.
    port_->setEditable(true);
    port_->setInsertPolicy(QComboBox::NoInsert);
    port_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    port_->setMinimumContentsLength(24);
    for (const CPortChoice& choice : ports) {
        port_->addItem(PortChoiceText(choice), choice.path);
        port_->setItemData(port_->count() - 1, PortChoiceText(choice), Qt::ToolTipRole);
    }
    port_->setMaxVisibleItems(12);
    baud_->setEditable(true);
    baud_->setInsertPolicy(QComboBox::NoInsert);
    baud_->addItems(kBaudEntries);
    timeout_->setValidator(new QRegularExpressionValidator(kDigits, timeout_));

    auto* grid = new QGridLayout(this);
    // Each label's mnemonic takes the focus to its field.
    const auto label = [](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QString::fromLatin1(text));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setBuddy(buddy);
        return l;
    };
    grid->addWidget(label("Communication &Port:", port_), 0, 0);
    grid->addWidget(port_, 0, 1);
    grid->addWidget(label("&Baudrate:", baud_), 1, 0);
    grid->addWidget(baud_, 1, 1);
    grid->addWidget(label("&Destination Address:", destination_), 2, 0);
    grid->addWidget(destination_, 2, 1);
    grid->addWidget(label("Default &TimeOut[ms]:", timeout_), 3, 0);
    grid->addWidget(timeout_, 3, 1);
    grid->addWidget(encrypt_, 4, 1);
    // Off for an interface (some USB adapters, RS-232 converters) that does not return what the
    // host sends: the tool then validates the reply alone.
    grid->addWidget(echo_, 5, 1);
    // The desktop's own order and words for the two buttons.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    WithControlId(buttons->button(QDialogButtonBox::Ok), 1)->setDefault(true);
    WithControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 6, 0, 1, 2);
    SetValues(values_);
}

void CComSet::SetValues(const CComSetValues& values) {
    values_ = values;
    destination_->Edit()->setText(QString::number(values.destination));
    timeout_->setText(QString::number(values.timeout));
    encrypt_->setChecked(values.encrypt == 1);
    echo_->setChecked(values.echo == 1);

    const int portIndex = FindPort(values.port);
    port_->setCurrentIndex(portIndex);
    // A port outside the list stays in the field as it was saved; "OK" keeps it.
    if (portIndex < 0) port_->setEditText(values.port);

    const int baudIndex = FindEntryByPrefix(kBaudEntries, values.baud, 1);
    baud_->setCurrentIndex(baudIndex < 0 ? 0 : baudIndex);
}

int CComSet::FindPort(const QString& port) const {
    // The saved text itself, then the node it names ("COM1" is /dev/ttyS0, "ttyUSB0" is
    // /dev/ttyUSB0), then the node a link leads to (a by-id name).
    const QString node = QString::fromStdString(DevicePathForPort(port.toStdString()));
    for (const QString& wanted : {port, node}) {
        for (int i = 0; i < port_->count(); ++i) {
            if (!wanted.isEmpty() && port_->itemData(i, kPathRole).toString() == wanted) return i;
        }
    }
    const std::string resolved = Canonical(node);
    for (int i = 0; i < port_->count() && !resolved.empty(); ++i) {
        if (Canonical(port_->itemData(i, kPathRole).toString()) == resolved) return i;
    }
    return -1;
}

QString CComSet::ChosenPort() const {
    const QString text = port_->currentText().trimmed();
    for (int i = 0; i < port_->count(); ++i) {
        if (port_->itemText(i) != text) continue;
        // The entry the saved name stands for keeps the name as it was saved ("COM1").
        if (i == FindPort(values_.port)) return values_.port;
        const QString path = port_->itemData(i, kPathRole).toString();
        return path.isEmpty() ? text : path;
    }
    return text;
}

void CComSet::accept() {
    CComSetValues chosen = values_;
    chosen.port = ChosenPort();
    if (DevicePathForPort(chosen.port.toStdString()).empty()) {
        ShowMessage(this, QStringLiteral("Please enter a port name: a path such as "
                                         "/dev/ttyUSB0, a name under /dev such as ttyUSB0 "
                                         "(without \"/\" or \"..\"), or a device server's "
                                         "address such as rfc2217://HOST:PORT or "
                                         "tcp://HOST:PORT."));
        port_->setFocus();
        port_->lineEdit()->selectAll();
        return;
    }
    // What is typed into the baud field counts only when it names an entry; anything else is
    // refused, not dropped without a word.
    const QString typedBaud = baud_->currentText().trimmed();
    const auto offered = std::find_if(kBaudEntries.begin(), kBaudEntries.end(), [&](const QString& e) {
        return e.compare(typedBaud, Qt::CaseInsensitive) == 0;
    });
    if (offered == kBaudEntries.end()) {
        ShowMessage(this, QStringLiteral("The baud rate must be one of %1: ccTalk devices run at "
                                         "these speeds. Pick one from the list.")
                              .arg(kBaudEntries.join(QStringLiteral(", "))));
        baud_->setFocus();
        baud_->lineEdit()->selectAll();
        return;
    }
    chosen.baud = *offered;
    const long long destination = ParseUnsigned(destination_->text(), kDestinationRange.high);
    if (destination < kDestinationRange.low) {
        ShowMessage(this, QStringLiteral("Please enter an integer between %1 and %2.")
                              .arg(kDestinationRange.low)
                              .arg(kDestinationRange.high));
        destination_->setFocus();
        destination_->selectAll();
        return;
    }
    // No reply can come within 0 ms: such a time-out would fail every request.
    const long long timeout = ParseUnsigned(timeout_->text(), kMaxTimeoutMs);
    if (timeout < kMinTimeoutMs) {
        ShowMessage(this, QStringLiteral("Please enter the reply time-out as an unsigned integer "
                                         "of milliseconds between %1 and %2.")
                              .arg(kMinTimeoutMs)
                              .arg(kMaxTimeoutMs));
        timeout_->setFocus();
        timeout_->selectAll();
        return;
    }
    chosen.destination = static_cast<std::uint8_t>(destination);
    chosen.timeout = static_cast<int>(timeout);
    chosen.encrypt = encrypt_->isChecked() ? 1 : 0;
    chosen.echo = echo_->isChecked() ? 1 : 0;
    values_ = chosen;
    QDialog::accept();
}

QList<CPortChoice> PresentPortChoices(const QList<CPortChoice>& extra) {
    std::vector<std::string> extraPaths;
    for (const CPortChoice& choice : extra) extraPaths.push_back(choice.path.toStdString());
    QList<CPortChoice> choices;
    for (const CPortInfo& port : ListSerialPorts(extraPaths)) {
        const QString path = QString::fromStdString(port.path);
        const auto given = std::find_if(extra.begin(), extra.end(),
                                        [&](const CPortChoice& c) { return c.path == path; });
        choices.push_back(
            {path, given != extra.end() ? given->description : PortDescription(port)});
    }
    return choices;
}

QString PortChoiceText(const CPortChoice& choice) {
    if (choice.description.isEmpty()) return choice.path;
    return choice.path + QStringLiteral(" \u2013 ") + choice.description;
}

int FindEntryByPrefix(const QStringList& entries, const QString& text, int start) {
    const int n = static_cast<int>(entries.size());
    for (int step = 0; step < n; ++step) {
        const int i = (start + step) % n;
        if (entries[i].startsWith(text, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

bool EditComSettings(QWidget* parent, CComSetValues& values, const QList<CPortChoice>& extraPorts) {
    CComSet dialog(parent, PresentPortChoices(extraPorts));
    dialog.SetValues(values);
    if (ExecDialog(dialog) != QDialog::Accepted) return false;
    values = dialog.Values();
    return true;
}

}  // namespace quorlin
