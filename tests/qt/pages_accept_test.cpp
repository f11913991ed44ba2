// The Accept page: the arguments its buttons build, and the busy lamp.
#include <QCheckBox>

#include "gui/pages/accept_page.h"
#include "gui/pages/indicator_static.h"
#include "pages_test_support.h"
#include "transaction/operator_input.h"

namespace quorlin::test {
namespace {

class AcceptPageTest : public PagesTest {
  protected:
    CPage1 page{recorder.Context()};
};

TEST_F(AcceptPageTest, PollAcceptPostsTheTickedOptionsAsBits) {
    struct Case {
        bool decode, verbose, random;
        long flags;
    };
    for (const Case& c :
         {Case{true, false, false, 1}, Case{true, true, true, 7}, Case{false, false, false, 0},
          Case{false, true, false, 2}, Case{false, false, true, 4}}) {
        page.Control<QCheckBox>(CPage1::kDecodeBillTypes)->setChecked(c.decode);
        page.Control<QCheckBox>(CPage1::kVerboseMode)->setChecked(c.verbose);
        page.Control<QCheckBox>(CPage1::kRandomKeyChange)->setChecked(c.random);
        recorder.posts.clear();
        Click(page, CPage1::kPollAccept);
        EXPECT_EQ(recorder.posts, (std::vector<Post>{{256, c.flags}})) << c.flags;
    }
}

TEST_F(AcceptPageTest, OnlyDecodeBillTypesStartsTicked) {
    Click(page, CPage1::kPollAccept);
    EXPECT_EQ(recorder.posts, (std::vector<Post>{{256, 1}}));
}

TEST_F(AcceptPageTest, OperatingModeAsksBothQuestionsAndAlwaysPosts) {
    struct Case {
        SAnswer stacker, escrow;
        long mode;
    };
    for (const Case& c : {Case{AnswerYes(), AnswerNo(), 1}, Case{AnswerNo(), AnswerYes(), 2},
                          Case{AnswerYes(), AnswerYes(), 3}, Case{AnswerNo(), AnswerNo(), 0}}) {
        CScriptedOperator op({c.stacker, c.escrow});
        recorder.posts.clear();
        Click(page, 1012);
        EXPECT_EQ(op.questions, (std::vector<QString>{"Do you want to use the stacker",
                                                      "Do you want to use the escrow"}));
        EXPECT_EQ(recorder.posts, (std::vector<Post>{{153, c.mode}})) << c.mode;
    }
}

TEST_F(AcceptPageTest, BillIdReadsTheLeadingNumber) {
    struct Case {
        const char* typed;
        long position;
    };
    for (const Case& c : {Case{"7", 7}, Case{"12x", 12}, Case{"-3", -3}, Case{"  +5", 5}}) {
        CScriptedOperator op({Typed(c.typed)});
        recorder.posts.clear();
        Click(page, 1018);
        EXPECT_EQ(op.prompts, (std::vector<QString>{"Enter bill position"}));
        EXPECT_EQ(op.defaults, (std::vector<QString>{"1"}));
        EXPECT_EQ(recorder.posts, (std::vector<Post>{{157, c.position}})) << c.typed;
    }
}

TEST_F(AcceptPageTest, BillIdWithoutANumberOrCancelledPostsNothing) {
    for (const SAnswer& answer : {Typed("x7"), Typed(""), Cancelled()}) {
        CScriptedOperator op({answer});
        Click(page, 1018);
        EXPECT_TRUE(recorder.posts.empty());
        const bool refused = answer.kind == SAnswer::Type;
        EXPECT_EQ(op.messages,
                  refused ? std::vector<QString>{QString::fromWCharArray(kInvalidBillPosition)}
                          : std::vector<QString>{});
    }
}

TEST_F(AcceptPageTest, CountryCodeIsUpperCasedAndAnyOtherLengthPostsMinusOne) {
    struct Case {
        const char* typed;
        long country;
    };
    for (int id : {1020, 1019}) {
        const int code = id == 1020 ? 155 : 156;
        for (const Case& c :
             {Case{"gb", 18242}, Case{"GB", 18242}, Case{"G", -1}, Case{"GBR", -1}, Case{"", -1}}) {
            CScriptedOperator op({Typed(c.typed)});
            recorder.posts.clear();
            Click(page, id);
            EXPECT_EQ(op.prompts, (std::vector<QString>{"Enter country code [ 2 chars ]"}));
            EXPECT_EQ(op.defaults, (std::vector<QString>{"GB"}));
            EXPECT_TRUE(op.messages.empty());
            EXPECT_EQ(recorder.posts, (std::vector<Post>{{code, c.country}})) << c.typed;
        }
        CScriptedOperator op({Cancelled()});
        recorder.posts.clear();
        Click(page, id);
        EXPECT_TRUE(recorder.posts.empty());
    }
}

TEST_F(AcceptPageTest, LampShowsOnlyDuringARunAndBlinksFromYellow) {
    CIndicatorStatic* lamp = page.Lamp();
    EXPECT_TRUE(lamp->isHidden());
    page.SetBusyMode(EBusyMode::PollAccept);
    EXPECT_FALSE(lamp->isHidden());
    EXPECT_EQ(lamp->Color(), QColor(255, 255, 0));
    page.ToggleBusyLamp();
    EXPECT_EQ(lamp->Color(), QColor(0, 0, 0));
    page.ToggleBusyLamp();
    EXPECT_EQ(lamp->Color(), QColor(255, 255, 0));
    page.ToggleBusyLamp();
    for (EBusyMode mode : kBusyModes) {
        if (mode == EBusyMode::PollAccept) continue;
        page.SetBusyMode(mode);
        EXPECT_TRUE(lamp->isHidden()) << static_cast<int>(mode);
    }
    // A new run starts yellow whatever phase the last one ended in.
    page.SetBusyMode(EBusyMode::PollAccept);
    EXPECT_EQ(lamp->Color(), QColor(255, 255, 0));
}

// The lamp says what it shows, in the busy mode the page was told: its tooltip (gone while
// tooltips are off, back with them) and its name for screen readers.
TEST_F(AcceptPageTest, LampSaysWhatItShowsInEachBusyMode) {
    CIndicatorStatic* lamp = page.Lamp();
    struct Case {
        EBusyMode mode;
        const char* text;
    };
    const Case cases[] = {
        {EBusyMode::PollAccept, "Busy lamp: Poll Accept is running; it blinks at every poll"},
        {EBusyMode::PollRepeat,
         "Busy lamp: Simple Poll - Repeat is running (it blinks for Poll Accept only)"},
        {EBusyMode::Dispense,
         "Busy lamp: Dispence Recycle is running (it blinks for Poll Accept only)"},
        {EBusyMode::Store, "Busy lamp: Store Recycle is running (it blinks for Poll Accept only)"},
        {EBusyMode::Idle, "Busy lamp: idle, no run in progress"},
    };
    EXPECT_EQ(lamp->toolTip(), QStringLiteral("Busy lamp: idle, no run in progress"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        page.SetBusyMode(c.mode);
        EXPECT_EQ(lamp->toolTip(), QString::fromUtf8(c.text));
        EXPECT_EQ(lamp->accessibleName(), QString::fromUtf8(c.text));
    }
    page.SetBusyMode(EBusyMode::PollAccept);
    page.SetToolTipsOn(false);
    EXPECT_TRUE(lamp->toolTip().isEmpty());
    page.SetBusyMode(EBusyMode::Idle);
    EXPECT_TRUE(lamp->toolTip().isEmpty()) << "off stays off";
    page.SetToolTipsOn(true);
    EXPECT_EQ(lamp->toolTip(), QStringLiteral("Busy lamp: idle, no run in progress"));
}

TEST_F(AcceptPageTest, LampPaintsItsColourInsideABlackFrame) {
    CIndicatorStatic* lamp = page.Lamp();
    page.SetBusyMode(EBusyMode::PollAccept);
    lamp->resize(20, 10);
    const QImage image = lamp->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QPoint centre(static_cast<int>(10 * ratio), static_cast<int>(5 * ratio));
    EXPECT_EQ(QColor(image.pixel(centre)), QColor(255, 255, 0));
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(0, 0, 0));
    EXPECT_EQ(QColor(image.pixel(image.width() - 1, image.height() - 1)), QColor(0, 0, 0));
}

}  // namespace
}  // namespace quorlin::test
