// What the nine operator pages share. A page never builds a ccTalk message: its buttons post
// command requests (code, argument) through the poster it is given. The page stores the busy
// mode the engine tells it and enables its controls by it, swallows the Enter key, answers
// tooltips with "Header N", and may refuse to be left while a field fails its range check.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/control_id.h"
#include "gui/pages/control_table.h"
#include "gui/pages/dialog_units.h"
#include "gui/pages/page_builder.h"

class QTabWidget;

class QAbstractButton;

namespace quorlin {

using CommandPoster = std::function<void(SCommandRequest request)>;

// What a page needs from its owner: where requests go, the two settings some pages read at the
// moment of use (the Network page's default address, the Recycle Key page's encryption rule),
// and the recycle unit the Recycle Key page holds, which the Recycle page's requests carry too.
// The defaults are the settings' and the page's own defaults.
struct SPageContext {
    CommandPoster post;
    std::function<int()> destination = [] { return 40; };
    std::function<bool()> encrypt = [] { return true; };
    std::function<int()> recycleUnit = [] { return 0; };
};

// "Header N" for a button whose command sends header N.
QString HeaderToolTip(int code);
// The tooltip a control's row gives it (empty for none).
QString ToolTipOf(const SControlSpec& row);

// Sets the request's argument when there is one; false (nothing is posted) when there is not.
bool SetArgument(SCommandRequest& request, std::optional<long> argument);

class CPageBase : public QWidget {
    Q_OBJECT
  public:
    // `width` × `height`: the page's client area in dialog units.
    CPageBase(SPageContext context, std::span<const SControlSpec> table, int width, int height,
              QWidget* parent);

    const QString& Title() const { return title_; }

    // From the engine: stores the mode and enables or disables the controls by it.
    void SetBusyMode(EBusyMode mode);
    EBusyMode BusyMode() const { return busyMode_; }

    // The tooltip switch; "Clear ToolTips" turns it off on the first six pages.
    void SetToolTipsOn(bool on);
    bool ToolTipsOn() const { return toolTipsOn_; }

    // Leaving the page for another tab: reads the fields with their range checks. False keeps
    // the page selected (the range message has been shown).
    virtual bool CanLeave() { return true; }
    // After a refused leave: the focus back into the field the range check refused.
    void FocusRefusedField();

    // The controls that take the focus, in the order Tab visits them: row by row as the page
    // shows them, left to right within a row.
    const std::vector<QWidget*>& FocusOrder() const { return focusOrder_; }

    template <typename Widget>
    Widget* Control(int id) const {
        return FindControl<Widget>(this, id);
    }
    QString ControlText(int id) const;
    void SetControlText(int id, const QString& text);

    // The button of this page that asks for `code` and is live in `mode` (a run's stop
    // control), or none.
    QAbstractButton* ButtonFor(int code, EBusyMode mode) const;

    // Request rules post through the page as well.
    void Post(SCommandRequest request);
    const SPageContext& Context() const { return context_; }

    // The dialog units the page is laid out in now (they follow the page's font).
    const CDialogUnits& Units() const { return units_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    // The end of every page's construction: tooltips and busy mode applied to the controls.
    void Initialise(const QString& title);
    // A range check refused the field with control id `id`: the focus goes there, its text
    // selected, so the operator can put it right at once.
    void RefuseField(int id);
    // The common rule: each control is live in its row's modes. Pages add their own rules.
    virtual void ApplyBusyMode();
    // After the tooltip switch was set: a page whose tooltips change with its state puts its
    // own on or off.
    virtual void ApplyOwnToolTips() {}

    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void OnCommand(const SControlSpec& row);
    void LayOut();

    SPageContext context_;
    std::vector<SBuiltControl> controls_;
    std::vector<QWidget*> focusOrder_;
    QWidget* refusedField_ = nullptr;
    CDialogUnits units_;
    int width_;
    int height_;
    QString title_;
    EBusyMode busyMode_ = EBusyMode::Idle;
    bool toolTipsOn_ = true;
};

// Makes `sheet` refuse to leave a page whose CanLeave() fails: the page is selected again.
void KeepPageOnFailedLeave(QTabWidget& sheet);

// Reads an integer field from an edit for a range check: the text, blanks aside, must be one
// number. `field` takes any number read, in range or not (the request still goes out with
// it); true only when the number is within [low, high].
bool ReadRangedField(const QString& text, int low, int high, int& field);

}  // namespace quorlin
