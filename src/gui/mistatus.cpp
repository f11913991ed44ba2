#include "gui/mistatus.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "gui/control_id.h"
#include "gui/prompter.h"

namespace quorlin {
namespace {

struct ButtonRule {
    int id;
    const char* text;
    bool (*rule)(int k, bool ticked);
};

// "Lower" and "Upper" are the two halves of the bill table: bills 1 to 8 and 9 to 16.
constexpr ButtonRule kButtons[] = {
    {CMIStatus::kEnableAllId, "Enable All", [](int, bool) { return true; }},
    {CMIStatus::kLowerId, "Lower", [](int k, bool) { return k < 8; }},
    {CMIStatus::kUpperId, "Upper", [](int k, bool) { return k >= 8; }},
    {CMIStatus::kFlipId, "Flip", [](int, bool ticked) { return !ticked; }},
    {CMIStatus::kInhibitAllId, "Inhibit All", [](int, bool) { return false; }},
};

}  // namespace

int CMIStatus::BoxId(int k) {
    return k < 3 ? 1022 + k : 1032 + (k - 3);
}

CMIStatus::CMIStatus(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Bill Inhibits"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* grid = new QGridLayout(this);
    for (int k = 0; k < kBills; ++k) {
        auto* box = WithControlId(new QCheckBox(QStringLiteral("Bill %1").arg(k + 1)), BoxId(k));
        boxes_[static_cast<std::size_t>(k)] = box;
        grid->addWidget(box, k % 8, k / 8);
    }
    // Button column beside the boxes: "Enable All", then "Lower" and "Upper" side by side,
    // "Flip", "Inhibit All", and "OK" and "Cancel" at the bottom. Every button keeps one size, the widest
    // text's, however the dialog is stretched; the single ones stand centred over the pair.
    std::vector<QPushButton*> buttons;
    auto place = [&](QPushButton* button, int row, int column, int span) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        grid->addWidget(button, row, column, 1, span,
                        span > 1 ? Qt::AlignHCenter : Qt::Alignment());
        buttons.push_back(button);
    };
    auto command = [&](const ButtonRule& b, int row, int column, int span) {
        auto* button = WithControlId(new QPushButton(QString::fromLatin1(b.text)), b.id);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, rule = b.rule] { Change(rule); });
        place(button, row, column, span);
    };
    command(kButtons[0], 0, 2, 2);
    command(kButtons[1], 1, 2, 1);
    command(kButtons[2], 1, 3, 1);
    command(kButtons[3], 2, 2, 2);
    command(kButtons[4], 3, 2, 2);
    // What a tick means, and how the log's "Inhibits =" line (bill 16 first) reads.
    auto* meaning = new QLabel(QStringLiteral(
        "Ticked: the bill is accepted (its bit is 1).\nThe log's \"Inhibits =\" line reads\n"
        "Bill 16 ... Bill 9, Bill 8 ... Bill 1."));
    meaning->setObjectName(QStringLiteral("inhibitMeaning"));
    grid->addWidget(meaning, 4, 2, 3, 2, Qt::AlignLeft | Qt::AlignTop);
    auto* answer = new QDialogButtonBox;
    auto* ok = WithControlId(answer->addButton(QDialogButtonBox::Ok), 1);
    auto* cancel = WithControlId(answer->addButton(QDialogButtonBox::Cancel), 2);
    ok->setDefault(true);
    connect(answer, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(answer, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(answer, 7, 2, 1, 2);
    buttons.push_back(ok);
    buttons.push_back(cancel);
    int width = 0;
    for (QPushButton* button : buttons) width = std::max(width, button->sizeHint().width());
    for (QPushButton* button : buttons) button->setFixedWidth(width);
    grid->setColumnMinimumWidth(1, 80);
}

void CMIStatus::SetMask(std::uint16_t mask) {
    mask_ = mask;
    States states{};
    for (int k = 0; k < kBills; ++k) states[static_cast<std::size_t>(k)] = ((mask >> k) & 1) != 0;
    WriteBoxes(states);
}

CMIStatus::States CMIStatus::ReadBoxes() const {
    States states{};
    for (int k = 0; k < kBills; ++k) states[static_cast<std::size_t>(k)] = Box(k)->isChecked();
    return states;
}

void CMIStatus::WriteBoxes(const States& states) {
    for (int k = 0; k < kBills; ++k) Box(k)->setChecked(states[static_cast<std::size_t>(k)]);
}

void CMIStatus::Change(bool (*rule)(int k, bool ticked)) {
    States states = ReadBoxes();
    for (int k = 0; k < kBills; ++k) {
        auto& ticked = states[static_cast<std::size_t>(k)];
        ticked = rule(k, ticked);
    }
    WriteBoxes(states);
}

void CMIStatus::accept() {
    const States states = ReadBoxes();
    std::uint16_t mask = 0;
    for (int k = 0; k < kBills; ++k) {
        if (states[static_cast<std::size_t>(k)])
            mask = static_cast<std::uint16_t>(mask | (1u << k));
    }
    mask_ = mask;
    QDialog::accept();
}

bool AskInhibitMask(QWidget* parent, std::uint16_t current, std::uint16_t& chosen) {
    CMIStatus dialog(parent);
    dialog.SetMask(current);
    if (ExecDialog(dialog) != QDialog::Accepted) return false;
    chosen = dialog.Mask();
    return true;
}

}  // namespace quorlin
