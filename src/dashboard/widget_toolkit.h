#pragma once

// The small pieces the dashboard's cards and dialogs share.
//
// - CardDragProxy: pick a card up by pressing on any part of it that is not
//   an input control and dragging.
// - _inherit_stay_on_top_from_parent: every dashboard dialog takes the main
//   window's stay-on-top flag, so it never opens behind it.
// - IsoDateLinePicker: the YYYY-MM-DD date field with its calendar button.
// - FocusLineEdit: a line edit that selects its whole text when it gains focus.
// - _dashboard_icon / _make_icon_button: the painted tool-button icons.

#include "card_drag_proxy.h"
#include "dashboard_icons.h"
#include "iso_date_picker.h"
#include "widgets/focus_line_edit.h"
#include "widgets/stay_on_top.h"
