#include "gui/find_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "finder/find_report.h"
#include "link/port_list.h"
#include "qt/finder_driver.h"

namespace quorlin {

CFindDialog::CFindDialog(SFindSettings settings, QWidget* parent)
    : QDialog(parent),
      settings_(std::move(settings)),
      driver_(new CFinderDriver(this)),
      allPorts_(new QCheckBox(QStringLiteral("Every serial port present"))),
      allSpeeds_(new QCheckBox(QStringLiteral("Every line speed (4800, 9600, 19200)"))),
      progress_(new QLabel),
      table_(new QTableWidget),
      advice_(new QLabel),
      findAgain_(new QPushButton(QStringLiteral("&Find Again"))),
      cancel_(new QPushButton(QStringLiteral("Cancel"))) {
    setWindowTitle(QStringLiteral("Find Device"));
    auto* intro = new QLabel(
        QStringLiteral("Polls %1 at %2 baud as configured, then sends the address poll in both "
                       "checksums, with and without encryption, and polls what it brings up. "
                       "Only polls and identification requests are sent.")
            .arg(QString::fromStdString(settings_.port))
            .arg(settings_.baud));
    intro->setWordWrap(true);
    const QStringList header = [] {
        QStringList titles;
        for (const std::string& title : FindTableHeader()) titles << QString::fromStdString(title);
        return titles;
    }();
    table_->setColumnCount(static_cast<int>(header.size()));
    table_->setHorizontalHeaderLabels(header);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    progress_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    advice_->setWordWrap(true);
    advice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    findAgain_->setAutoDefault(false);
    cancel_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(allPorts_);
    buttons->addWidget(allSpeeds_);
    buttons->addStretch();
    buttons->addWidget(findAgain_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(progress_);
    layout->addWidget(table_, 1);
    layout->addWidget(advice_);
    layout->addLayout(buttons);
    resize(880, 360);

    connect(driver_, &CFinderDriver::Progress, this,
            [this](const QString& text, int step, int steps) {
                progress_->setText(QStringLiteral("[%1/%2] %3").arg(step).arg(steps).arg(text));
            });
    connect(driver_, &CFinderDriver::Finished, this, &CFindDialog::OnFinished);
    connect(findAgain_, &QPushButton::clicked, this, &CFindDialog::StartSearch);
    connect(cancel_, &QPushButton::clicked, this, &CFindDialog::OnCancel);
}

CFindDialog::~CFindDialog() {
    // The driver goes with its parent; a search still running would report to a dialog half
    // taken down.
    driver_->disconnect(this);
}

bool CFindDialog::Searching() const {
    return driver_->Running();
}

const SFindReport& CFindDialog::Report() const {
    return driver_->Finder().Report();
}

void CFindDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    // Once the dialog is up, so that its progress shows from the first try.
    QTimer::singleShot(0, this, &CFindDialog::StartSearch);
}

void CFindDialog::StartSearch() {
    if (Searching()) return;
    std::vector<std::string> ports;
    if (allPorts_->isChecked()) {
        for (const CPortInfo& port : ListSerialPorts()) ports.push_back(port.path);
    }
    std::vector<unsigned> bauds;
    if (allSpeeds_->isChecked()) bauds = FindLineSpeeds();
    table_->setRowCount(0);
    advice_->clear();
    progress_->clear();
    findAgain_->setEnabled(false);
    allPorts_->setEnabled(false);
    allSpeeds_->setEnabled(false);
    cancel_->setText(QStringLiteral("Cancel"));
    driver_->Start(MakeFindPlan(settings_, ports, bauds));
}

void CFindDialog::OnFinished() {
    const SFindReport& report = Report();
    table_->setRowCount(static_cast<int>(report.devices.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const std::vector<std::string> cells =
            FindTableRow(report.devices[static_cast<std::size_t>(row)]);
        for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
            table_->setItem(row, column,
                            new QTableWidgetItem(
                                QString::fromStdString(cells[static_cast<std::size_t>(column)])));
        }
    }
    table_->resizeColumnsToContents();
    QStringList notes;
    for (const SLineOutcome& line : report.lines) {
        if (!line.error.empty()) {
            notes << QStringLiteral("%1 at %2 baud: %3")
                         .arg(QString::fromStdString(line.line.port))
                         .arg(line.line.baud)
                         .arg(QString::fromStdString(line.error));
        }
    }
    progress_->setText(report.cancelled         ? QStringLiteral("The search was cancelled.")
                       : report.devices.empty() ? QStringLiteral("Nothing answered.")
                                                : QStringLiteral("The search is over."));
    if (!notes.isEmpty())
        progress_->setText(progress_->text() + QLatin1Char(' ') + notes.join("; "));
    advice_->setText(QStringLiteral("Advice: ") +
                     QString::fromStdString(FindAdvice(report, settings_)));
    findAgain_->setEnabled(true);
    allPorts_->setEnabled(true);
    allSpeeds_->setEnabled(true);
    cancel_->setText(QStringLiteral("Close"));
}

void CFindDialog::OnCancel() {
    if (Searching()) {
        driver_->Cancel();
        return;
    }
    QDialog::reject();
}

void CFindDialog::reject() {
    if (Searching()) driver_->Cancel();
    QDialog::reject();
}

}  // namespace quorlin
