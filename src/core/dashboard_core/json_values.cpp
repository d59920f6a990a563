/*
 * Each conversion picks the accessor matching the stored JSON type, so a value of an unexpected
 * kind gives text or an empty result instead of a type error.
 */
#include "core/dashboard_core/json_values.h"

#include "compat/number_text.h"
#include "compat/text_util.h"

#include <QUuid>

namespace zorv {

QString json_value_text(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string&>());
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return QString::fromStdString(real_to_text(value.get<double>()));
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    // Arrays and objects land here and become one line of JSON, so [1, 2] yields text rather than
    // being dropped.
    default:
        return QString::fromStdString(dump_json(value, JsonStyle::Line));
    }
}

QString json_trimmed_text(const Json& value)
{
    return trim_unicode(json_value_text(value));
}

std::optional<double> json_number(const Json& value)
{
    if (value.is_number()) {
        const double d = value.get<double>();
        // NaN is the one value unequal to itself. It counts as no number, while an infinity passes
        // through.
        if (d != d)
            return std::nullopt;
        return d;
    }
    if (value.is_string())
        return parse_number(value.get_ref<const std::string&>());
    return std::nullopt;
}

QString new_uuid_text()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

}  // namespace zorv
