// CPage1, "Accept": the bill-acceptance run with its busy lamp, routing, inhibits, operating
// mode, bill ids and the country-coded requests.
#pragma once

#include "gui/pages/page_base.h"

namespace quorlin {

class CIndicatorStatic;

class CPage1 : public CPageBase {
    Q_OBJECT
  public:
    static constexpr int kPollAccept = 1005;
    static constexpr int kAbort = 1007;
    static constexpr int kLamp = 1047;
    static constexpr int kDecodeBillTypes = 1022;
    static constexpr int kVerboseMode = 1023;
    static constexpr int kRandomKeyChange = 1024;

    explicit CPage1(SPageContext context, QWidget* parent = nullptr);

    // Once per poll round of a bill-acceptance run: yellow and black in turn.
    void ToggleBusyLamp();
    CIndicatorStatic* Lamp() const;
    int LampPhase() const { return lampPhase_; }  // 1 yellow, 0 black

    // What the lamp shows in the busy mode the page was told: its tooltip (while tooltips are
    // on) and its name for screen readers.
    QString LampText() const;

  protected:
    void ApplyBusyMode() override;
    void ApplyOwnToolTips() override;

  private:
    void PaintLamp();

    int lampPhase_ = 1;
};

}  // namespace quorlin
