#include "gui/comset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <climits>

#include "gui/control_id.h"
#include "gui/prompter.h"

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

// Device nodes named `prefix` + number under `dir`, in number order.
QStringList NumberedNodes(const QString& dir, const QString& prefix) {
    const QRegularExpression pattern(QStringLiteral("^%1([0-9]+)$").arg(prefix));
    std::vector<std::pair<int, QString>> found;
    for (const QString& name :
         QDir(dir).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const auto match = pattern.match(name);
        if (match.hasMatch()) found.emplace_back(match.captured(1).toInt(), name);
    }
    std::sort(found.begin(), found.end());
    QStringList paths;
    for (const auto& entry : found) paths << dir + QLatin1Char('/') + entry.second;
    return paths;
}

// The kernel creates ttyS nodes for every possible legacy UART; only those whose port type is
// known have a chip behind them. Without the attribute (no sysfs) the node is kept.
bool HasUart(const QString& sysRoot, const QString& name) {
    QFile type(sysRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly)) return true;
    return type.readAll().trimmed() != "0";
}

}  // namespace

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

CComSet::CComSet(QWidget* parent, QStringList ports)
    : QDialog(parent),
      port_(WithControlId(new QComboBox, kPortId)),
      baud_(WithControlId(new QComboBox, kBaudId)),
      destination_(WithControlId(new CByteSpin, kDestinationId)),
      timeout_(WithControlId(new QLineEdit, kTimeoutId)),
      encrypt_(WithControlId(new QCheckBox(QStringLiteral("Use Encryption Layer")), kEncryptId)),
      echo_(WithControlId(new QCheckBox(QStringLiteral("Interface echoes the host's bytes")),
                          kEchoId)) {
    setWindowTitle(QStringLiteral("Communication Setting"));
    port_->addItems(ports.isEmpty() ? StandardPortEntries() : ports);
    port_->setMaxVisibleItems(12);
    baud_->setEditable(true);
    baud_->setInsertPolicy(QComboBox::NoInsert);
    baud_->addItems(kBaudEntries);
    timeout_->setValidator(new QRegularExpressionValidator(kDigits, timeout_));

    auto* grid = new QGridLayout(this);
    const auto label = [](const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    grid->addWidget(label("Communication Port:"), 0, 0);
    grid->addWidget(port_, 0, 1);
    grid->addWidget(label("Baudrate:"), 1, 0);
    grid->addWidget(baud_, 1, 1);
    grid->addWidget(label("Destination Address:"), 2, 0);
    grid->addWidget(destination_, 2, 1);
    grid->addWidget(label("Default TimeOut[ms]:"), 3, 0);
    grid->addWidget(timeout_, 3, 1);
    grid->addWidget(encrypt_, 4, 1);
    // Off for an interface (some USB adapters, RS-232 converters) that does not return what the
    // host sends: the tool then validates the reply alone.
    grid->addWidget(echo_, 5, 1);
    auto* ok = WithControlId(new QPushButton(QStringLiteral("OK")), 1);
    auto* cancel = WithControlId(new QPushButton(QStringLiteral("CANCEL")), 2);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(ok, 6, 0);
    grid->addWidget(cancel, 6, 1, Qt::AlignRight);
    SetValues(values_);
}

void CComSet::SetValues(const CComSetValues& values) {
    values_ = values;
    destination_->Edit()->setText(QString::number(values.destination));
    timeout_->setText(QString::number(values.timeout));
    encrypt_->setChecked(values.encrypt == 1);
    echo_->setChecked(values.echo == 1);

    QStringList ports;
    for (int i = 0; i < port_->count(); ++i) ports << port_->itemText(i);
    // An exact match wins over a longer entry that merely begins with the text, so that a
    // saved "/dev/ttyUSB1" never selects "/dev/ttyUSB10".
    int portIndex = -1;
    for (int i = 0; i < ports.size() && portIndex < 0; ++i) {
        if (ports[i].compare(values.port, Qt::CaseInsensitive) == 0) portIndex = i;
    }
    if (portIndex < 0) portIndex = FindEntryByPrefix(ports, values.port);
    port_->setCurrentIndex(portIndex);
    // A port outside the list (a pseudo-terminal, say) is not selectable, yet the operator
    // sees which one is in use; "OK" keeps it unless another entry is picked.
    port_->setPlaceholderText(values.port);

    const int baudIndex = FindEntryByPrefix(kBaudEntries, values.baud, 1);
    baud_->setCurrentIndex(baudIndex < 0 ? 0 : baudIndex);
}

void CComSet::accept() {
    CComSetValues chosen = values_;
    if (port_->currentIndex() >= 0) chosen.port = port_->currentText();
    // What is typed into the baud field counts only when it names an entry.
    for (const QString& entry : kBaudEntries) {
        if (entry.compare(baud_->currentText().trimmed(), Qt::CaseInsensitive) == 0) {
            chosen.baud = entry;
        }
    }
    const long long destination = ParseUnsigned(destination_->text(), 255);
    if (destination < 0) {
        ShowMessage(this, QStringLiteral("Please enter an integer between 0 and 255."));
        destination_->setFocus();
        return;
    }
    const long long timeout = ParseUnsigned(timeout_->text(), INT_MAX);
    if (timeout < 0) {
        ShowMessage(
            this,
            QStringLiteral("Please enter an unsigned integer between 0 and %1.").arg(INT_MAX));
        timeout_->setFocus();
        return;
    }
    chosen.destination = static_cast<std::uint8_t>(destination);
    chosen.timeout = static_cast<int>(timeout);
    chosen.encrypt = encrypt_->isChecked() ? 1 : 0;
    chosen.echo = echo_->isChecked() ? 1 : 0;
    values_ = chosen;
    QDialog::accept();
}

QStringList StandardPortEntries() {
    QStringList entries;
    for (int n = 1; n <= 10; ++n) entries << QStringLiteral("COM%1").arg(n);
    return entries + PresentSerialPorts();
}

QStringList PresentSerialPorts(const QString& devRoot, const QString& sysRoot) {
    QStringList ports;
    for (const QString& path : NumberedNodes(devRoot, QStringLiteral("ttyS"))) {
        if (HasUart(sysRoot, QFileInfo(path).fileName())) ports << path;
    }
    ports += NumberedNodes(devRoot, QStringLiteral("ttyUSB"));
    ports += NumberedNodes(devRoot, QStringLiteral("ttyACM"));
    const QString byId = devRoot + QStringLiteral("/serial/by-id");
    for (const QString& name :
         QDir(byId).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        ports << byId + QLatin1Char('/') + name;
    }
    return ports;
}

int FindEntryByPrefix(const QStringList& entries, const QString& text, int start) {
    const int n = static_cast<int>(entries.size());
    for (int step = 0; step < n; ++step) {
        const int i = (start + step) % n;
        if (entries[i].startsWith(text, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

bool EditComSettings(QWidget* parent, CComSetValues& values) {
    CComSet dialog(parent);
    dialog.SetValues(values);
    if (ExecDialog(dialog) != QDialog::Accepted) return false;
    values = dialog.Values();
    return true;
}

}  // namespace quorlin
