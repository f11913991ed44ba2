// Replies that come after their request has timed out, at any delay, through the engine on a
// virtual wire: a device that answers every request in order, each answer a turnaround after its
// request or straight behind its previous answer, one of them made late. Whatever the delay, in
// one session or across two (the second opening the port afresh, as a second quorlin-cli run
// does), no reading that belongs to another request is shown without a doubt line behind it,
// and a session that saw a doubt is not clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_host.h"
#include "transaction/engine.h"

namespace quorlin {
namespace {

using test::CFakeHost;

constexpr long kTimeout = 300;
constexpr long kTurnaround = 5;
constexpr long kByteMs = 1;  // about 9600 baud

// What the device answers, by the header of the request, and what the log then reads.
struct SAnswer {
    int header;
    Bytes reply;
    std::wstring label;  // the reading's label in the log
    std::wstring value;  // the right reading
};
const std::vector<SAnswer>& Answers() {
    static const std::vector<SAnswer> answers = {
        {246, BuildMessage(1, 0, Bytes{'I', 'T', 'L'}), L"Manufacturer", L"ITL"},
        {245, BuildMessage(1, 0, Bytes{'B', 'i', 'l', 'l', ' ', 'V', 'a', 'l', 'i', 'd', 'a', 't',
                                       'o', 'r'}),
         L"Category", L"Bill Validator"},
        {254, BuildMessage(1, 0), L"Poll", L"OK"},
    };
    return answers;
}

// A frame crossing the wire toward the host, a byte a millisecond from `start`.
struct SFrame {
    long start;
    Bytes bytes;
    long End() const { return start + static_cast<long>(bytes.size()) * kByteMs; }
};

// The port side of one session: the bytes in flight are the wire's, read through the bus.
class CWireHost : public CFakeHost {
  public:
    std::function<std::size_t()> discard;
    std::function<std::size_t()> waiting;
    std::size_t DiscardReceived() override { return std::exchange(staleBytes, 0) + discard(); }
    std::size_t BytesWaiting() override { return waiting(); }
};

// The wire and the device on it; sessions (engine and port) come and go, the device and what
// it still has to say stay.
class CTimedBus {
  public:
    void Attach(CWireHost& host, CTransactionEngine& engine) {
        host_ = &host;
        engine_ = &engine;
        sessionBytes_ = 0;
        host.now = now_;
        seen_ = host.written.size();
        host.discard = [this] { return Discard(); };
        host.waiting = [this] { return Waiting(); };
        // The port is opened afresh: what reached it before is dropped and counted.
        host.staleBytes += std::exchange(unread_, 0) + Discard();
        engine.PortOpened();
    }
    void Detach() {
        host_ = nullptr;
        engine_ = nullptr;
    }
    void DelayNextReply(long ms) { late_ = ms; }

    // Runs the wire for `ms`; `idle` is called whenever the session has nothing in hand (a
    // script posting its next line).
    void Run(long ms, const std::function<void()>& idle = {}) {
        const long end = now_ + ms;
        while (now_ < end) {
            Deliver();
            if (engine_ != nullptr && idle && engine_->QueueEmpty() &&
                engine_->State() == TransactionState::Idle) {
                idle();
                Schedule();
            }
            ++now_;
            Count();
            if (host_ != nullptr) {
                host_->Advance(*engine_, 1);
                Schedule();
            }
        }
    }

  private:
    // The requests written since the last look: each comes back as its echo, and the device
    // answers it.
    void Schedule() {
        while (host_ != nullptr && seen_ < host_->written.size()) {
            const Bytes& request = host_->written[seen_++];
            const SFrame echo{now_, request};
            Add(echo);
            const auto answer = std::find_if(Answers().begin(), Answers().end(),
                                             [&](const SAnswer& a) { return a.header == request[3]; });
            if (answer == Answers().end()) continue;
            const long start =
                std::max(echo.End() + kTurnaround + std::exchange(late_, 0), deviceFree_);
            const SFrame reply{start, answer->reply};
            deviceFree_ = reply.End();
            Add(reply);
        }
    }
    void Add(const SFrame& frame) {
        inFlight_.push_back(frame);
        std::stable_sort(inFlight_.begin(), inFlight_.end(),
                         [](const SFrame& a, const SFrame& b) { return a.End() < b.End(); });
    }
    // Frames whose last byte has crossed reach the engine (or nobody, between sessions).
    void Deliver() {
        while (!inFlight_.empty() && inFlight_.front().End() <= now_) {
            const SFrame frame = inFlight_.front();
            inFlight_.pop_front();
            if (engine_ == nullptr) {
                unread_ += frame.bytes.size();
                continue;
            }
            sessionBytes_ += frame.bytes.size();
            Count();
            engine_->FrameReceived(frame.bytes);
            Schedule();
        }
        Count();
    }
    // Every byte that reached the session's port: handed over, dropped, or arriving now.
    void Count() {
        if (host_ != nullptr) host_->bytesReceived = sessionBytes_ + Waiting();
    }
    std::size_t Arrived(const SFrame& f) const {
        return f.start >= now_ ? 0
                               : std::min<std::size_t>(f.bytes.size(),
                                                       static_cast<std::size_t>(now_ - f.start));
    }
    std::size_t Waiting() const {
        std::size_t n = 0;
        for (const SFrame& f : inFlight_) n += Arrived(f);
        return n;
    }
    // Drops what has arrived of the frames in flight; the rest of each still comes, as bytes
    // that no longer make the frame they were.
    std::size_t Discard() {
        std::size_t dropped = 0;
        for (SFrame& f : inFlight_) {
            const std::size_t k = Arrived(f);
            if (k == 0) continue;
            dropped += k;
            f.bytes.erase(f.bytes.begin(), f.bytes.begin() + static_cast<long>(k));
            f.start = now_;
        }
        std::erase_if(inFlight_, [](const SFrame& f) { return f.bytes.empty(); });
        sessionBytes_ += dropped;
        return dropped;
    }

