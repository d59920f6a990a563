#pragma once

// The font of amounts, times and metrics: one whose ten digits all have the
// same advance and sit on the baseline, so columns line up and changing
// values do not jitter.

#include <QFont>
#include <QStringList>

class QWidget;

namespace zorv {

// Families in order of preference; the first installed one wins. Each has
// tabular lining digits by default (Qt 6.4 cannot switch OpenType features
// on, so the families are chosen for their default figures).
const QStringList& NUMERIC_FONT_FAMILIES();

QFont numeric_font(int point_size, QFont::Weight weight = QFont::Normal);
void apply_numeric_font(QWidget* widget, int point_size, QFont::Weight weight = QFont::Normal);

}  // namespace zorv
