// The recycler pages: fields read when a button is pressed or the page is left, range checks,
// the pump RNG and enable key checks, and what the replies write into the pages.
#include <QCheckBox>
#include <QRadioButton>
#include <QTabWidget>
#include <ctime>

#include "gui/pages/diagnostics_page.h"
#include "gui/pages/recycle_key_page.h"
#include "gui/pages/recycle_page.h"
#include "pages_test_support.h"
#include "transaction/operator_input.h"

namespace quorlin::test {
namespace {

class RecycleKeyPageTest : public PagesTest {
  protected:
    CPage8 page{recorder.Context()};

    void SetPumpText(const QString& text) { Type(page, CPage8::kPumpText, text); }
};

TEST_F(RecycleKeyPageTest, PumpRngTakesEightHexNumbersAndRewritesThem) {
    struct Case {
        const char* typed;
        EightBytes bytes;
        const char* shown;
    };
    for (const Case& c :
         {Case{"1 2 3 4 5 6 7 8", {1, 2, 3, 4, 5, 6, 7, 8}, "01 02 03 04 05 06 07 08"},
          Case{"1ff 0 0 0 0 0 0 0", {0xff, 0, 0, 0, 0, 0, 0, 0}, "ff 00 00 00 00 00 00 00"},
          Case{"  aB  Cd 0 0 0 0 0 10 ",
               {0xab, 0xcd, 0, 0, 0, 0, 0, 0x10},
               "ab cd 00 00 00 00 00 10"}}) {
        CScriptedOperator op;
        SetPumpText(c.typed);
        EightBytes bytes{};
        EXPECT_TRUE(page.FillPumpRng(bytes)) << c.typed;
        EXPECT_EQ(bytes, c.bytes) << c.typed;
        EXPECT_EQ(page.ControlText(CPage8::kPumpText), c.shown);
        EXPECT_TRUE(op.messages.empty());
    }
}

TEST_F(RecycleKeyPageTest, PumpRngRefusesAnythingButEightHexNumbers) {
    for (const char* typed : {"1 2 3 4 5 6 7", "1 2 3 4 5 6 7 8 9", "g", "1 2 3 4 5 6 7 8g", ""}) {
        CScriptedOperator op;
        SetPumpText(typed);
        EightBytes bytes{9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_FALSE(page.FillPumpRng(bytes)) << typed;
        EXPECT_EQ(op.messages, (std::vector<QString>{"Invalid data"})) << typed;
        EXPECT_EQ(page.ControlText(CPage8::kPumpText), typed);
    }
}

TEST_F(RecycleKeyPageTest, RandomPumpIgnoresTheTextAndShowsTheDrawnBytes) {
    CScriptedOperator op;
    page.Control<QCheckBox>(CPage8::kRandom)->setChecked(true);
    SetPumpText("not hex at all");
    const std::time_t before = std::time(nullptr);
    EightBytes first{};
    EightBytes second{};
    ASSERT_TRUE(page.FillPumpRng(first));
    EXPECT_EQ(page.ControlText(CPage8::kPumpText),
              QString::fromStdWString(FormatEightBytes(first)));
    ASSERT_TRUE(page.FillPumpRng(second));
    // Seeded with the clock in seconds: within one second both presses draw the same bytes.
    if (std::time(nullptr) == before) {
        EXPECT_EQ(first, second);
    }
    EXPECT_TRUE(op.messages.empty());
}

TEST_F(RecycleKeyPageTest, ButtonsReadTheUnitAndPostEvenWhenItIsOutOfRange) {
    struct Case {
        const char* typed;
        int unit;
        bool inRange;
    };
    for (int id : {CPage8::kRequestVariable, CPage8::kModifyVariable}) {
        for (const Case& c : {Case{"5", 5, true}, Case{"16", 16, true}, Case{"0", 0, true},
                              Case{"17", 17, false}, Case{"-1", -1, false}}) {
            CScriptedOperator op;
            Type(page, CPage8::kUnit, c.typed);
            recorder.posts.clear();
            Click(page, id);
            EXPECT_EQ(recorder.posts,
                      (std::vector<Post>{{id == CPage8::kRequestVariable ? 24 : 25, 0}}));
            EXPECT_EQ(page.RecycleUnit(), c.unit) << c.typed;
            EXPECT_EQ(recorder.requests.back().recycleUnit, c.unit) << c.typed;
            EXPECT_EQ(op.messages.size(), c.inRange ? 0u : 1u) << c.typed;
        }
    }
    // Text that is no number keeps the unit that was read last.
    CScriptedOperator op;
    Type(page, CPage8::kUnit, "abc");
    Click(page, CPage8::kRequestVariable);
    EXPECT_EQ(op.messages, (std::vector<QString>{CPage8::kUnitRangeMessage}));
    EXPECT_EQ(page.RecycleUnit(), -1);
}

TEST_F(RecycleKeyPageTest, TypedUnitCountsOnlyOnceReadAndKeySettingFollowsTheRadios) {
    EXPECT_EQ(page.RecycleUnit(), 0);
    EXPECT_EQ(page.KeySetting(), 1);
    Type(page, CPage8::kUnit, "9");
    page.Control<QRadioButton>(CPage8::kKeyDisable)->setChecked(true);
    EXPECT_EQ(page.RecycleUnit(), 0);
    EXPECT_EQ(page.KeySetting(), 1);
    Click(page, CPage8::kModifyVariable);
    EXPECT_EQ(page.RecycleUnit(), 9);
    EXPECT_EQ(page.KeySetting(), 0);
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0].recycleUnit, 9);
    EXPECT_EQ(recorder.requests[0].keySetting, 0);
}

// "Pump RNG" posts the bytes it has just read or drawn, and nothing when the text is refused.
TEST_F(PagesTest, PumpRngRequestCarriesTheBytes) {
    SPageContext context = recorder.Context();
    context.encrypt = [] { return false; };  // the button is live only without encryption
    CPage8 page(context);
    CScriptedOperator op;
    Type(page, CPage8::kPumpText, "1 2 3 4 5 6 7 ff");
    Click(page, CPage8::kPumpRng);
    ASSERT_EQ(recorder.posts, (std::vector<Post>{{22, 0}}));
    EXPECT_EQ(recorder.requests[0].pumpRng, (EightBytes{1, 2, 3, 4, 5, 6, 7, 0xff}));
    Type(page, CPage8::kPumpText, "1 2 3");
    Click(page, CPage8::kPumpRng);
    EXPECT_EQ(recorder.posts.size(), 1u);
    EXPECT_EQ(op.messages, (std::vector<QString>{"Invalid data"}));
}

TEST_F(RecycleKeyPageTest, CipherKeyReplyIsShownAsHexBytes) {
    page.ShowCipherKey({0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff});
    EXPECT_EQ(page.ControlText(CPage8::kCipherKeyText), "00 01 7f 80 ab cd ef ff");
}

TEST_F(PagesTest, EncryptionKeepsPumpRngAndCipherKeyOffInEveryMode) {
    bool encrypt = true;
    SPageContext context = recorder.Context();
    context.encrypt = [&encrypt] { return encrypt; };
    CPage8 page(context);
    for (EBusyMode mode : kBusyModes) {
        for (bool on : {true, false}) {
            encrypt = on;
            page.SetBusyMode(mode);
            const bool idle = mode == EBusyMode::Idle;
            EXPECT_EQ(page.Control<QWidget>(CPage8::kRequestVariable)->isEnabled(), idle);
            EXPECT_EQ(page.Control<QWidget>(CPage8::kModifyVariable)->isEnabled(), idle);
            EXPECT_EQ(page.Control<QWidget>(CPage8::kPumpRng)->isEnabled(), idle && !on);
            EXPECT_EQ(page.Control<QWidget>(CPage8::kRequestCipherKey)->isEnabled(), idle && !on);
            // The fields stay editable whatever runs.
            EXPECT_TRUE(page.Control<QWidget>(CPage8::kUnit)->isEnabled());
        }
    }
}

TEST_F(PagesTest, LeavingAPageWithAFailedRangeCheckKeepsItSelected) {
    QTabWidget sheet;
    auto* recycleKey = new CPage8(recorder.Context());
    auto* recycle = new CPage9(recorder.Context());
    sheet.addTab(recycleKey, "Recycle Key");
    sheet.addTab(recycle, "Recycle");
    sheet.addTab(new CPage2(recorder.Context()), "Diagnostics");
    KeepPageOnFailedLeave(sheet);

    CScriptedOperator op;
    Type(*recycleKey, CPage8::kUnit, "17");
    sheet.setCurrentIndex(1);
    EXPECT_EQ(sheet.currentIndex(), 0);
    EXPECT_EQ(op.messages, (std::vector<QString>{CPage8::kUnitRangeMessage}));
    Type(*recycleKey, CPage8::kUnit, "3");
    sheet.setCurrentIndex(1);
    EXPECT_EQ(sheet.currentIndex(), 1);
    EXPECT_EQ(recycleKey->RecycleUnit(), 3);

    Type(*recycle, CPage9::kDispenseCount, "31");
    sheet.setCurrentIndex(2);
    EXPECT_EQ(sheet.currentIndex(), 1);
    Type(*recycle, CPage9::kDispenseCount, "30");
    sheet.setCurrentIndex(2);
    EXPECT_EQ(sheet.currentIndex(), 2);
    EXPECT_EQ(recycle->DispenseCount(), 30);
    // Pages without range checks are always left.
    sheet.setCurrentIndex(0);
    EXPECT_EQ(sheet.currentIndex(), 0);
    EXPECT_EQ(op.messages.size(), 2u);
    EXPECT_TRUE(recorder.posts.empty());
}

class RecyclePageTest : public PagesTest {
  protected:
    CPage9 page{recorder.Context()};
};

TEST_F(RecyclePageTest, EnableRecycleTakesOneHexNumber) {
    struct Case {
        const char* typed;
        long key;  // -1: refused
        const char* shown;
        const char* refusal;
    };
    for (const Case& c :
         {Case{"A5", 165, "a5", ""}, Case{"1ff", 511, "1ff", ""}, Case{"5", 5, "05", ""},
          Case{" 0 ", 0, "00", ""}, Case{"1 2", -1, "1 2", "Invalid data"},
          Case{"x", -1, "x", "Invalid data"}, Case{"", -1, "", "Input Enable/Disable Key"}}) {
        CScriptedOperator op;
        Type(page, CPage9::kEnableKey, c.typed);
        recorder.posts.clear();
        Click(page, CPage9::kEnableRecycle);
        if (c.key < 0) {
            EXPECT_TRUE(recorder.posts.empty()) << c.typed;
            EXPECT_EQ(op.messages, (std::vector<QString>{c.refusal})) << c.typed;
        } else {
            EXPECT_EQ(recorder.posts, (std::vector<Post>{{27, c.key}})) << c.typed;
            EXPECT_TRUE(op.messages.empty());
        }
        EXPECT_EQ(page.ControlText(CPage9::kEnableKey), c.shown);
    }
}

TEST_F(RecyclePageTest, DispenseCountIsRangeCheckedButTheRequestGoesOut) {
    struct Case {
        const char* typed;
        int count;
        bool inRange;
    };
    for (const Case& c :
         {Case{"1", 1, true}, Case{"30", 30, true}, Case{"0", 0, false}, Case{"31", 31, false}}) {
        CScriptedOperator op;
        Type(page, CPage9::kDispenseCount, c.typed);
        recorder.posts.clear();
        Click(page, CPage9::kDispenceRecycle);
        EXPECT_EQ(recorder.posts, (std::vector<Post>{{28, 0}}));
        EXPECT_EQ(page.DispenseCount(), c.count);
        EXPECT_EQ(recorder.requests.back().dispenseCount, c.count);
        EXPECT_EQ(op.messages, c.inRange ? std::vector<QString>{}
                                         : std::vector<QString>{CPage9::kCountRangeMessage})
            << c.typed;
    }
}

TEST_F(RecyclePageTest, EmergencyStopIsTheOnlyLiveButtonOfASequenceAndReadsTheStopMode) {
    const std::vector<int> buttons = {1010, 1011, 1012, 1013, 1015};
    for (EBusyMode mode : kBusyModes) {
        page.SetBusyMode(mode);
        const bool sequence = mode == EBusyMode::Dispense || mode == EBusyMode::Store;
        const int m = static_cast<int>(mode);
        EXPECT_EQ(page.Control<QWidget>(CPage9::kEmergencyStop)->isEnabled(), sequence) << m;
        for (int id : buttons)
            EXPECT_EQ(page.Control<QWidget>(id)->isEnabled(), mode == EBusyMode::Idle) << id << m;
    }
    EXPECT_EQ(page.StopMode(), 1);
    EXPECT_TRUE(page.Control<QRadioButton>(CPage9::kToBox)->isChecked());
    page.SetBusyMode(EBusyMode::Dispense);
    page.Control<QRadioButton>(CPage9::kStill)->setChecked(true);
    Click(page, CPage9::kEmergencyStop);
    EXPECT_EQ(recorder.posts, (std::vector<Post>{{30, 0}}));
    EXPECT_EQ(page.StopMode(), 0);
    EXPECT_EQ(recorder.requests.back().stopMode, 0);
}

TEST_F(RecyclePageTest, StatusReplyFillsTheStatusArea) {
    page.ShowRecyclerStatus({0x05, 0x01, 0x02, 0x1f, 0x00, 0xff, 0x10});
    EXPECT_EQ(page.ControlText(CPage9::kStatusByte), "05");
    const std::vector<QString> bits = {"Recycle not connect",
                                       "not FULL",
                                       "EMPTY",
                                       "DOOR close",
                                       "UNIT enable",
                                       "Recycle error nothing",
                                       "Entrance BILL nothing",
                                       "Validator error nothing"};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(page.ControlText(CPage9::kFirstBit + k), bits[k]) << k;
    const std::vector<QString> counters = {"01", "02", "1f", "00", "ff", "10"};
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(page.ControlText(CPage9::kCounters[k]), counters[k]) << k;

    page.ShowRecyclerStatus({0xfa, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(page.ControlText(CPage9::kStatusByte), "fa");
    EXPECT_EQ(page.ControlText(CPage9::kFirstBit), "Recycle connect");
    EXPECT_EQ(page.ControlText(CPage9::kFirstBit + 7), "Varidator error");
}

}  // namespace
}  // namespace quorlin::test
