// A front nobody watches: every display is dropped and no question is ever answered. For code
// that runs command objects or the engine without an operator (the bus monitor's readings of
// what it hears, the benches). The settings are plain fields; a user overrides what it counts.
#pragma once

#include <string>

#include "transaction/engine_host.h"

namespace quorlin {

class CQuietFront : public CEngineFront {
  public:
    void AppendLog(const std::wstring&) override {}
    LogForm GetLogForm() override { return LogForm::Translate; }
    int Destination() override { return destination; }
    int ComTimeout() override { return comTimeout; }
    bool Encrypt() override { return encrypt; }

    void TellPagesBusyMode(EBusyMode) override {}
    void TellRecycleKeyPage(EBusyMode) override {}
    void SetMenusEnabled(bool) override {}
    void ShowEncryptionCode(int) override {}
    void ToggleBusyLamp() override {}
    void AskOperator(const SOperatorQuestion&) override {}

    void ShowCipherKey(const EightBytes&) override {}
    void ShowRecyclerStatus(const RecyclerStatus&) override {}

    int destination = 40;
    int comTimeout = 1000;
    bool encrypt = false;
};

}  // namespace quorlin
