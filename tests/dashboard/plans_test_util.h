#pragma once

// What the plans card, row and editor tests share: EUR rates of USD 1.1,
// JPY 165 and CNY 7.7, a fixed clock, plans made in one line, and card
// services that answer in place of the user and record what was asked.

#include "core/dashboard_core/subscription_item.h"
#include "core/exchange_service.h"
#include "dashboard/plan_editor.h"
#include "dashboard/plans_card.h"

#include <QAction>
#include <QMenu>
#include <QTextDocument>
#include <functional>
#include <memory>

namespace zorv::test {

inline QString u(const char* text)
{
    return QString::fromUtf8(text);
}

inline ExchangeSnapshot test_rates()
{
    ExchangeSnapshot snapshot;
    snapshot.date = QStringLiteral("2024-04-10");
    snapshot.eur_rates.set(QStringLiteral("EUR"), 1.0);
    snapshot.eur_rates.set(QStringLiteral("USD"), 1.1);
    snapshot.eur_rates.set(QStringLiteral("JPY"), 165.0);
    snapshot.eur_rates.set(QStringLiteral("CNY"), 7.7);
    return snapshot;
}

inline QDateTime clock_at(const char* iso_date, const char* time = "12:00:00")
{
    return QDateTime(
        QDate::fromString(QLatin1String(iso_date), Qt::ISODate), QTime::fromString(QLatin1String(time), Qt::ISODate));
}

inline SubscriptionItem plan(const QString& id, const QString& name, const char* category, double amount,
    const char* currency = "USD", const QString& tag = {}, const char* billing = "monthly",
    const char* start = "2024-01-01")
{
    SubscriptionItem item;
    item.id = id;
    item.name = name;
    item.category = QLatin1String(category);
    item.billing_type = QLatin1String(billing);
    item.amount = amount;
    item.currency = QLatin1String(currency);
    item.start_date = QLatin1String(start);
    item.day_of_month = item.start_date.right(2).toInt();
    item.tag = tag;
    return item;
}

// The plain text of a rich-text label, non-breaking spaces kept.
inline QString rich_to_text(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toRawText().replace(QChar(0x2029), QLatin1Char('\n')).replace(QChar(0x2028), QLatin1Char('\n'));
}

// Answers the card's questions and records them.
struct PlansCardScript
{
    QDateTime now = clock_at("2024-04-10");
    // The editor: filled in by the test; returns whether it is saved.
    std::function<bool(AddSubscriptionDialog& editor)> editor = [](AddSubscriptionDialog&) { return false; };
    // The menu entry to choose by its data ("edit", "delete", ...); empty: close the menu.
    QString menu_choice;
    bool confirm_answer = true;
    QStringList menu_entries;  // data of the entries of the last menu shown
    QStringList menu_texts;
    QStringList confirmations;  // "<title>|<message>|<accept>|<cancel>"
    QStringList lookups;  // targets asked for
    QList<CountryLookupCallback> pending_lookups;
    QStringList messages;
    int editors = 0;

    PlansCardServices services()
    {
        PlansCardServices s;
        s.rows_per_pass = 0;
        s.now = [this] { return now; };
        s.lookup = [this](const QString& target, const QString&, QObject*, CountryLookupCallback done) {
            lookups << target;
            pending_lookups << done;
            return true;
        };
        s.run_editor = [this](AddSubscriptionDialog& dialog) {
            ++editors;
            return editor(dialog);
        };
        s.run_menu = [this](QMenu& menu, const QPoint&) -> QAction* {
            menu_entries.clear();
            menu_texts.clear();
            QAction* chosen = nullptr;
            for (QAction* action : menu.actions()) {
                menu_entries << action->data().toString();
                menu_texts << action->text();
                if (!menu_choice.isEmpty() && action->data().toString() == menu_choice)
                    chosen = action;
            }
            return chosen;
        };
        s.confirm = [this](QWidget*, const QString& title, const QString& message, const QString& accept,
                        const QString& cancel) {
            confirmations << QStringList {title, message, accept, cancel}.join(QLatin1Char('|'));
            return confirm_answer;
        };
        s.editor.text_input = [](QWidget*, const QString&, const QString&, const QString&, const QString&,
                                  const QString&) { return std::make_pair(QString(), false); };
        s.editor.message
            = [this](QWidget*, const QString&, const QString& message, const QString&) { messages << message; };
        return s;
    }
};

}  // namespace zorv::test

Q_DECLARE_METATYPE(zorv::SubscriptionItem)
