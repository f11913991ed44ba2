// The window without a mouse and on any screen: every control in reach of Tab, in reading
// order, and out of the log again; mnemonics and shortcuts; the focus back in a field its range
// check refused; every page in reach at the window's smallest size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>

#include "gui/about_dialog.h"
#include "gui/comset.h"
#include "gui/debug_dialog.h"
#include "gui/find_dialog.h"
#include "gui/input_dialog.h"
#include "gui/link_status_bar.h"
#include "gui/log_box.h"
#include "gui/mistatus.h"
#include "gui/monitor_dialog.h"
#include "gui/page_list.h"
#include "gui/quorlin_dlg.h"
#include "gui/screen_fit.h"
#include "pages_test_support.h"
#include "qt_support.h"

namespace quorlin::test {
namespace {

class WindowKeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.Log().Clear();
    }
    QWidget* Focus() const { return QApplication::focusWidget(); }
    QWidget* Control(CPropSheet::Page page, int id) const {
        return window.Sheet().PageAt(page).Control<QWidget>(id);
    }

    CTempProfile profile;
    CComSettings settings;
    CQuorlinDlg window{settings, QStringLiteral("/nonexistent/port")};
};

// Tab goes round the log, its form and "Clear", the page list and the page shown, in the order
// the page reads (row by row, left to right), and comes back to the log.
TEST_F(WindowKeyboardTest, TabVisitsEveryControlInReadingOrder) {
    window.Log().setFocus();
    std::vector<QWidget*> visited{Focus()};
    for (int i = 0; i < 40 && (visited.size() == 1 || visited.back() != &window.Log()); ++i) {
        QTest::keyClick(Focus(), Qt::Key_Tab);
        visited.push_back(Focus());
    }
    ASSERT_EQ(visited.back(), &window.Log()) << "Tab comes round to the log";
    EXPECT_TRUE(window.Log().Text().isEmpty()) << "Tab typed nothing into the log";
    const auto at = [&](QWidget* widget) {
        return std::find(visited.begin(), visited.end(), widget) - visited.begin();
    };
    const auto accept = [&](int id) { return at(Control(CPropSheet::Accept, id)); };
    auto* plane = FindControl<QWidget>(&window, 1000);
    auto* translate = FindControl<QWidget>(&window, 1001);
    auto* clear = FindControl<QWidget>(&window, 1005);
    // The checked one of the two radios takes the focus for the pair.
    const auto form = std::min(at(plane), at(translate));
    const std::vector<std::ptrdiff_t> order = {0,
                                               at(&window.Note()),
                                               form,
                                               at(clear),
                                               at(&window.PageList()),
                                               accept(1005),
                                               accept(1008),
                                               accept(1022),
                                               accept(1009),
                                               accept(1023),
                                               accept(1010),
                                               accept(1024),
                                               accept(1014),
                                               accept(1013),
                                               accept(1015),
                                               accept(1017),
                                               accept(1018),
                                               accept(1016),
                                               accept(1020),
                                               accept(1011),
                                               accept(1019),
                                               accept(1012),
                                               accept(1054)};
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_LT(order[i - 1], order[i]) << "step " << i;
        EXPECT_LT(order[i], static_cast<std::ptrdiff_t>(visited.size())) << "step " << i;
    }

    // Another page: its own controls after the list, and none of the Accept page's.
    window.Sheet().setCurrentIndex(CPropSheet::Recycle);
    window.PageList().setFocus();
    QTest::keyClick(Focus(), Qt::Key_Tab);
    EXPECT_EQ(Focus(), Control(CPropSheet::Recycle, 1010)) << "Enable Recycle, the first";
    QTest::keyClick(Focus(), Qt::Key_Tab);
    EXPECT_EQ(Focus(), Control(CPropSheet::Recycle, 1076)) << "then its key, to its right";
}

