// CMIStatus: the inhibit dialog. One check box per bill type, "Bill 1" to "Bill 16"; bit k of
// the 16-bit mask belongs to "Bill k+1" and a set bit is a ticked box. Four buttons change all
// boxes at once; "OK" rebuilds the mask from the boxes. There is no "Cancel" button: the close
// box and Escape cancel.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

class QCheckBox;
class QPushButton;

namespace quorlin {

class CMIStatus : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kBills = 16;
    static constexpr int kEnableAllId = 1049;
    static constexpr int kLowerId = 1050;
    static constexpr int kUpperId = 1051;
    static constexpr int kFlipId = 1052;
    static constexpr int kInhibitAllId = 1053;

    explicit CMIStatus(QWidget* parent = nullptr);

    // Control id of the box labelled "Bill k+1".
    static int BoxId(int k);

    void SetMask(std::uint16_t mask);
    std::uint16_t Mask() const { return mask_; }

    QCheckBox* Box(int k) const { return boxes_[static_cast<std::size_t>(k)]; }

    void accept() override;

  private:
    using States = std::array<bool, kBills>;
    States ReadBoxes() const;
    void WriteBoxes(const States& states);
    // Takes the boxes' states from the controls, changes them and writes them back.
    void Change(bool (*rule)(int k, bool ticked));

    std::array<QCheckBox*, kBills> boxes_{};
    std::uint16_t mask_ = 0;
};

// Shows the dialog through the prompter. True and `chosen` set on "OK".
bool AskInhibitMask(QWidget* parent, std::uint16_t current, std::uint16_t& chosen);

}  // namespace quorlin
