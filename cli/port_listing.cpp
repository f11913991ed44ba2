#include "port_listing.h"

namespace quorlin {
namespace {

std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

}  // namespace

std::string PortListText(const std::vector<CPortInfo>& ports) {
    std::string out;
    for (const CPortInfo& port : ports) {
        out += port.path + "\t" + OrDash(port.byId) + "\t" + OrDash(port.Description()) + "\t" +
               (port.accessible ? "access" : "no access") + "\n";
    }
    return out;
}

}  // namespace quorlin
