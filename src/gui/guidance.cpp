#include "gui/guidance.h"

namespace quorlin {

QString SilenceGuidance(const Bytes& echo, const Bytes& reply, bool encrypted, const QString& port,
                        int destination) {
    if (echo.empty()) {
        return QStringLiteral(
                   "Guidance: nothing comes back from %1, not even the echo of the requests: the "
                   "bus is on another port, or the interface does not return the host's bytes "
                   "(then untick \"Interface echoes the host's bytes\" in Device > Setup...). "
                   "Device > Find Device... looks for the device.")
            .arg(port);
    }
    if (!reply.empty() && encrypted && !HasValidLengthAndCrc(reply)) {
        return QStringLiteral(
            "Guidance: replies come back but fail their checksum: with encryption on, the device "
            "is likely on another code. Type its code on the Encryption page and press \"Enter  "
            "encryption code\" (a \"[Code]\" line of an earlier session gives it), or use Device > "
            "Find Device...");
    }
    return QStringLiteral(
               "Guidance: the requests go out but no device answers at address %1: check the "
               "destination address (Device > Setup...; after an address change it is the new "
               "one), the device's power and its wiring. Device > Find Device... tries the usual "
               "addresses and settings.")
        .arg(destination & 0xFF);
}

}  // namespace quorlin
