// CFindDialog: "Find Device", for the operator whose device does not answer. It searches at
// once, on the port in use at its rate; two check boxes widen the next search ("Find Again") to
// every serial port present and to every rate Setup offers. While it runs a progress line says
// what is being tried; then the table lists what answered and how, and the advice says what to
// change. "Cancel" ends a search at once; with none running it closes the dialog.
//
// The search needs the port to itself: the caller closes its own first and opens it again after.
#pragma once

#include <QDialog>

#include "finder/finder.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace quorlin {

class CFinderDriver;

class CFindDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CFindDialog(SFindSettings settings, QWidget* parent = nullptr);
    ~CFindDialog() override;

    // A search with the check boxes as they stand; the table and the advice start empty.
    void StartSearch();
    bool Searching() const;
    const SFindReport& Report() const;

    QCheckBox* AllPortsBox() const { return allPorts_; }
    QCheckBox* AllSpeedsBox() const { return allSpeeds_; }
    QLabel* ProgressLine() const { return progress_; }
    QTableWidget* Table() const { return table_; }
    QLabel* Advice() const { return advice_; }
    QPushButton* FindAgainButton() const { return findAgain_; }
    QPushButton* CancelButton() const { return cancel_; }

    // Escape and the close box cancel a running search first, as "Cancel" does.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnFinished();
    void OnCancel();

    SFindSettings settings_;
    CFinderDriver* driver_;
    QCheckBox* allPorts_;
    QCheckBox* allSpeeds_;
    QLabel* progress_;
    QTableWidget* table_;
    QLabel* advice_;
    QPushButton* findAgain_;
    QPushButton* cancel_;
    bool started_ = false;
};

}  // namespace quorlin
