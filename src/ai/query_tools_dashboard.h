#pragma once

// The read-only dashboard and server tools of the agent loop: query_dashboard
// over the dashboard store, the rates cache and the clock settings, and
// resolve_server_country; plus the monitored-server list every read tool
// shares and the check that keeps a final answer honest about servers of
// unknown country. Each call reads the files afresh and writes nothing.

#include "ai/read_tool_common.h"

#include <QDate>
#include <QString>

namespace zorv {

class DashboardDataManager;

// At most this many targets are looked at by one resolve_server_country call.
inline constexpr int RESOLVE_SERVER_COUNTRY_MAX_TARGETS = 50;

Json query_dashboard(
    const Json& params, const QDate& today, const QString& lang = QStringLiteral("zh"), const ReadToolEnv& env = {});
Json resolve_server_country(
    const Json& params, const QString& lang = QStringLiteral("zh"), const ReadToolEnv& env = {});

// The monitored servers: server records (monitoring on), then ledger server
// plans, then manual ping targets, each target once. Listing the plans may
// fail quietly; a ledger that cannot be opened throws.
Json server_list(const DashboardDataManager& store, const QString& lang, const ReadToolEnv& env);

// {available, base, date, rates} of rates_cache.json, or {available: false}.
Json rates_snapshot(const ReadToolEnv& env);
// {active_tab, city_ids} of ui_state.json's world clock.
Json world_clock_snapshot(const ReadToolEnv& env);
// The assistant's settings without API keys, tokens or stored chats; base
// addresses without query strings or credentials.
Json safe_ai_chat_settings(const Json& ai_chat);

// The final answer, with one sentence added when the user asked for servers
// of a country and some servers have no known country.
QString server_country_check(const QString& text, const QString& prompt, const Json& results, const QString& lang);
// The request asks how many or which servers stand in a country.
bool asks_server_count_by_country(const QString& prompt);

}  // namespace zorv
