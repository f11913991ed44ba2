// The command codes that are more than "send this ccTalk header": the local actions, which send
// nothing, the runs and the composites. Every other code is the number of the header it sends.
#pragma once

namespace quorlin {

// Local actions.
inline constexpr int kCodeEmergencyStop = 30;  // stop flag of the front command, with a stop mode
inline constexpr int kCodeAbort = 259;         // stop flag of the front command
inline constexpr int kCodeEnterCode = 260;     // the argument becomes the active encryption code

// Runs and composites.
inline constexpr int kCodeDispense = 28;         // dispense sequence (busy mode Dispense)
inline constexpr int kCodeStore = 31;            // store sequence (busy mode Store)
inline constexpr int kCodeModifyInhibits = 231;  // read the mask, ask the operator, write it
inline constexpr int kCodePollAccept = 256;      // bill-acceptance run (busy mode PollAccept)
inline constexpr int kCodePollRepeat = 257;      // repeated simple poll (busy mode PollRepeat)
inline constexpr int kCodeEnableAll = 258;       // every bill type on, then master inhibit off
inline constexpr int kCodeFreeCommand = 261;     // the Free Command page's text

}  // namespace quorlin
