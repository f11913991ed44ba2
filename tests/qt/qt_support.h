// Helpers for the widget tests: one QApplication for the whole run (made by the environment in
// qt_app.cpp), a throw-away profile location, a script of answers for modal dialogs, and a wait
// for something the event loop brings about (a frame from the simulated device, say).
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>

#include "gui/prompter.h"

namespace quorlin::test {

// Points the per-user profile and the state folder (where session records go) at a fresh empty
// directory for the life of the object, then back at the ones before it.
class CTempProfile {
  public:
    CTempProfile();
    ~CTempProfile();
    CTempProfile(const CTempProfile&) = delete;
    CTempProfile& operator=(const CTempProfile&) = delete;
    QString Path() const { return dir_.path(); }
    // The profile file as CComSettings writes it.
    QString File() const;
    QString StateHome() const { return dir_.path() + QStringLiteral("/state"); }
    // Where the window writes its session records.
    QString SessionFolder() const;

  private:
    QTemporaryDir dir_;
    QString previous_;
    QByteArray previousState_;
};

// A dark palette as desktops give it to Fusion: light text on dark grey.
QPalette DarkPalette();

// Runs the event loop until `condition` holds or `timeoutMs` has passed; the result says which.
// For events from other threads and processes only; never a stand-in for a fixed delay.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Answers the modal dialogs of the code under test, in order, from a list of handlers. Every
// dialog seen is recorded; a dialog with no handler left fails the test and is cancelled.
class CDialogScript {
  public:
    using Answer = std::function<int(QDialog&)>;
    CDialogScript() = default;
    explicit CDialogScript(std::initializer_list<Answer> answers) : answers_(answers) {}
    ~CDialogScript();

    void Then(Answer answer) { answers_.push_back(std::move(answer)); }

    // Message boxes' texts and other dialogs' titles, in the order they were shown.
    QStringList seen;
    bool Done() const { return answers_.empty(); }

    // Handlers for the common cases.
    static Answer Accept();
    static Answer Cancel();
    static Answer Press(QMessageBox::StandardButton button);  // a message box's button
    static Answer Type(const QString& text);                  // CInputDialog: type, then OK

  private:
    int Next(QDialog& dialog);
    std::deque<Answer> answers_;
    CScopedPrompter prompter_{[this](QDialog& dialog) { return Next(dialog); }};
};

}  // namespace quorlin::test
