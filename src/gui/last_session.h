// The code the window's previous session ended on. The code is not saved between runs (each
// run starts on the same value), but every change of it is a "[Code] NNNNNN" line of the log and
// so of the session record: the last such line of the previous record is where the device was
// left.
#pragma once

#include <QString>
#include <optional>

namespace quorlin {

struct SLastCode {
    QString record;  // the session record it was found in
    int code;
};

// The code of the last "[Code]" line in the newest of the window's session records in `folder`
// (other than `current`) that has one; none when no record has.
std::optional<SLastCode> LastSessionCode(const QString& folder, const QString& current);

}  // namespace quorlin
