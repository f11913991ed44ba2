#include "monitor/bill_watch.h"

#include "commands/bill_handling.h"
#include "commands/polls.h"

namespace quorlin {
namespace {

// The first data byte of a request (a bill type), or the two (a country), as the request
// carried them.
int RequestByte(const CccTalkHeader& command, std::size_t at) {
    const Bytes& request = command.GetRequest();
    return 4 + at < request.size() - 1 ? request[4 + at] : 0;
}

}  // namespace

std::wstring CBillWatch::BillName(const Device& device, int type) const {
    if (type < 1 || type > kBillTypes) return {};
    const std::wstring& id = device.ids[static_cast<std::size_t>(type)];
    if (id.empty()) return {};
    const auto scaling = device.scaling.find(CountryOf(id));
    // As the run names them: scaled when the country's factor came with decimal places.
    if (scaling == device.scaling.end() || scaling->second.second == 0) return id;
    return ScaledBillName(id, scaling->second.first, scaling->second.second);
}

std::wstring CBillWatch::Heard(unsigned destination, const CccTalkHeader& command,
                               ReplyResult result) {
    if (result != ReplyOk) return {};
    Device& device = devices_[destination];
    if (const auto* id = dynamic_cast<const CccTalkH157*>(&command)) {
        const int type = RequestByte(command, 0);
        if (type >= 1 && type <= kBillTypes)
            device.ids[static_cast<std::size_t>(type)] = id->BillId();
        return {};
    }
    if (const auto* factor = dynamic_cast<const CccTalkH156*>(&command)) {
        const long country = RequestByte(command, 0) * 256L + RequestByte(command, 1);
        device.scaling[country] = {static_cast<std::uint32_t>(factor->ScalingFactor()),
                                   factor->DecimalPlaces()};
        return {};
    }
    const auto* poll = dynamic_cast<const CccTalkH159*>(&command);
    if (poll == nullptr) return {};
    const int counter = poll->EventCounter();
    std::wstring text = L"Event counter = " + std::to_wstring(counter) + kLineEnd;
    const NewBillEvents news = CountNewBillEvents(device.counter, counter);
    text += LostOrInDoubtText(device.counter, counter, news);
    for (int k = news.fresh - 1; k >= 0; --k) {
        const int value = poll->EventValues()[static_cast<std::size_t>(k)];
        text += BillEventText(value, BillName(device, value >> 8)) + kLineEnd;
    }
    device.counter = counter;
    return text;
}

}  // namespace quorlin
