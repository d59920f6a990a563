#pragma once

// The finance detail dialog's content: how the plans add up month by month
// over the last twelve months. A painted curve of the monthly cost, income
// and debt totals in CNY (whatever the settlement currency is), and below it
// a table of the same months in the plans' own currencies with a net figure
// in CNY. Texts are Chinese for "zh" and English for every other code.

#include "core/dashboard_core/subscription_item.h"
#include "core/exchange_service.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>

namespace zorv {

// The twelve (year, month) pairs ending with the month of `today`, oldest first.
QList<std::pair<int, int>> history_months(const QDate& today);

// The curve: one point per month for each of the three series.
class HistoryChartWidget final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MINIMUM_HEIGHT = 360;

    HistoryChartWidget(const QStringList& labels, const QList<double>& cost_values, const QList<double>& debt_values,
        const QList<double>& income_values, const QString& lang, QWidget* parent = nullptr);

    const QStringList& labels() const { return labels_; }
    const QList<double>& cost_values() const { return cost_; }
    const QList<double>& debt_values() const { return debt_; }
    const QList<double>& income_values() const { return income_; }
    // The scale's top: the largest value, at least 1.
    double scale_max() const;
    // The five value labels of the left axis, top first.
    QStringList value_label_texts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList labels_;
    QList<double> cost_;
    QList<double> debt_;
    QList<double> income_;
    QString lang_;
};

// A new widget (the caller owns it) with the heading, the curve (or a note
// when there are no rates or no CNY rate) and the month table. `today`
// decides which twelve months are shown.
QWidget* _build_history_content_widget(const QList<SubscriptionItem>& items, const QString& lang,
    const std::optional<ExchangeSnapshot>& snapshot, const QDate& today = QDate::currentDate());

}  // namespace zorv
