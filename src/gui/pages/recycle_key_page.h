// CPage8, "Recycle Key": the recycle unit number every unit-addressed recycler command uses,
// the key enable/disable choice, the eight bytes fed to the recycler's random number
// generator, and the cipher key the recycler gives back.
//
// The fields are read from the controls only when a button of this page is pressed or the
// page is left, so a number typed into the unit box counts from then on.
#pragma once

#include <QString>

#include "commands/operator_side.h"
#include "gui/pages/page_base.h"

namespace quorlin {

class CPage8 : public CPageBase {
    Q_OBJECT
  public:
    static constexpr int kUnit = 1003;
    static constexpr int kKeyDisable = 1000;
    static constexpr int kKeyEnable = 1001;
    static constexpr int kRequestVariable = 1005;
    static constexpr int kModifyVariable = 1007;
    static constexpr int kPumpRng = 1008;
    static constexpr int kRequestCipherKey = 1009;
    static constexpr int kRandom = 1022;
    static constexpr int kPumpText = 1074;
    static constexpr int kCipherKeyText = 1075;

    static constexpr int kUnitLow = 0;
    static constexpr int kUnitHigh = 16;
    static inline const QString kUnitRangeMessage =
        QStringLiteral("Please enter an integer between 0 and 16.");

    explicit CPage8(SPageContext context, QWidget* parent = nullptr);

    bool CanLeave() override { return ReadFields(true); }

    // Fields from the controls. False when the unit number is not 0 to 16; the message is shown
    // when `showRangeMessage`. A number outside the range is kept all the same.
    bool ReadFields(bool showRangeMessage);

    // What the requests carry (the Recycle page's unit-addressed requests too).
    int RecycleUnit() const { return unit_; }
    int KeySetting() const { return keySetting_; }
    // When "Pump RNG" is pressed: eight drawn bytes when "Random" is ticked, else the eight typed
    // hexadecimal numbers. False, after "Invalid data" has been shown, when they do not parse.
    bool FillPumpRng(EightBytes& bytes);
    // The reply to the cipher key request.
    void ShowCipherKey(const EightBytes& key);

  protected:
    // Besides the busy mode, "Pump RNG" and "Request Cipher Key" stay off while the encryption
    // layer is on: the recycler does not use them then.
    void ApplyBusyMode() override;

  private:
    void WriteFields();

    int unit_ = 0;
    int keySetting_ = 1;  // "Key Enable"
    QString pumpText_;
    bool random_ = false;
    QString cipherText_;
};

}  // namespace quorlin
