// What all pages share: the requests of the buttons with a fixed argument, the busy-mode
// rules, tooltips and "Clear ToolTips", the swallowed Enter key, the layout in dialog units,
// and the sheet that holds the nine pages.
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string_view>

#include "gui/pages/accept_page.h"
#include "gui/pages/diagnostics_page.h"
#include "gui/pages/dialog_units.h"
#include "gui/pages/encryption_page.h"
#include "gui/pages/free_command_page.h"
#include "gui/pages/identify_page.h"
#include "gui/pages/memory_page.h"
#include "gui/pages/network_page.h"
#include "gui/pages/recycle_key_page.h"
#include "gui/pages/recycle_page.h"
#include "gui/prop_sheet.h"
#include "pages_test_support.h"
#include "transaction/command_registry.h"
#include "transaction/live_modes.h"

namespace quorlin::test {
namespace {

template <typename Page>
std::unique_ptr<CPageBase> Make(const SPageContext& context) {
    return std::make_unique<Page>(context);
}

using PageFactory = std::unique_ptr<CPageBase> (*)(const SPageContext&);
// By page number, 1 to 9.
const PageFactory kPageFactories[] = {nullptr,       &Make<CPage1>, &Make<CPage2>, &Make<CPage3>,
                                      &Make<CPage4>, &Make<CPage5>, &Make<CPage6>, &Make<CPage7>,
                                      &Make<CPage8>, &Make<CPage9>};

std::unique_ptr<CPageBase> MakePage(int number, const SPageContext& context) {
    return kPageFactories[number](context);
}

struct SFixedButton {
    int page;
    int id;
    const char* text;
    int code;
    long argument;
};

// Every button that posts without asking anything. ("Pump RNG" checks its bytes first: the
// recycler page tests have it.)
const SFixedButton kFixedButtons[] = {
    {1, 1008, "Enable All", 258, 0},
    {1, 1009, "Route bill Accept", 154, 1},
    {1, 1010, "Route bill Return", 154, 0},
    {1, 1014, "Request inhibit status", 230, 0},
    {1, 1013, "Modify  inhibit status", 231, 0},
    {1, 1015, "Request master inhibit status", 227, 0},
    {1, 1017, "Modify  master inhibit status On", 228, 0},
    {1, 1016, "Modify  master inhibit status Off", 228, 1},
    {1, 1011, "Request bill operating mode", 152, 0},
    {1, 1054, "Read Barcode data", 129, 0},
    {2, 1005, "Simple Poll", 254, 0},
    {2, 1010, "Perform self-check", 232, 0},
    {2, 1007, "Reset device", 1, 0},
    {2, 1008, "Simple Poll - Repeat", 257, 0},
    {3, 1005, "Request equipment category id", 245, 0},
    {3, 1008, "Request build code", 192, 0},
    {3, 1007, "Request product code", 244, 0},
    {3, 1010, "Request serial number ", 242, 0},
    {3, 1012, "Request comms revision", 4, 0},
    {3, 1009, "Request manufacturer id", 246, 0},
    {3, 1013, "Request option flags", 213, 0},
    {3, 1011, "Request software revision", 241, 0},
    {3, 1014, "Request variable set", 247, 0},
    {3, 1015, "Request polling priority", 249, 0},
    {4, 1008, "Store  encryption code", 136, 0},
    {5, 1005, "Request data storage availability", 216, 0},
    {5, 1008, "Request firmware upgrade capability", 141, 0},
    {6, 1005, "Address Poll  ", 253, 0},
    {6, 1007, "Address Clash ", 252, 0},
    {6, 1009, "Address Random", 250, 0},
    {8, 1009, "Request Cipher Key", 23, 0},
    {9, 1011, "Store Recycle", 31, 0},
    {9, 1012, "Request Total Count", 26, 0},
    {9, 1015, "Request Status", 29, 0},
};

TEST_F(PagesTest, ButtonsWithAFixedArgumentPostItWithoutAsking) {
    SPageContext context = recorder.Context();
    context.encrypt = [] { return false; };  // Pump RNG and Request Cipher Key live
    for (const SFixedButton& b : kFixedButtons) {
        CScriptedOperator op;
        auto page = MakePage(b.page, context);
        EXPECT_EQ(page->ControlText(b.id), b.text) << b.page << "/" << b.id;
        recorder.posts.clear();
        Click(*page, b.id);
        EXPECT_EQ(recorder.posts, (std::vector<Post>{{b.code, b.argument}}))
            << b.page << "/" << b.id;
        EXPECT_TRUE(op.messages.empty());
    }
}

TEST_F(PagesTest, AbortButtonsPostTheStopRequest) {
    auto accept = MakePage(1, recorder.Context());
    accept->SetBusyMode(EBusyMode::PollAccept);
    Click(*accept, CPage1::kAbort);
    auto diagnostics = MakePage(2, recorder.Context());
    diagnostics->SetBusyMode(EBusyMode::PollRepeat);
    Click(*diagnostics, 1009);
    EXPECT_EQ(recorder.posts, (std::vector<Post>{{259, 0}, {259, 0}}));
}

struct SLiveControl {
    int page;
    int id;
    const char* modes;  // character m is '1' when the control is enabled in busy mode m
};

const SLiveControl kLiveControls[] = {
    {1, 1005, "10000"}, {1, 1007, "01000"}, {1, 1008, "10000"}, {1, 1009, "10000"},
    {1, 1010, "10000"}, {1, 1011, "10000"}, {1, 1012, "10000"}, {1, 1013, "10000"},
    {1, 1014, "10000"}, {1, 1015, "10000"}, {1, 1016, "10000"}, {1, 1017, "10000"},
    {1, 1018, "10000"}, {1, 1019, "10000"}, {1, 1020, "10000"}, {1, 1054, "10000"},
    {1, 1022, "10000"}, {1, 1023, "10000"}, {1, 1024, "10000"}, {2, 1005, "10000"},
    {2, 1007, "10000"}, {2, 1008, "10000"}, {2, 1010, "10000"}, {2, 1009, "00100"},
    {3, 1005, "10000"}, {3, 1007, "10000"}, {3, 1008, "10000"}, {3, 1009, "10000"},
    {3, 1010, "10000"}, {3, 1011, "10000"}, {3, 1012, "10000"}, {3, 1013, "10000"},
    {3, 1014, "10000"}, {3, 1015, "10000"}, {4, 1003, "10000"}, {4, 1005, "10000"},
    {4, 1007, "10000"}, {4, 1008, "10000"}, {5, 1005, "10000"}, {5, 1007, "10000"},
    {5, 1008, "10000"}, {6, 1005, "10000"}, {6, 1007, "10000"}, {6, 1008, "10000"},
    {6, 1009, "10000"}, {7, 1003, "11000"}, {7, 1005, "11000"}, {9, 1010, "10000"},
    {9, 1011, "10000"}, {9, 1012, "10000"}, {9, 1013, "10000"}, {9, 1014, "00011"},
    {9, 1015, "10000"}, {9, 1076, "11111"}, {9, 1077, "11111"},
};

TEST_F(PagesTest, EveryPageFollowsTheBusyMode) {
    std::map<int, std::unique_ptr<CPageBase>> pages;
    for (int number : {1, 2, 3, 4, 5, 6, 7, 9})
        pages[number] = MakePage(number, recorder.Context());
    // Back to idle at the end, as after every run.
    for (int mode : {0, 1, 2, 3, 4, 0}) {
        for (auto& [number, page] : pages) page->SetBusyMode(kBusyModes[mode]);
        for (const SLiveControl& c : kLiveControls) {
            EXPECT_EQ(pages[c.page]->Control<QWidget>(c.id)->isEnabled(), c.modes[mode] == '1')
                << "page " << c.page << " control " << c.id << " mode " << mode;
        }
        EXPECT_EQ(pages[1]->BusyMode(), kBusyModes[mode]);
    }
}

// The pages and the command line let commands through by one table (LiveModes): a button is
// live in exactly the busy modes its command is, and the Abort of each page in the run of that
// page only.
TEST_F(PagesTest, ButtonsAreLiveWhereTheirCommandIs) {
    SPageContext context = recorder.Context();
    context.encrypt = [] { return false; };  // Pump RNG and Request Cipher Key follow the mode
    std::vector<SFixedButton> buttons(std::begin(kFixedButtons), std::end(kFixedButtons));
    buttons.push_back({7, 1005, "Send", kCodeFreeCommand, 0});
    buttons.push_back({9, 1014, "Emergency Stop", kCodeEmergencyStop, 0});
    for (const SFixedButton& b : buttons) {
        auto page = MakePage(b.page, context);
        for (EBusyMode mode : kBusyModes) {
            page->SetBusyMode(mode);
            EXPECT_EQ(page->Control<QWidget>(b.id)->isEnabled(), IsLive(b.code, mode))
                << b.text << " in busy mode " << static_cast<int>(mode);
        }
    }
    const struct {
        int page;
        int id;
        EBusyMode run;
    } aborts[] = {{1, CPage1::kAbort, EBusyMode::PollAccept}, {2, 1009, EBusyMode::PollRepeat}};
    for (const auto& a : aborts) {
        auto page = MakePage(a.page, context);
        EXPECT_TRUE(IsLive(kCodeAbort, a.run));
        for (EBusyMode mode : kBusyModes) {
            page->SetBusyMode(mode);
            EXPECT_EQ(page->Control<QWidget>(a.id)->isEnabled(), mode == a.run)
                << "Abort of page " << a.page << " in busy mode " << static_cast<int>(mode);
        }
    }
}

TEST_F(PagesTest, ButtonsDisabledByTheBusyModePostNothing) {
    auto page = MakePage(2, recorder.Context());
    page->SetBusyMode(EBusyMode::PollRepeat);
    Click(*page, 1005);
    Click(*page, 1008);
    EXPECT_TRUE(recorder.posts.empty());
}

struct SToolTip {
    int page;
    int id;
    const char* tip;  // empty: none
};

const SToolTip kToolTips[] = {
    {1, 1005, "Reads the bill types, then polls for bills until Abort (Header 159)"},
    {1, 1007, "Stops Poll Accept; live only while it runs"},
    {1, 1008, "Every bill type on, then master inhibit off (Headers 231, 228)"},
    {1, 1009, "Header 154"}, {1, 1010, "Header 154"}, {1, 1022, ""},
    {1, 1013, "Header 231"}, {1, 1016, "Header 228"}, {1, 1018, "Header 157"},
    {1, 1054, "Header 129"}, {2, 1005, "Header 254"}, {2, 1007, "Header 001"},
    {2, 1008, "Header 254"}, {2, 1009, "Stops Simple Poll - Repeat; live only while it runs"},
    {3, 1012, "Header 004"},
    {3, 1015, "Header 249"}, {4, 1003, ""},           {4, 1005, ""},
    {4, 1007, "Header 137"}, {4, 1008, "Header 136"}, {5, 1007, "Header 145"},
    {5, 1008, "Header 141"}, {6, 1005, "Header 253"}, {6, 1008, "Header 251"},
    {7, 1003, ""},           {7, 1005, ""},           {8, 1005, "Header 24"},
    {8, 1008, "Header 22"},  {8, 1003, ""},           {9, 1010, "Header 27"},
    {9, 1014, "Header 30"},  {9, 1015, "Header 29"},  {9, 1076, ""},
};

class CFakeOwner : public CSheetOwner {
  public:
    void PostCommand(SCommandRequest request) override {
        posts.push_back({request.code, request.argument});
        requests.push_back(std::move(request));
    }
    bool EncryptSetting() const override { return encrypt; }
    int DestinationSetting() const override { return 40; }
    std::vector<Post> posts;
    std::vector<SCommandRequest> requests;
    bool encrypt = false;
};

TEST_F(PagesTest, ToolTipsNameTheHeaderUntilSwitchedOff) {
    CFakeOwner owner;
    CPropSheet sheet(owner);
    auto tipOf = [&sheet](const SToolTip& t) {
        return sheet.PageAt(static_cast<CPropSheet::Page>(t.page - 1))
            .Control<QWidget>(t.id)
            ->toolTip();
    };
    for (const SToolTip& t : kToolTips) EXPECT_EQ(tipOf(t), t.tip) << t.page << "/" << t.id;
    EXPECT_FALSE(sheet.ToolTipsOn(CPropSheet::FreeCommand));

    sheet.SetToolTipsOn(false);  // every page, the recycler's too
    for (const SToolTip& t : kToolTips) EXPECT_EQ(tipOf(t), "") << t.page << "/" << t.id;
    for (int page = 0; page < CPropSheet::kPageCount; ++page)
        EXPECT_FALSE(sheet.ToolTipsOn(static_cast<CPropSheet::Page>(page)));
    sheet.SetToolTipsOn(true);  // and back as they were
    for (const SToolTip& t : kToolTips) EXPECT_EQ(tipOf(t), t.tip) << t.page << "/" << t.id;
}

// Every command the registry places on a page has its button there, live when the command can
// be asked for (in Idle, or for a run's stop control while its run goes on), and the tooltip of
// one that sends its own header names that header.
TEST_F(PagesTest, EveryRegisteredCommandHasItsButtonOnItsPage) {
    CFakeOwner owner;
    CPropSheet sheet(owner);
    for (const SCommandInfo& row : kCommandRegistry) {
        if (row.page == nullptr) continue;
        int page = 0;
        while (page < CPropSheet::kPageCount &&
               std::string_view(CPropSheet::kTitles[page]) != row.page)
            ++page;
        ASSERT_LT(page, CPropSheet::kPageCount) << row.code << " on a page named " << row.page;
        EBusyMode mode = EBusyMode::Idle;  // or the first run it stops, whose page is named
        for (const SRunControls& run : kRunControls) {
            if (run.stop != row.code) continue;
            mode = run.mode;
            break;
        }
        const QAbstractButton* button =
            sheet.PageAt(static_cast<CPropSheet::Page>(page)).ButtonFor(row.code, mode);
        ASSERT_NE(button, nullptr) << row.code << " on " << row.page;
        // A command that sends the header of its own code names it in its tooltip ("Header
        // 004" for the two below ten).
        if (*row.simulator == '\0') {
            const QString tip = button->toolTip();
            EXPECT_TRUE(tip == QStringLiteral("Header %1").arg(row.code) ||
                        tip == QStringLiteral("Header %1").arg(row.code, 3, 10, QLatin1Char('0')))
                << row.code << ": " << tip.toStdString();
        }
    }
}

// A control greyed by a setting says which, beside its header.
TEST_F(PagesTest, ControlsGreyedByEncryptionSayWhy) {
    CFakeOwner owner;
    owner.encrypt = true;
    CPropSheet sheet(owner);
    sheet.TellPagesBusyMode(EBusyMode::Idle);
    auto* pump = sheet.RecycleKeyPage().Control<QWidget>(1008);
    EXPECT_FALSE(pump->isEnabled());
    EXPECT_EQ(pump->toolTip(),
              QStringLiteral("Off while the encryption layer is on (Device > Setup...); Header 22"));
    owner.encrypt = false;
    sheet.TellPagesBusyMode(EBusyMode::Idle);
    EXPECT_TRUE(pump->isEnabled());
    EXPECT_EQ(pump->toolTip(), QStringLiteral("Header 22"));
}

TEST_F(PagesTest, SheetHoldsTheNinePagesAndForwardsTheEngineCalls) {
    CFakeOwner owner;
    owner.encrypt = true;
    CPropSheet sheet(owner);
    const QStringList titles = {"Accept",  "Diagnostics",  "Identify",    "Encryption", "Memory",
                                "Network", "Free Command", "Recycle Key", "Recycle"};
    ASSERT_EQ(sheet.count(), titles.size());
    for (int i = 0; i < sheet.count(); ++i) {
        EXPECT_EQ(sheet.tabText(i), titles[i]);
        EXPECT_EQ(&sheet.PageAt(static_cast<CPropSheet::Page>(i)), sheet.widget(i));
        EXPECT_EQ(sheet.PageAt(static_cast<CPropSheet::Page>(i)).Title(), titles[i]);
    }

    Click(sheet.PageAt(CPropSheet::Diagnostics), 1005);
    EXPECT_EQ(owner.posts, (std::vector<Post>{{254, 0}}));

    sheet.TellPagesBusyMode(EBusyMode::PollAccept);
    for (int i = 0; i < sheet.count(); ++i)
        EXPECT_EQ(sheet.PageAt(static_cast<CPropSheet::Page>(i)).BusyMode(), EBusyMode::PollAccept);
    EXPECT_EQ(sheet.LampPhase(), 1);
    sheet.ToggleBusyLamp();
    EXPECT_EQ(sheet.LampPhase(), 0);
    sheet.TellPagesBusyMode(EBusyMode::Idle);

    EXPECT_EQ(sheet.ShownEncryptionCode(), 581736);
    sheet.ShowEncryptionCode(42);
    EXPECT_EQ(sheet.ShownEncryptionCode(), 42);
    EXPECT_EQ(sheet.EncryptionPage().ShownCode(), "000042");

    // The Recycle Key page follows the encryption setting when told the mode again.
    auto* pump = sheet.RecycleKeyPage().Control<QWidget>(CPage8::kPumpRng);
    EXPECT_FALSE(pump->isEnabled());
    owner.encrypt = false;
    sheet.TellRecycleKeyPage(EBusyMode::Idle);
    EXPECT_TRUE(pump->isEnabled());

    sheet.ShowCipherKey({1, 2, 3, 4, 5, 6, 7, 0xff});
    EXPECT_EQ(sheet.CipherKeyText(), "01 02 03 04 05 06 07 ff");
}

// The Recycle page's unit-addressed requests carry the unit the Recycle Key page read last.
TEST_F(PagesTest, RecyclePageRequestsCarryTheRecycleKeyPagesUnit) {
    CFakeOwner owner;
    CPropSheet sheet(owner);
    CScriptedOperator op;
    Type(sheet.RecycleKeyPage(), CPage8::kUnit, "7");
    Click(sheet.RecyclePage(), CPage9::kRequestStatus);
    Click(sheet.RecycleKeyPage(), CPage8::kRequestVariable);  // reads the unit now
    for (int id : {CPage9::kRequestStatus, CPage9::kRequestTotalCount, CPage9::kStoreRecycle,
                   CPage9::kDispenceRecycle})
        Click(sheet.RecyclePage(), id);
    std::vector<std::pair<int, int>> sent;
    for (const SCommandRequest& r : owner.requests) sent.push_back({r.code, r.recycleUnit});
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{
                        {29, 0}, {24, 7}, {29, 7}, {26, 7}, {31, 7}, {28, 7}}));
}

