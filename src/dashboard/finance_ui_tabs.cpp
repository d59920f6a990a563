/*
 * Shows the finance details on demand and keeps them current while they are open. The card tracks
 * one dialog at a time, parents it to the top-level window and gives it the chart factory; the
 * dialog calls that factory for each rebuild and swaps the result into its layout. Language and
 * refresh calls on the card are passed on to an open dialog. A finished dialog is dropped and
 * deleted, so the next opening builds a new one from the language stored on the card.
 */
#include "finance_ui_tabs.h"

#include "widgets/stay_on_top.h"

#include <QLabel>
#include <QLayoutItem>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zorv {

namespace {

// The window sheet has no rule for a dialog's own background.
constexpr char DIALOG_RULES[] = "QDialog#FinanceDetailDialog { background: #1f1f1f; }";

}  // namespace

// The case matters: "zh" and "zh-CN" pass, "ZH" does not.
bool finance_lang_is_zh(const QString& code)
{
    return !code.isEmpty() && code.startsWith(QLatin1String("zh"));
}

// ---- The detail dialog ----------------------------------------------------------------------

FinanceDetailDialog::FinanceDetailDialog(
    finance::FinanceService* finance_service, FinanceChartFactory chart_factory, bool zh, QWidget* parent)
    : QDialog(parent)
    , finance_service_(finance_service)
    , chart_factory_(std::move(chart_factory))
    , zh_(zh)
{
    setObjectName(QStringLiteral("FinanceDetailDialog"));
    setStyleSheet(QString::fromLatin1(DIALOG_RULES));
    _inherit_stay_on_top_from_parent(this, parent);
    setSizeGripEnabled(true);
    _apply_title();
    resize(INITIAL_WIDTH, INITIAL_HEIGHT);
    setMinimumSize(MINIMUM_WIDTH, MINIMUM_HEIGHT);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    chart_container_ = new QWidget(this);
    chart_container_->setObjectName(QStringLiteral("FinanceChartContainer"));
    chart_layout_ = new QVBoxLayout(chart_container_);
    chart_layout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chart_container_, 1);

    _refresh_chart();
    built_unshown_ = true;
}

void FinanceDetailDialog::_apply_title()
{
    setWindowTitle(zh_ ? QStringLiteral("明细") : QStringLiteral("Details"));
}

void FinanceDetailDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Every show brings the figures of that moment; the content built by the
    // constructor is still current at the first one.
    if (built_unshown_)
        built_unshown_ = false;
    else
        _refresh_chart();
}

void FinanceDetailDialog::refresh_all()
{
    _refresh_chart();
}

// The flag is set first because the title and the no-chart label read it. The factory is given no
// language, so it has to know the current one by itself.
void FinanceDetailDialog::set_finance_lang(const QString& code)
{
    zh_ = finance_lang_is_zh(code);
    _apply_title();
    _refresh_chart();
}

void FinanceDetailDialog::_refresh_chart()
{
    while (QLayoutItem* item = chart_layout_->takeAt(0)) {
        // The old chart lives on until the event loop runs, so a refresh started from one of its
        // own handlers can return. Hiding it keeps it from showing beside the new one.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the item, and deleting it leaves its widget alone.
        delete item;
    }
    // Calling an empty std::function throws, hence the test.
    QWidget* chart = chart_factory_ ? chart_factory_() : nullptr;
    if (!chart) {
        auto* label = new QLabel(zh_ ? QStringLiteral("暂无图表数据") : QStringLiteral("No chart data"));
        label->setObjectName(QStringLiteral("FinanceNoChartLabel"));
        label->setStyleSheet(QStringLiteral("color:#777; font-size:11px;"));
        chart = label;
    }
    // The layout makes the container the chart's parent, and so its owner.
    chart_layout_->addWidget(chart);
    content_ = chart;
}

// ---- The finance card -----------------------------------------------------------------------

FinanceDashboardTabs::FinanceDashboardTabs(finance::FinanceService* finance_service, PlansCardBase* plans_card,
    FinanceChartFactory chart_factory, bool zh, QWidget* parent)
    : FinanceCardBase(parent)
    , finance_service_(finance_service)
    , plans_card_(plans_card)
    , chart_factory_(std::move(chart_factory))
    , zh_(zh)
{
    setObjectName(QStringLiteral("FinanceDashboardTabs"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (plans_card_) {
        layout->addWidget(plans_card_);
        // The page's card column drags the whole frame.
        connect(plans_card_, &DashboardCard::drag_requested, this, &DashboardCard::drag_requested);
        connect(plans_card_, &PlansCardBase::detail_requested, this, &FinanceDashboardTabs::_open_detail_dialog);
    }
}

FinanceDashboardTabs::~FinanceDashboardTabs()
{
    // The dialog sits on the top-level window, which may outlive the card.
    delete dialog_.data();
}

void FinanceDashboardTabs::_open_detail_dialog()
{
    if (!dialog_) {
        auto* dialog = new FinanceDetailDialog(finance_service_, chart_factory_, zh_, window());
        connect(dialog, &FinanceDetailDialog::finance_changed, this, &FinanceCardBase::finance_changed);
        // Clearing the pointer at once, ahead of the deferred deletion, keeps the next opening
        // from reviving a dialog about to go. The comparison spares a newer dialog tracked by
        // then.
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            if (dialog_ == dialog)
                dialog_ = nullptr;
            dialog->deleteLater();
        });
        dialog_ = dialog;
    }
    // A dialog already visible gets no show event from this, so it comes to the front without a
    // rebuild.
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void FinanceDashboardTabs::refresh_all()
{
    if (dialog_)
        dialog_->refresh_all();
}

void FinanceDashboardTabs::set_finance_lang(const QString& code)
{
    // Stored even with no dialog open, since the next one is built from it.
    zh_ = finance_lang_is_zh(code);
    if (dialog_)
        dialog_->set_finance_lang(code);
}

}  // namespace zorv
