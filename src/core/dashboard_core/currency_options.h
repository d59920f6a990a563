#pragma once

// The currency choices of the dashboard's currency fields, in picker order.

#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace zorv {

struct CurrencyOption
{
    QString code;
    QString label;  // "<code>  <name in the language>"
    QPixmap flag;  // null when the currency has no flag
};

// For each code of currency_codes_for_picker(): the code, the code with two
// blanks and its name in `lang` (else English, else the code), and its flag
// rendered to fit `flag_size`. GUI thread only (the flags are pixmaps).
QList<CurrencyOption> _currency_options(
    const QString& lang = QStringLiteral("zh"), const QSize& flag_size = QSize(20, 14), qreal device_pixel_ratio = 1.0);

}  // namespace zorv
