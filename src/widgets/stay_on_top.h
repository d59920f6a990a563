#pragma once

// Dialogs opened from an always-on-top window would otherwise open behind it
// and seem not to react: they take the flag over from their parent's window.

class QWidget;

namespace zorv {

// Adds WindowStaysOnTopHint to `dialog` when the top-level window of `parent`
// has it; without a parent, or when that window is not on top, nothing
// changes. Call it in the dialog's constructor, before it is shown.
void _inherit_stay_on_top_from_parent(QWidget* dialog, const QWidget* parent);

}  // namespace zorv
