#pragma once

// The finance card of the dashboard: a frame around the plans card that
// hands its drags on to the page's card column and opens the finance detail
// dialog from the plans card's detail button. The dialog shows the monthly
// history built by a factory, anew at every show, language change and
// assistant apply. Both speak Chinese for a code beginning with "zh" and
// English otherwise.

#include "dashboard_cards.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QShowEvent;
class QVBoxLayout;

namespace zorv {

namespace finance {
class FinanceService;
}

// Makes a fresh chart widget (the caller owns it); null counts as no chart.
using FinanceChartFactory = std::function<QWidget*()>;

// Chinese exactly when the code is not empty and begins with "zh".
bool finance_lang_is_zh(const QString& code);

class FinanceDetailDialog final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int INITIAL_WIDTH = 960;
    static constexpr int INITIAL_HEIGHT = 640;
    static constexpr int MINIMUM_WIDTH = 760;
    static constexpr int MINIMUM_HEIGHT = 480;

    // The service is kept for the dialog's owner and not used here.
    FinanceDetailDialog(finance::FinanceService* finance_service, FinanceChartFactory chart_factory = {},
        bool zh = true, QWidget* parent = nullptr);

    void refresh_all();
    void set_finance_lang(const QString& code);
    bool is_zh() const { return zh_; }
    // The widget the last refresh put up: the chart, or the no-chart label.
    QWidget* chart_content() const { return content_; }

signals:
    void finance_changed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _refresh_chart();
    void _apply_title();

    finance::FinanceService* finance_service_;
    FinanceChartFactory chart_factory_;
    bool zh_;
    QWidget* chart_container_ = nullptr;
    QVBoxLayout* chart_layout_ = nullptr;
    QPointer<QWidget> content_;
    bool built_unshown_ = false;
};

class FinanceDashboardTabs final : public FinanceCardBase
{
    Q_OBJECT
public:
    FinanceDashboardTabs(finance::FinanceService* finance_service, PlansCardBase* plans_card,
        FinanceChartFactory chart_factory = {}, bool zh = true, QWidget* parent = nullptr);
    ~FinanceDashboardTabs() override;

    void set_finance_lang(const QString& code) override;
    // Refreshes the detail dialog when it is open; nothing otherwise.
    void refresh_all() override;

    PlansCardBase* plans_card() const { return plans_card_; }
    FinanceDetailDialog* detail_dialog() const { return dialog_; }
    bool is_zh() const { return zh_; }

    // Opens the detail dialog, or brings the open one to the front.
    void _open_detail_dialog();

private:
    finance::FinanceService* finance_service_;
    PlansCardBase* plans_card_;
    FinanceChartFactory chart_factory_;
    bool zh_;
    QPointer<FinanceDetailDialog> dialog_;
};

}  // namespace zorv
