#include "gui/run_title.h"

namespace quorlin {

QString RunTitle(EBusyMode mode) {
    switch (mode) {
        case EBusyMode::PollAccept:
            return QStringLiteral("Poll Accept");
        case EBusyMode::PollRepeat:
            return QStringLiteral("Simple Poll - Repeat");
        case EBusyMode::Dispense:
            return QStringLiteral("Dispence Recycle");
        case EBusyMode::Store:
            return QStringLiteral("Store Recycle");
        case EBusyMode::Idle:
            break;
    }
    return {};
}

}  // namespace quorlin
