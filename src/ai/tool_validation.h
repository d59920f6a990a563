#pragma once

// The one deterministic pass between a model's proposal and any change of
// data: plan categories, billing types, real currency codes, plan dates, tags,
// income settlement dates, amounts within the ledger's range (above zero,
// where 0 means nothing else), mini-rate currencies and amounts, schedule
// dates and colours, prompt image sources, names and notes without control
// or bidirectional characters, and no duplicate adds. A record is refused
// whole, never written on a guess, when a date is no date (every such date
// is named), it ends before it starts, its amount is no plain decimal number
// ("15,5") or one the ledger cannot hold, its currency is unknown, its name
// is longer than the plan editor takes, or another record of the batch
// changes the same target differently. Every change is reported as an
// English note that begins with "AI validator".

#include "ai/ai_tools.h"
#include "core/dashboard_core/subscription_item.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zorv {

// The tag keys of a plan category ("cost", "income" or "debt").
using TagKeysFunction = std::function<QStringList(const QString& category)>;

struct ToolValidationContext
{
    QString lang = QStringLiteral("zh");
    QString today {};  // YYYY-MM-DD
    QString default_currency {};  // given to records without a currency
    QList<SubscriptionItem> items {};
    // Codes of the cached rate catalog; a code known to it or to the currency
    // catalog is a real currency.
    QSet<QString> rate_codes {};
    // The saved tag lists; empty means the ones in dashboard.json (read afresh on every call).
    TagKeysFunction tag_keys {};
};

struct ToolValidationResult
{
    ToolCalls tools {};
    QStringList notes {};
};

struct ToolValidationContextArgs
{
    QString lang = QStringLiteral("zh");
    std::optional<QString> today {};
    std::optional<QString> default_currency {};
    QList<SubscriptionItem> items {};
    QSet<QString> rate_codes {};
    TagKeysFunction tag_keys {};
    // The store's settlement currency, asked only when no usable default currency
    // is given; empty means the one saved in dashboard.json.
    std::function<QString()> saved_settlement_currency {};
};

ToolValidationContext build_tool_validation_context(const ToolValidationContextArgs& args = {});

ToolValidationResult validate_tool_calls(
    const ToolCalls& tools, const std::optional<ToolValidationContext>& context = std::nullopt);

// The currency rule: the upper-cased code without blanks or invisible
// characters when the currency catalog or `rate_codes` knows it ("RMB" is
// read as CNY), else empty.
QString normalize_tool_currency(const QString& value, const QSet<QString>& rate_codes = {});

// The settlement currency of a freshly loaded dashboard store, or empty when
// the store cannot be built.
QString saved_dashboard_settlement_currency();

}  // namespace zorv
