// "quorlin-cli --list-ports": the serial ports of this machine, one a line, as four columns
// separated by tabs: the device node, its /dev/serial/by-id name, the adapter's vendor and model,
// and "access" or "no access" for whether this user may read and write it. A column that is not
// known holds "-".
#pragma once

#include <string>
#include <vector>

#include "link/port_list.h"

namespace quorlin {

std::string PortListText(const std::vector<CPortInfo>& ports);

}  // namespace quorlin
