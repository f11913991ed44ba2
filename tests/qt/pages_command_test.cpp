// The command pages: the prompts and checks of the Encryption, Memory, Network and Free
// Command pages.
#include "gui/pages/encryption_page.h"
#include "gui/pages/free_command_page.h"
#include "gui/pages/memory_page.h"
#include "gui/pages/network_page.h"
#include "pages_test_support.h"
#include "transaction/operator_input.h"

namespace quorlin::test {
namespace {

using CommandPagesTest = PagesTest;

TEST_F(CommandPagesTest, EncryptionCodeMustBeSixDigits) {
    CPage4 page(recorder.Context());
    struct Case {
        const char* typed;
        long code;  // -1: refused
    };
    for (int id : {1005, 1007}) {
        const int command = id == 1005 ? 260 : 137;
        for (const Case& c : {Case{"000123", 123}, Case{"294061", 294061}, Case{"999999", 999999},
                              Case{"12345", -1}, Case{"1234567", -1}, Case{"12a456", -1},
                              Case{" 12345", -1}, Case{"", -1}}) {
            CScriptedOperator op({Typed(c.typed)});
            recorder.posts.clear();
            Click(page, id);
            EXPECT_EQ(op.prompts, (std::vector<QString>{"Enter new code as 6 digits e.g. 294061"}));
            EXPECT_EQ(op.defaults, (std::vector<QString>{""}));
            if (c.code < 0) {
                EXPECT_TRUE(recorder.posts.empty()) << c.typed;
                EXPECT_EQ(op.messages, (std::vector<QString>{"Illegal code format"}));
            } else {
                EXPECT_EQ(recorder.posts, (std::vector<Post>{{command, c.code}})) << c.typed;
                EXPECT_TRUE(op.messages.empty());
            }
        }
        CScriptedOperator op({Cancelled()});
        recorder.posts.clear();
        Click(page, id);
        EXPECT_TRUE(recorder.posts.empty());
        EXPECT_TRUE(op.messages.empty());
    }
}

TEST_F(CommandPagesTest, EncryptionPageShowsTheCodeWithSixDigits) {
    CPage4 page(recorder.Context());
    EXPECT_EQ(page.ShownCode(), "581736");
    page.ShowEncryptionCode(123);
    EXPECT_EQ(page.ShownCode(), "000123");
    page.ShowEncryptionCode(0);
    EXPECT_EQ(page.ShownCode(), "000000");
    page.ShowEncryptionCode(294061);
    EXPECT_EQ(page.ShownCode(), "294061");
}

TEST_F(CommandPagesTest, CurrencyRevisionTakesTwoLettersAsTypedOrNothing) {
    CPage5 page(recorder.Context());
    struct Case {
        const char* typed;
        long country;  // -1: refused
    };
    for (const Case& c :
         {Case{"gb", 26466}, Case{"GB", 18242}, Case{"", 0}, Case{"GBR", -1}, Case{"G", -1}}) {
        CScriptedOperator op({Typed(c.typed)});
        recorder.posts.clear();
        Click(page, 1007);
        EXPECT_EQ(op.prompts, (std::vector<QString>{"Enter 2 letter country code or empty"}));
        EXPECT_EQ(op.defaults, (std::vector<QString>{"GB"}));
        if (c.country < 0) {
            EXPECT_TRUE(recorder.posts.empty()) << c.typed;
            EXPECT_EQ(op.messages,
                      (std::vector<QString>{"Country code must be 2 letter or empty"}));
        } else {
            EXPECT_EQ(recorder.posts, (std::vector<Post>{{145, c.country}})) << c.typed;
        }
    }
    CScriptedOperator op({Cancelled()});
    recorder.posts.clear();
    Click(page, 1007);
    EXPECT_TRUE(recorder.posts.empty());
}

TEST_F(CommandPagesTest, AddressChangeOffersTheDestinationAndTakesOneWholeByte) {
    int destination = 57;
    SPageContext context = recorder.Context();
    context.destination = [&destination] { return destination; };
    CPage6 page(context);
    struct Case {
        const char* typed;
        long address;  // -1: refused
    };
    for (const Case& c :
         {Case{"0", 0}, Case{"255", 255}, Case{" 7", 7}, Case{"+9", 9}, Case{"256", -1},
          Case{"-1", -1}, Case{"12 ", -1}, Case{"1a", -1}, Case{"", -1}, Case{"99999999999", -1}}) {
        CScriptedOperator op({Typed(c.typed)});
        recorder.posts.clear();
        Click(page, 1008);
        EXPECT_EQ(op.prompts, (std::vector<QString>{"Enter new address"}));
        EXPECT_EQ(op.defaults, (std::vector<QString>{"57"}));
        if (c.address < 0) {
            EXPECT_TRUE(recorder.posts.empty()) << c.typed;
            EXPECT_EQ(op.messages, (std::vector<QString>{"Invalid address"}));
        } else {
            EXPECT_EQ(recorder.posts, (std::vector<Post>{{251, c.address}})) << c.typed;
        }
    }
    // The default follows the setting as it is when the button is pressed.
    destination = 2;
    CScriptedOperator op({Cancelled()});
    recorder.posts.clear();
    Click(page, 1008);
    EXPECT_EQ(op.defaults, (std::vector<QString>{"2"}));
    EXPECT_TRUE(recorder.posts.empty());
}

QString Numbers(int count) {
    QStringList numbers;
    for (int i = 0; i < count; ++i) numbers << QString::number(i % 256);
    return numbers.join(' ');
}

TEST_F(CommandPagesTest, FreeCommandIsCheckedBeforeItIsPosted) {
    CPage7 page(recorder.Context());
    struct Case {
        QString typed;
        QString refusal;  // empty: posted
    };
    const QString noCommand = QString::fromWCharArray(kNoFreeCommand);
    for (const Case& c :
         {Case{"254", ""}, Case{"1 2  3", ""}, Case{"  254 1 ", ""}, Case{Numbers(253), ""},
          Case{"1234", "Invalid Data length"}, Case{"0001", "Invalid Data length"},
          Case{"256", "Invalid Data"}, Case{"12,3", "Invalid Data"}, Case{"1 -2", "Invalid Data"},
          Case{Numbers(254), "Data Count too match"},
          Case{Numbers(254) + " x", "Data Count too match"},
          Case{Numbers(253) + " 1x", "Invalid Data"}, Case{"", noCommand},
          Case{"   ", noCommand}}) {
        CScriptedOperator op;
        page.Control<QPlainTextEdit>(CPage7::kText)->setPlainText(c.typed);
        const std::wstring before = page.CommandText();
        recorder.posts.clear();
        Click(page, CPage7::kSend);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(recorder.posts, (std::vector<Post>{{261, 0}})) << c.typed.toStdString();
            EXPECT_EQ(recorder.requests.back().freeText, c.typed.toStdWString());
            EXPECT_TRUE(op.messages.empty());
            EXPECT_EQ(page.CommandText(), c.typed.toStdWString());
        } else {
            EXPECT_TRUE(recorder.posts.empty()) << c.typed.toStdString();
            EXPECT_EQ(op.messages, (std::vector<QString>{c.refusal})) << c.typed.toStdString();
            EXPECT_EQ(page.CommandText(), before);
        }
        // The text stays in the page either way.
        EXPECT_EQ(page.ControlText(CPage7::kText), c.typed);
    }
}

}  // namespace
}  // namespace quorlin::test
