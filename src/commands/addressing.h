// Simple poll and the multi-drop addressing commands (headers 250 to 254): rows of the simple
// command table.
#pragma once

#include "commands/simple_commands.h"

namespace quorlin {

using CccTalkH254 = CSimple<EHeader::SimplePoll>;     // (destination)
using CccTalkH251 = CSimple<EHeader::AddressChange>;  // (destination, new address)
using CccTalkH250 = CSimple<EHeader::AddressRandom>;  // () broadcast
using CccTalkH252 = CSimple<EHeader::AddressClash>;   // (destination), answers by address
using CccTalkH253 = CSimple<EHeader::AddressPoll>;    // () broadcast, answers by address

}  // namespace quorlin
