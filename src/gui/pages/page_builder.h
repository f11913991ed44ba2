// The one builder of the pages: turns a control table into widgets and places them through the
// dialog font's metrics.
#pragma once

#include <span>
#include <vector>

#include "gui/pages/control_table.h"

class QWidget;

namespace quorlin {

class CDialogUnits;

struct SBuiltControl {
    const SControlSpec* row;
    QWidget* widget;
};

// Creates one child of `page` per row, in table order (later rows are drawn above earlier
// ones, so frames come before the radios they surround). Controls with an id carry it as
// their object name and "controlId" property.
std::vector<SBuiltControl> BuildControls(QWidget& page, std::span<const SControlSpec> table);

// The average character width at which every text of the controls fits its control in full
// (0 when there is none). The templates were drawn for a narrow dialog font; with a wider
// one, widening the whole page by one factor keeps every proportion and clips no text.
double TextFittingWidth(const std::vector<SBuiltControl>& controls);

// The controls that take the focus by Tab, in reading order: rows from the top (controls whose
// middles lie within half a button's height of each other share a row), left to right in each.
std::vector<QWidget*> OrderByPlace(const std::vector<SBuiltControl>& controls);

// Moves and sizes every control to its row's place, converted through `units`.
void PlaceControls(const std::vector<SBuiltControl>& controls, const CDialogUnits& units);

}  // namespace quorlin
