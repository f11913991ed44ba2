// CPage9, "Recycle": enables, empties and pays out the recycler, stops it, and shows its status
// byte, the texts of the eight status bits and its six counters.
#pragma once

#include <QString>
#include <array>

#include "commands/operator_side.h"
#include "gui/pages/page_base.h"

namespace quorlin {

class CPage9 : public CPageBase {
    Q_OBJECT
  public:
    static constexpr int kEnableRecycle = 1010;
    static constexpr int kEnableKey = 1076;
    static constexpr int kStoreRecycle = 1011;
    static constexpr int kRequestTotalCount = 1012;
    static constexpr int kDispenceRecycle = 1013;
    static constexpr int kDispenseCount = 1077;
    static constexpr int kEmergencyStop = 1014;
    static constexpr int kStill = 1055;
    static constexpr int kToBox = 1056;
    static constexpr int kRequestStatus = 1015;
    static constexpr int kStatusByte = 1029;
    static constexpr int kFirstBit = 1057;  // bit k in kFirstBit + k
    // Event, Remain, Paid, Unpaid, stored, store.
    static constexpr std::array<int, 6> kCounters = {1066, 1068, 1069, 1070, 1072, 1073};

    static constexpr int kCountLow = 1;
    static constexpr int kCountHigh = 30;
    static inline const QString kCountRangeMessage =
        QStringLiteral("Please enter an integer between 1 and 30.");

    explicit CPage9(SPageContext context, QWidget* parent = nullptr);

    bool CanLeave() override { return ReadFields(true); }

    // Fields from the controls. False when the dispense count is not 1 to 30; the message is
    // shown when `showRangeMessage`. A number outside the range is kept all the same.
    bool ReadFields(bool showRangeMessage);

    // "Enable Recycle": the one hexadecimal number typed beside it, rewritten as "%02x".
    // Nothing, after the refusal has been shown, when there is not exactly one.
    std::optional<long> EnableKey();

    // What the requests carry.
    int DispenseCount() const { return count_; }
    int StopMode() const { return stopMode_; }
    // The reply to the status request: status byte, then six counters.
    void ShowRecyclerStatus(const RecyclerStatus& status);

  private:
    void WriteFields();

    QString enableKeyText_;
    int count_ = 1;
    int stopMode_ = 1;  // "to BOX"
    QString statusText_;
    std::array<QString, 8> bitTexts_;
    std::array<QString, 6> counterTexts_;
};

}  // namespace quorlin
