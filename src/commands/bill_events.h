// What a reply to "read buffered bill events" (header 159) tells: which of its five events are
// new since the last good poll, how many went by unread, and each event's line. The
// bill-acceptance run and the bus monitor read these replies with the same functions, so that
// the monitor shows the credits the run logged, in the same words.
#pragma once

#include <cstdint>
#include <string>

#include "link/message.h"

namespace quorlin {

inline constexpr int kBillEventsPerReply = 5;
inline constexpr int kBillTypes = 16;

struct NewBillEvents {
    int fresh = 0;  // the newest `fresh` events of the reply are new (at most five)
    int lost = 0;   // events the device counted beyond the five a reply holds: gone for good
    // The counter went down to a few events, further than a wrap with at most a reply's worth
    // explains: a wrap after `eventsIfWrapped` events (`lost` of them lost), or a device reset
    // followed by `counter` events. Nothing tells them apart: every entry is shown.
    bool wrapOrReset = false;
    int eventsIfWrapped = 0;
};

// Compares the counter of a good poll with the counter of the good poll before it (`last`,
// below 0 when there was none: the first poll only synchronises). A counter of 0 comes only
// after the device's power-up or reset and holds nothing new.
NewBillEvents CountNewBillEvents(int last, int counter);

// What the log says before the new events, with line ends: the events lost, or the two
// readings of a counter that both a wrap and a reset explain; empty when nothing was lost.
std::wstring LostOrInDoubtText(int last, int counter, const NewBillEvents& news);

// One event (result A * 256 + result B) without line end: "Credit = <name>" where `billName`
// names bill type A (empty: its number; the device's text is shown escaped), "Bill type N
// held in escrow", or a status event.
std::wstring BillEventText(int value, const std::wstring& billName);

// "<<< N events lost >>>" without line end.
std::wstring LostEventsText(int lost);

// A bill identifier such as "GB0005A" with the country's scaling factor and decimal places:
// "GB 5.00 (A)".
std::wstring ScaledBillName(const std::wstring& name, std::uint32_t factor, unsigned places);

// The two letters that head a bill identifier, as the country argument of header 156.
long CountryOf(const std::wstring& name);

// The ccTalk "busy" reply: a whole, well-formed message with no data and header 6. A damaged
// frame that merely carries a 6 in the header position is no busy reply.
bool IsBusyReply(const Bytes& reply);

}  // namespace quorlin
