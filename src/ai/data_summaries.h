#pragma once

// Short text summaries of the app's data for the system prompts of the chat
// path and the structured tool extractor. Each reads its source afresh and
// never fails: an unreadable source shows "(unavailable)".

#include "core/dashboard_core/server_records.h"
#include "core/dashboard_core/subscription_item.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace zorv {

// What the prompt-library summary needs of the library.
struct PromptSummaryEntry
{
    QString id {};
    QString title {};
    QString category_id {};
    QString text {};
    QString text_en {};
    QString image_path {};
    bool is_favorite = false;
};
struct PromptCategoryName
{
    QString id {};
    QString name {};
};
struct PromptLibraryDigest
{
    QList<PromptCategoryName> categories {};
    QList<PromptSummaryEntry> prompts {};  // in stored order
};

// Where the summaries read the app's data. Each reader may throw, which the
// summary shows as "(unavailable)". An unset reader reads a fresh dashboard
// store (dashboard.json) or prompt library (prompts.json) in the data folder.
struct AppDataReaders
{
    std::function<QList<ScheduleEvent>()> schedule_events {};
    std::function<QList<ServerRecord>()> servers {};
    std::function<QString()> settlement_currency {};
    std::function<PromptLibraryDigest()> prompt_library {};
    // The folder of rates_cache.json and ui_state.json; app_data_dir() when unset.
    std::function<QString()> data_dir {};
    // The current instant; the system clock when unset.
    std::function<QDateTime()> now {};
};

// The tool contract texts, built by the prompt contract module for a language.
struct ToolContractPrompts
{
    std::function<QString(const QString& lang)> chat {};
    std::function<QString(const QString& lang)> structured {};
    std::function<QString(const QString& lang, bool final_retry)> retry {};
};

struct ChatEnvironment
{
    AppDataReaders data {};
    ToolContractPrompts contracts {};
};

QDateTime summary_now(const AppDataReaders& readers);
QString summary_data_dir(const AppDataReaders& readers);
// The settlement currency of the dashboard store, trimmed and upper-cased; "USD"
// when it is empty or cannot be read.
QString read_settlement_currency(const AppDataReaders& readers);

// "Today: YYYY-MM-DD" (local date).
QString _today_context_line(const AppDataReaders& readers);

// One line per plan item; `with_canceled` adds the canceled field before settled.
QString _items_summary(const QList<SubscriptionItem>& items, const QString& lang, bool with_canceled = true,
    const QDate& today = QDate::currentDate());
QString _schedule_summary(const AppDataReaders& readers);
QString _servers_summary(const AppDataReaders& readers);
QString _prompt_library_summary(const AppDataReaders& readers);
QString _rates_summary(const AppDataReaders& readers);
QString _world_clock_summary(const QString& lang, const AppDataReaders& readers);

// Fixed decimals, correctly rounded from the double ("12.50").
QString fixed_decimals(double value, int places);

}  // namespace zorv
