// What each command of a quorlin-cli session came to, transaction by transaction, gathered from
// the engine's calls on the front: the request a transaction opened with, how it ended (echo,
// reply, outcome), the log text written for it, and how its command ended. Two things are made
// of it once the engine has handled each event (Flush), when the reading's text is in:
//  - with --json, one JSON object a line on standard output (ToJson below gives the keys; the
//    man page's JSON OUTPUT section is the schema), instead of the log text;
//  - for a script, every line whose command failed, was refused or went unanswered, named on
//    standard error as "script line N: "LINE": why", and counted.
#pragma once

#include <QJsonObject>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "link/message.h"
#include "reading_values.h"
#include "transaction/session_tally.h"

namespace quorlin {

// "no-reply", "nak", "crc-error", ...: how the JSON output names each outcome ("ok" for Good).
std::string OutcomeKind(ELinkOutcome outcome);

// Lower-case hexadecimal, two digits a byte, nothing between them.
std::string HexBytes(const Bytes& bytes);

class CTransactionLog {
  public:
    // `json`: write JSON lines on standard output. `numbered`: the commands come from a
    // script, whose failing lines are named.
    CTransactionLog(bool json, bool numbered) : json_(json), numbered_(numbered) {}

    bool Json() const { return json_; }

    // The next command to go on an idle engine comes from script line `line` (0: the command
    // given on the command line) as `raw`, with its code. Its transactions are its own until
    // it ends.
    void CommandGoes(int line, const std::string& raw, int code);
    void Opened(const Bytes& request);
    void Ended(ELinkOutcome outcome, const Bytes& echo, const Bytes& reply, bool inDoubt);
    void Completed(bool ok);
    // Log text (line ends included): the reading of the transaction that ended last, or a
    // line of its own.
    void Log(const std::wstring& text);
    // A run event: "credit", "code-changed", "run-started", ... with its values and its text.
    void Event(const std::string& name, QJsonObject values, const std::string& text = {});
    void RunStarted() { bills_.RunStarted(); }

    // Writes what the last engine event brought; `end`: the session is over, and a command
    // that did not end is told as it stands.
    void Flush(bool end = false);

    // Script lines whose command failed, so far.
    int FailedLines() const { return failedLines_; }

  private:
    struct SCommand {
        int line = 0;
        std::string raw;
        int code = -1;
        int transactions = 0;
        std::array<int, kLinkOutcomes> outcomes{};
        std::optional<bool> ok;  // how it ended, once it has
        std::vector<std::string> lastLines;
    };
    // An object to write, in the order things happened; `lines` go in as its "lines".
    struct SItem {
        QJsonObject json;
        std::vector<std::string> lines;
    };
    QJsonObject Stamp(const char* type) const;
    void TellFailure(const SCommand& command);

    const bool json_;
    const bool numbered_;
    std::optional<SCommand> next_;
    std::optional<SCommand> current_;
    bool open_ = false;
    Bytes request_;
    std::chrono::steady_clock::time_point openedAt_;
    QJsonObject openedStamp_;
    std::vector<std::string> openLines_;  // logged while the transaction is open (its frames)
    std::vector<SItem> items_;            // what this engine event brought
    std::optional<std::size_t> ended_;    // the item of a transaction that ended in it
    bool endedNow_ = false;               // a transaction ended in it
    bool tellAtFlush_ = false;            // the current command has ended: name it if it failed
    CBillEventWatch bills_;
    int failedLines_ = 0;
};

}  // namespace quorlin
