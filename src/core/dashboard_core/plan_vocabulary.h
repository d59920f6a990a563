#pragma once

// The vocabulary of the dashboard's plans: categories, billing types and the
// tags plans are grouped by, with their labels in the seven interface
// languages, and the user's editable tag lists kept in dashboard.json under
// "tag_categories".

#include "compat/json_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <string_view>

namespace zorv {

struct SubscriptionItem;

// The interface languages, in the column order of every label table.
inline constexpr std::array<std::string_view, 7> LANG_CODES = {"zh", "en", "es", "de", "fr", "ja", "ko"};

// Position of a language code in LANG_CODES, or -1 for any other code.
int lang_index(const QString& lang);

// One row of a label table: a key and its label in each of the seven languages (LANG_CODES order).
struct LabelRow
{
    std::string_view key;
    std::array<std::string_view, 7> labels;

    // The label in `lang`, else the English one, else the key.
    QString label(const QString& lang) const;
};

// Plan categories; their keys, in this order, are the valid categories.
extern const std::array<LabelRow, 3> CAT_LABELS;
// Billing types, in this order; also the valid billing cycles of server records.
inline constexpr std::array<std::string_view, 4> BILLING_KEYS = {"monthly", "quarterly", "yearly", "once"};
extern const std::array<LabelRow, 4> BILLING_LABELS;

// Built-in tag keys per category.
extern const std::array<std::string_view, 8> TAG_KEYS;
extern const std::array<std::string_view, 5> TAG_KEYS_INCOME;
extern const std::array<std::string_view, 2> TAG_KEYS_DEBT;
// Labels of the 14 built-in tags (the zh label is the key itself).
extern const std::array<LabelRow, 14> TAG_LABELS_ML;

struct TagColor
{
    std::string_view key;
    std::string_view color;
};
extern const std::array<TagColor, 14> TAG_COLORS;
// The colour of a tag without an entry (that of "其他").
inline constexpr std::string_view DEFAULT_TAG_COLOR = "#6b7280";

struct TagMapping
{
    std::string_view from;
    std::string_view to;
};
// Cost tags of earlier data that now count as "生活".
extern const std::array<TagMapping, 3> LEGACY_COST_TAG_MAP;

// The member of dashboard.json that holds the user's tag lists.
inline constexpr std::string_view TAG_CATEGORY_DATA_KEY = "tag_categories";

// Tags with a meaning of their own elsewhere.
inline constexpr std::string_view SERVER_TAG = "服务器";

// The user's tag lists: always the three categories, each list non-empty.
struct TagCategories
{
    QStringList cost;
    QStringList income;
    QStringList debt;

    // The list of "cost", "income" or "debt"; an empty list for anything else.
    QStringList value(const QString& category) const;
    // {"cost": [...], "income": [...], "debt": [...]} in this order.
    Json to_json() const;
    bool operator==(const TagCategories&) const = default;
};

bool is_category_key(const QString& value);
bool is_billing_key(const QString& value);

// Label of a category / billing type in `lang` (English fallback; the raw key without a row).
QString category_label(const QString& key, const QString& lang);
QString billing_label(const QString& key, const QString& lang);
// The colour of a tag key, DEFAULT_TAG_COLOR for a tag without one.
QString tag_color(const QString& tag_key);

// Fresh copies of the three built-in lists.
TagCategories _default_tag_categories();
// Cleans any value (what was read from the file, or what a caller hands the store).
TagCategories _normalize_tag_categories(const Json& raw);
// The lists as saved in dashboard.json in the data folder (built-in lists when the file is unusable).
// Parses the file only when it changed since the previous call.
TagCategories _saved_tag_categories();
// The same, read from the given file.
TagCategories saved_tag_categories_from(const QString& path);
// Forgets what _saved_tag_categories remembered (the store calls it after each save).
void invalidate_saved_tag_categories();

// The saved list of "cost", "income" or "debt"; the built-in cost list for any other value.
QStringList _tag_keys_for_category(const QString& category);
// The display text of a tag key.
QString _label_for_tag(const QString& tag_key, const QString& lang);
// The tag under which a plan item is grouped.
QString _normalize_subscription_tag(const SubscriptionItem& sub);
// The same with the lists given (for callers that hold them already).
QString normalize_subscription_tag_with(const SubscriptionItem& sub, const TagCategories& lists);

}  // namespace zorv