TEST_F(WindowKeyboardTest, TabAndCtrlTabLeaveTheLogWhichTakesNoText) {
    window.AppendLog(L"note\r\n");
    window.Log().setFocus();
    QTest::keyClicks(Focus(), QStringLiteral("typed"));
    QTest::keyClick(Focus(), Qt::Key_Return);
    EXPECT_EQ(window.Log().Text(), QStringLiteral("note\r\n")) << "the logged lines stay as logged";
    EXPECT_TRUE(window.isVisible());

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {Qt::Key_Tab, Qt::NoModifier},
        {Qt::Key_Tab, Qt::ControlModifier},
        {Qt::Key_Backtab, Qt::ShiftModifier},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        window.Log().setFocus();
        QTest::keyClick(Focus(), c.key, c.modifiers);
        EXPECT_NE(Focus(), &window.Log());
        EXPECT_EQ(window.Log().Text(), QStringLiteral("note\r\n"));
    }
}

TEST_F(WindowKeyboardTest, MnemonicsAndShortcuts) {
    window.Log().setFocus();
    // A mnemonic presses its button as a click would be shown: a moment later.
    QTest::keyClick(Focus(), Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return FindControl<QRadioButton>(&window, 1000)->isChecked(); }))
        << "Alt+P: Plane";
    QTest::keyClick(Focus(), Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return FindControl<QRadioButton>(&window, 1001)->isChecked(); }))
        << "Alt+T: Translate";

    window.AppendLog(L"Poll = OK\r\n");
    window.Log().setFocus();
    QTest::keyClick(Focus(), Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return window.Log().Text().isEmpty(); }))
        << "Alt+C: the Clear button";
    window.AppendLog(L"Poll = OK\r\n");
    QTest::keyClick(Focus(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(window.Log().Text().isEmpty()) << "Ctrl+L: Clear";

    window.AppendLog(L"a\r\nb\r\n");
    QTest::keyClick(Focus(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a\nb\n")) << "Ctrl+Shift+C: Copy";

    CDialogScript script{CDialogScript::Accept()};
    QTest::keyClick(Focus(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(script.seen, QStringList({"Quorlin - Debug Last"})) << "Ctrl+D: Debug Last";
}

// A range check that refuses a field puts the focus back into it, its text selected, whether
// a button read the field or leaving the page did.
TEST_F(WindowKeyboardTest, TheFocusGoesBackToARefusedField) {
    CPropSheet& sheet = window.Sheet();
    auto* unit = static_cast<QLineEdit*>(Control(CPropSheet::RecycleKey, CPage8::kUnit));
    window.PageList().setCurrentRow(CPropSheet::RecycleKey);
    ASSERT_EQ(sheet.currentIndex(), CPropSheet::RecycleKey);
    unit->setText(QStringLiteral("17"));

    CScriptedOperator op;
    Control(CPropSheet::RecycleKey, CPage8::kRequestVariable)->setFocus();
    Click(sheet.PageAt(CPropSheet::RecycleKey), CPage8::kRequestVariable);
    EXPECT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(Focus(), unit);
    EXPECT_EQ(unit->selectedText(), QStringLiteral("17"));

    window.PageList().setFocus();
    window.PageList().setCurrentRow(CPropSheet::Recycle);
    EXPECT_EQ(sheet.currentIndex(), CPropSheet::RecycleKey) << "the page is kept";
    EXPECT_EQ(window.PageList().currentRow(), CPropSheet::RecycleKey) << "and its row";
    EXPECT_EQ(op.messages.size(), 2u);
    EXPECT_EQ(Focus(), unit);

    auto* count = static_cast<QLineEdit*>(Control(CPropSheet::Recycle, CPage9::kDispenseCount));
    unit->setText(QStringLiteral("3"));
    window.PageList().setCurrentRow(CPropSheet::Recycle);
    ASSERT_EQ(sheet.currentIndex(), CPropSheet::Recycle);
    count->setText(QStringLiteral("0"));
    window.PageList().setFocus();
    window.PageList().setCurrentRow(CPropSheet::Accept);
    EXPECT_EQ(sheet.currentIndex(), CPropSheet::Recycle);
    EXPECT_EQ(Focus(), count);
}

// At its smallest the window still shows every page's title, and each page whole.
TEST_F(WindowKeyboardTest, EveryPageInReachAtTheSmallestSize) {
    window.resize(window.minimumSize());
    QApplication::processEvents();
    EXPECT_EQ(window.size(), window.minimumSizeHint());
    CPageList& list = window.PageList();
    ASSERT_EQ(list.count(), CPropSheet::kPageCount);
    for (int row = 0; row < list.count(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(list.item(row)->text(), window.Sheet().tabText(row));
        EXPECT_TRUE(list.viewport()->rect().contains(list.visualItemRect(list.item(row))));
        list.setCurrentRow(row);
        QApplication::processEvents();
        const QWidget* page = window.Sheet().currentWidget();
        EXPECT_EQ(page, &window.Sheet().PageAt(static_cast<CPropSheet::Page>(row)));
        EXPECT_GE(page->width(), page->sizeHint().width());
        EXPECT_GE(page->height(), page->sizeHint().height());
    }
}

// Every window and dialog fits the room common screens leave it, frame and status bar included:
// 1366x768 at 1x, and 1920x1080 at twice the scale (960x540 to the widgets), each less a panel.
TEST(ScreenFitTest, EveryWindowFitsCommonScreens) {
    CTempProfile profile;
    CComSettings settings;
    CQuorlinDlg window{settings, QStringLiteral("/nonexistent/port")};
    CComSet setup(nullptr, {});
    CDebugDialog debug({40, 0, 182, 254, 33}, {1, 0, 48, 0, 55});
    CAboutDlg about;
    CMIStatus inhibits;
    CInputDialog input(QStringLiteral("Enter font size"));
    CFindDialog find(SFindSettings{});
    CMonitorDialog monitor({});
    const std::pair<const char*, QWidget*> windows[] = {
        {"main window", &window}, {"Setup", &setup},          {"Debug Last", &debug},
        {"About", &about},        {"inhibits", &inhibits},     {"input", &input},
        {"Find Device", &find},   {"Monitor", &monitor}};
    const QRect screens[] = {QRect(0, 0, 1366, 768 - 32), QRect(0, 0, 960, 540 - 24)};
    for (const QRect& available : screens) {
        for (const auto& [name, widget] : windows) {
            SCOPED_TRACE(testing::Message() << name << " in " << available.width() << "x"
                                            << available.height());
            const QRect placed =
                FittedGeometry(widget->sizeHint(), widget->minimumSizeHint(), available);
            // The frame around it: the title bar above, a border each side and below.
            const QRect framed = placed.adjusted(-kFrameAllowance.width() / 2,
                                                 -(kFrameAllowance.height() - kFrameAllowance.width() / 2),
                                                 kFrameAllowance.width() / 2, kFrameAllowance.width() / 2);
            EXPECT_TRUE(available.contains(framed))
                << placed.width() << "x" << placed.height() << " at " << placed.x() << ","
                << placed.y() << "; smallest " << widget->minimumSizeHint().width() << "x"
                << widget->minimumSizeHint().height();
        }
    }
    // The main window at the fitted size shows its status bar whole.
    window.setGeometry(FittedGeometry(window.sizeHint(), window.minimumSizeHint(), screens[1]));
    window.show();
    QApplication::processEvents();
    EXPECT_LE(window.Status().geometry().bottom(), window.height() - 1);
}

// The inhibit dialog's buttons keep their one size however the dialog is stretched.
TEST(MIStatusLayoutTest, ButtonsKeepTheirSize) {
    CMIStatus dialog;
    dialog.show();
    const auto widths = [&] {
        std::vector<int> w;
        for (int id : {CMIStatus::kEnableAllId, CMIStatus::kLowerId, CMIStatus::kUpperId,
                       CMIStatus::kFlipId, CMIStatus::kInhibitAllId, 1, 2}) {
            w.push_back(FindControl<QPushButton>(&dialog, id)->width());
        }
        return w;
    };
    const std::vector<int> before = widths();
    EXPECT_EQ(std::count(before.begin(), before.end(), before.front()), 7) << "one size";
    dialog.resize(dialog.size() * 2);
    QApplication::processEvents();
    EXPECT_EQ(widths(), before);
}

}  // namespace
}  // namespace quorlin::test