TEST_F(PagesTest, EnterIsSwallowedOnEveryPage) {
    for (int number = 1; number <= 9; ++number) {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto page = MakePage(number, recorder.Context());
        layout->addWidget(page.get());
        auto* ok = new QPushButton("OK");
        ok->setDefault(true);
        layout->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        bool accepted = false;
        QObject::connect(&dialog, &QDialog::accepted, [&accepted] { accepted = true; });
        dialog.show();
        for (QWidget* control : page->findChildren<QWidget*>()) {
            if (!control->isEnabled() || control->property("controlId").isNull()) continue;
            control->setFocus();
            QTest::keyClick(control, Qt::Key_Return);
            QTest::keyClick(control, Qt::Key_Enter);
        }
        QTest::keyClick(page.get(), Qt::Key_Return);
        EXPECT_FALSE(accepted) << number;
        EXPECT_TRUE(recorder.posts.empty()) << number;
        layout->removeWidget(page.get());
        page->setParent(nullptr);
    }
}

TEST_F(PagesTest, ControlsArePlacedInDialogUnitsOfThePageFont) {
    CPage1 page(recorder.Context());
    std::vector<int> widths;
    for (int pointSize : {8, 16}) {
        QFont font = page.font();
        font.setPointSize(pointSize);
        page.setFont(font);
        const CDialogUnits& units = page.Units();
        EXPECT_GE(units.AverageCharWidth(), CDialogUnits(page.font()).AverageCharWidth());
        // "Request bill operating mode" at (120, 102), 94 x 14.
        const QRect placed = page.Control<QWidget>(1011)->geometry();
        EXPECT_EQ(placed, units.ToPixels({120, 102, 94, 14})) << pointSize;
        EXPECT_EQ(page.sizeHint(), units.ToPixels(221, 159));
        widths.push_back(placed.width());
    }
    // Twice the font, about twice the page.
    EXPECT_NEAR(widths[1], 2.0 * widths[0], 0.25 * widths[0]);
    const CDialogUnits units(page.font());
    const QRect fourByEight = units.ToPixels({0, 0, 4, 8});
    EXPECT_NEAR(fourByEight.width(), units.AverageCharWidth(), 0.5);
    EXPECT_EQ(fourByEight.height(), units.CharHeight());
}

