/*
 * Copies the always-on-top flag from the window containing the parent to the dialog, leaving the
 * dialog's other flags set.
 */
#include "stay_on_top.h"

#include <QWidget>

namespace zorv {

void _inherit_stay_on_top_from_parent(QWidget* dialog, const QWidget* parent)
{
    if (!dialog || !parent)
        return;
    const QWidget* top = parent->window();
    if (!top || !top->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    dialog->setWindowFlags(dialog->windowFlags() | Qt::WindowStaysOnTopHint);
}

}  // namespace zorv