    long now_ = 0;
    long late_ = 0;
    long deviceFree_ = 0;
    std::size_t unread_ = 0;  // reached the port while no session had it open
    std::deque<SFrame> inFlight_;
    CWireHost* host_ = nullptr;
    CTransactionEngine* engine_ = nullptr;
    std::size_t seen_ = 0;
    std::uint64_t sessionBytes_ = 0;
};

// One session: a port opened on the bus, requests posted one after the other as a script
// posts its lines, then listening a little before closing, as quorlin-cli does.
struct SSession {
    CWireHost host;
    CTransactionEngine engine{host};

    SSession() { host.comTimeout = kTimeout; }
    void Script(CTimedBus& bus, std::vector<int> codes, long ms) {
        bus.Attach(host, engine);
        std::size_t next = 0;
        bus.Run(ms, [&] {
            if (next < codes.size()) engine.CommandRequest({codes[next++], 0});
        });
        bus.Run(kReplyGuard);
        engine.CheckLineAtClose();
        bus.Detach();
    }
};

std::vector<std::wstring> Lines(const std::wstring& log) {
    std::vector<std::wstring> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = log.find(L"\r\n", at)) != std::wstring::npos; at = end + 2)
        lines.push_back(log.substr(at, end - at));
    return lines;
}

// Every reading of a known label that is not the right one is followed by a doubt line before
// the next reading; returns how many wrong readings there were.
int WrongReadingsAllInDoubt(const std::wstring& log) {
    const std::vector<std::wstring> lines = Lines(log);
    int wrong = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        for (const SAnswer& a : Answers()) {
            const std::wstring head = a.label + L" = ";
            if (!lines[k].starts_with(head) || lines[k] == head + a.value) continue;
            if (a.label == L"Poll" && lines[k] == L"Poll = ???") continue;  // shown as a failure
            ++wrong;
            std::size_t m = k + 1;
            while (m < lines.size() && lines[m].starts_with(L"'")) ++m;  // the reading's own
            EXPECT_TRUE(m < lines.size() && lines[m].starts_with(L"<<< In doubt: "))
                << "a wrong reading shown as good: " << std::string(lines[k].begin(), lines[k].end())
                << "\nlog:\n"
                << std::string(log.begin(), log.end());
        }
    }
    return wrong;
}

// The delays past the reply time-out at which the late reply comes.
constexpr long kDelays[] = {300, 600, 1300, 3000};

TEST(LateReplyTest, InOneSessionEveryDelay) {
    for (const long delay : kDelays) {
        SCOPED_TRACE(delay);
        CTimedBus bus;
        SSession session;
        bus.DelayNextReply(kTimeout + delay);
        std::vector<int> script;
        for (int k = 0; k < 12; ++k) script.insert(script.end(), {246, 245, 254});
        session.Script(bus, script, 6000);
        const int wrong = WrongReadingsAllInDoubt(session.host.log);
        const CSessionTally& tally = session.engine.Tally();
        EXPECT_FALSE(tally.Clean());
        EXPECT_TRUE(wrong == 0 || tally.Doubts() > 0);
        EXPECT_GE(tally.Transactions(), 6) << "the script ran on";
        EXPECT_TRUE(Lines(session.host.log).back() == L"Poll = OK" ||
                    Lines(session.host.log).back().starts_with(L"Category = Bill") ||
                    Lines(session.host.log).back().starts_with(L"'Innovative"))
            << "the line is back in step by the end";
    }
}

// The first session asks and gives up; the second opens the port later, knowing nothing of
// what was asked, and asks something else.
TEST(LateReplyTest, AcrossTwoSessionsEveryDelay) {
    for (const long delay : kDelays) {
        for (const long gap : {0L, 150L, 400L, 1500L}) {
            SCOPED_TRACE(std::to_string(delay) + " ms late, second session " +
                         std::to_string(gap) + " ms after the first");
            CTimedBus bus;
            bus.DelayNextReply(kTimeout + delay);
            SSession first;
            first.Script(bus, {246}, kTimeout + 150);
            EXPECT_FALSE(first.engine.Tally().Clean());
            bus.Run(gap);
            SSession second;
            second.Script(bus, {245}, 4000);
            WrongReadingsAllInDoubt(second.host.log);
            const std::wstring& log = second.host.log;
            if (log.find(L"Category = Bill Validator") == std::wstring::npos ||
                log.find(L"<<< In doubt") != std::wstring::npos) {
                EXPECT_FALSE(second.engine.Tally().Clean()) << std::string(log.begin(), log.end());
            }
        }
    }
}