TEST_F(PagesTest, NoTextIsCutShortAtAnyFontSize) {
    for (int pointSize : {7, 9, 12, 16}) {
        for (int number = 1; number <= 9; ++number) {
            auto page = MakePage(number, recorder.Context());
            QFont font = page->font();
            font.setPointSize(pointSize);
            page->setFont(font);
            for (QWidget* control : page->findChildren<QWidget*>()) {
                QString text;
                if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
                if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
                if (text.isEmpty()) continue;
                EXPECT_GE(control->width(), control->fontMetrics().horizontalAdvance(text))
                    << number << " " << text.toStdString() << " at " << pointSize << " pt";
            }
        }
    }
}

TEST_F(PagesTest, NeighbouringControlsNeitherOverlapNorDriftApart) {
    // Two rects that touch in dialog units touch in pixels at any scale.
    for (int pointSize : {7, 9, 11, 13}) {
        QFont font;
        font.setPointSize(pointSize);
        const CDialogUnits units(font);
        for (int x = 0; x < 40; ++x) {
            const QRect left = units.ToPixels({x, x, 13, 7});
            const QRect right = units.ToPixels({x + 13, x + 7, 5, 5});
            EXPECT_EQ(left.right() + 1, right.left());
            EXPECT_EQ(left.bottom() + 1, right.top());
        }
    }
}

}  // namespace
}  // namespace quorlin::test
