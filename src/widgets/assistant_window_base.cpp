/*
 * Passes the parent to QDialog and adds no behaviour of its own.
 */
#include "widgets/assistant_window_base.h"

namespace zorv {

AssistantWindowBase::AssistantWindowBase(QWidget* parent)
    : QDialog(parent)
{ }

}  // namespace zorv
