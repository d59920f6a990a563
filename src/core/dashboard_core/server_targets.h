#pragma once

// The server monitor's targets and the texts of server rows.

#include "core/dashboard_core/server_records.h"
#include "core/dashboard_core/subscription_item.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace zorv {

struct MonitorTarget
{
    QString target;
    bool is_auto = false;  // from a server record or a server cost item; false for a manual ping target
    bool operator==(const MonitorTarget&) const = default;
};

struct ServerTargetMetadata
{
    QString label;
    QString source;  // "server_record"
    QString detail_hint;
    QString tooltip;
    QString note_hint;
    bool operator==(const ServerTargetMetadata&) const = default;
};

// A cost item grouped under the server tag "服务器".
bool _is_server_subscription(const SubscriptionItem& item);
// The trimmed names of the server cost items, each once, in item order. A name
// that is no host ("My VPS") is kept: the monitor shows it as no valid address.
QStringList _subscription_server_targets(const QList<SubscriptionItem>& items);
// The trimmed targets of the records with monitoring on, each once, in record order.
QStringList _server_record_targets(const QList<ServerRecord>& records);
// Label, billing summary, tooltip and country hint of each record, by target.
QMap<QString, ServerTargetMetadata> _server_record_target_metadata(
    const QList<ServerRecord>& records, const QString& lang);
// The automatic targets, then the manual ones not yet present, each once; a
// manual target that cannot be handed to ping (see is_safe_monitor_target) is left out.
QList<MonitorTarget> _merge_monitor_targets(const QStringList& subscription_targets, const QStringList& manual_targets);

QString _server_item_status_text(
    const QString& lang, bool is_alive, double latency_ms, const QString& detail_text = {});
QString _server_item_meta_text(
    const SubscriptionItem& item, const QString& country_code, const QString& lang, const QString& status_text = {});
QString _server_item_tooltip(const SubscriptionItem& item, const QString& country_code, const QString& lang,
    const QString& status_text = {}, const QDate& today = QDate::currentDate());
QString _monitor_detail_text(const QString& target, const QString& country_code, bool is_auto, const QString& lang,
    const QString& status_text = {});

// An amount in the general number format: six significant digits, no
// trailing zeros, exponent form from one million up and below 0.0001.
QString general_number_text(double value);

}  // namespace zorv
