// Helpers for the page tests (the application object comes from qt_app.cpp): a recorder of
// the command requests a page posts, and a scripted operator that answers the page's prompts
// and message boxes on the spot, noting what they showed.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "gui/control_id.h"
#include "gui/input_dialog.h"
#include "gui/pages/page_base.h"
#include "gui/prompter.h"

namespace quorlin::test {

using Post = std::pair<int, long>;

// Notes each request a page posts: its code and argument, and the whole request with the page
// fields it carries.
struct CPostRecorder {
    std::vector<Post> posts;
    std::vector<SCommandRequest> requests;
    SPageContext Context() {
        return {.post = [this](SCommandRequest request) {
            posts.push_back({request.code, request.argument});
            requests.push_back(std::move(request));
        }};
    }
};

// One scripted answer of the operator.
struct SAnswer {
    enum Kind { Type, Cancel, Yes, No } kind;
    QString text;  // what is typed for Type
};
inline SAnswer Typed(const QString& text) {
    return {SAnswer::Type, text};
}
inline SAnswer Cancelled() {
    return {SAnswer::Cancel, {}};
}
inline SAnswer AnswerYes() {
    return {SAnswer::Yes, {}};
}
inline SAnswer AnswerNo() {
    return {SAnswer::No, {}};
}

// Installed for its lifetime. Input prompts and Yes/No questions take the next scripted answer
// (a missing answer fails the test and cancels); message boxes are noted and closed with OK.
class CScriptedOperator {
  public:
    explicit CScriptedOperator(std::deque<SAnswer> answers = {})
        : answers_(std::move(answers)),
          prompter_([this](QDialog& dialog) { return Answer(dialog); }) {}

    void Add(SAnswer answer) { answers_.push_back(std::move(answer)); }
    bool AllAnswered() const { return answers_.empty(); }

    std::vector<QString> prompts;    // prompt texts of the input dialogs
    std::vector<QString> defaults;   // the value each input dialog offered
    std::vector<QString> questions;  // Yes/No questions
    std::vector<QString> messages;   // message boxes

  private:
    int Answer(QDialog& dialog) {
        if (auto* input = qobject_cast<CInputDialog*>(&dialog)) {
            prompts.push_back(FindControl<QLabel>(input, CInputDialog::kPromptId)->text());
            defaults.push_back(input->Edit()->text());
            const SAnswer answer = Next();
            if (answer.kind != SAnswer::Type) return QDialog::Rejected;
            input->Edit()->setText(answer.text);
            input->accept();
            return QDialog::Accepted;
        }
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        if (box == nullptr) {
            ADD_FAILURE() << "unexpected dialog";
            return QDialog::Rejected;
        }
        if (box->standardButtons() & QMessageBox::Yes) {
            questions.push_back(box->text());
            return Next().kind == SAnswer::Yes ? QMessageBox::Yes : QMessageBox::No;
        }
        messages.push_back(box->text());
        return QMessageBox::Ok;
    }

    SAnswer Next() {
        if (answers_.empty()) {
            ADD_FAILURE() << "the page asked more than the test answers";
            return Cancelled();
        }
        SAnswer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    std::deque<SAnswer> answers_;
    CScopedPrompter prompter_;
};

}  // namespace quorlin::test

namespace quorlin::test {

inline void Click(const CPageBase& page, int id) {
    auto* button = page.Control<QAbstractButton>(id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    button->click();
}

inline void Type(const CPageBase& page, int id, const QString& text) {
    auto* edit = page.Control<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << "no edit " << id;
    edit->setText(text);
}

class PagesTest : public ::testing::Test {
  protected:
    CPostRecorder recorder;
};

}  // namespace quorlin::test
