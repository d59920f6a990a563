/*
 * Turns the picker's currency codes into ready-made rows in a single pass, keeping their order and
 * dropping none.
 */
#include "core/dashboard_core/currency_options.h"

#include "core/constants.h"
#include "core/flags.h"

namespace zorv {

QList<CurrencyOption> _currency_options(const QString& lang, const QSize& flag_size, qreal device_pixel_ratio)
{
    QList<CurrencyOption> options;
    for (const QString& code : currency_codes_for_picker()) {
        const CurrencyNames* names = find_currency_names(code);
        QString name = names ? names->name(lang) : QString();
        if (name.isEmpty() && names)
            name = names->name(QStringLiteral("en"));
        // Reached when the code has no names entry and when its names are empty; the label then
        // shows the code twice.
        if (name.isEmpty())
            name = code;
        options.append(
            {code, code + QStringLiteral("  ") + name, get_currency_flag_pixmap(code, flag_size, device_pixel_ratio)});
    }
    return options;
}

}  // namespace zorv