// A port just opened takes its first reply only once the line has been quiet behind it: a
// second reply straight behind puts the first in doubt, within the transaction.
TEST(LateReplyTest, APortJustOpenedGuardsItsFirstReply) {
    CFakeHost host;
    CTransactionEngine engine(host);
    engine.PortOpened();
    engine.CommandRequest({245, 0});
    engine.FrameReceived(host.written.back());
    engine.FrameReceived(BuildMessage(1, 0, Bytes{'I', 'T', 'L'}));  // the earlier request's
    EXPECT_TRUE(host.log.empty()) << "not taken yet";
    host.Advance(engine, kReplyGuard - 1);
    engine.FrameReceived(Answers()[1].reply);
    host.Advance(engine, kReplyGuard);
    EXPECT_EQ(host.log,
              L"Category = ITL\r\n<<< In doubt: a second reply came, so the reply taken may "
              L"belong to an earlier request >>>\r\n");
    EXPECT_EQ(engine.Tally().Doubts(), 1);
    EXPECT_FALSE(engine.Tally().Clean());
}

// Stray bytes put the good reading taken last in doubt when no request has gone out since, in
// either form of the log, wherever they are found: framed while idle or between a run's polls,
// still waiting as the reply is taken, dropped before the next request, or waiting when the
// front closes. Otherwise they put the next reading in doubt.
TEST(LateReplyTest, StrayBytesPutTheRightReadingInDoubt) {
    enum class EWhere { FramedIdle, BehindTheReply, BeforeTheNextRequest, AtClose, BeforeTheFirst };
    for (const EWhere where : {EWhere::FramedIdle, EWhere::BehindTheReply,
                               EWhere::BeforeTheNextRequest, EWhere::AtClose,
                               EWhere::BeforeTheFirst}) {
        for (const LogForm form : {LogForm::Translate, LogForm::Plane}) {
            SCOPED_TRACE(static_cast<int>(where));
            CFakeHost host;
            CTransactionEngine engine(host);
            host.logForm = form;
            if (where == EWhere::BeforeTheFirst) host.staleBytes = 5;
            engine.CommandRequest({245, 0});
            host.Advance(engine, test::kSettle);
            engine.FrameReceived(host.written.back());
            if (where == EWhere::BehindTheReply) host.bytesWaiting = 2;
            engine.FrameReceived(Answers()[1].reply);
            host.Advance(engine, test::kGuard);
            host.bytesWaiting = 0;
            const std::wstring reading = form == LogForm::Plane
                                             ? PlainFrameLine(Answers()[1].reply)
                                             : L"Category = Bill Validator\r\n";
            EXPECT_TRUE(host.log.ends_with(reading) || where == EWhere::BehindTheReply ||
                        where == EWhere::BeforeTheFirst);
            switch (where) {
                case EWhere::FramedIdle:
                    engine.FrameReceived(Answers()[0].reply);
                    break;
                case EWhere::BeforeTheNextRequest:
                    host.staleBytes = 3;
                    engine.CommandRequest({254, 0});
                    break;
                case EWhere::AtClose:
                    host.bytesWaiting = 4;
                    engine.CheckLineAtClose();
                    break;
                default:
                    break;
            }
            EXPECT_EQ(engine.Tally().Doubts(), 1);
            const std::size_t doubt = host.log.find(L"<<< In doubt: ");
            ASSERT_NE(doubt, std::wstring::npos) << std::string(host.log.begin(), host.log.end());
            EXPECT_NE(host.log.find(reading), std::wstring::npos);
            EXPECT_LT(host.log.find(reading), doubt) << "the doubt follows the reading";
            EXPECT_EQ(host.log.find(L"<<< In doubt: ", doubt + 1), std::wstring::npos)
                << "one doubt, told once";
        }
    }
}

// A line in step costs nothing: with the guard over, a good reply is taken at once, and a
// reply taken while stray bytes never came leaves the tally clean.
TEST(LateReplyTest, InStepRepliesAreTakenAtOnce) {
    CFakeHost host;
    CTransactionEngine engine(host);
    engine.PortOpened();
    for (int k = 0; k < 3; ++k) {
        engine.CommandRequest({254, 0});
        engine.FrameReceived(host.written.back());
        engine.FrameReceived(Answers()[2].reply);
        if (k == 0) {
            EXPECT_NE(engine.State(), TransactionState::Idle) << "the first reply waits";
            host.Advance(engine, test::kGuard);
        }
        EXPECT_EQ(engine.State(), TransactionState::Idle);
    }
    EXPECT_EQ(host.log, L"Poll = OK\r\nPoll = OK\r\nPoll = OK\r\n");
    EXPECT_TRUE(engine.Tally().Clean());
}

}  // namespace
}  // namespace quorlin
