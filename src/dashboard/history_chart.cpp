/*
 * Builds the twelve-month history view from a list of plans: a heading, a painted curve in CNY and
 * a table of sums per currency. One pass over plans and months fills both the table's sums and the
 * converted totals the curve draws. Conversion uses rates per EUR; without a usable CNY rate a
 * note replaces the curve and the nets become dashes, while the sums still show. Months, labels
 * and sums share one index, oldest first, with the current month last. The content widget is
 * returned without a parent, so the caller has to take it over.
 */
#include "history_chart.h"

#include "compat/number_text.h"
#include "widgets/numeric_font.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zorv {

namespace {

// Widths of the month, cost, debt, income and net columns. The header and each row have separate
// layouts, so these shared fixed widths are what lines the columns up.
constexpr int COLUMN_WIDTHS[] = {72, 118, 118, 118, 88};

const QColor COST_COLOR(224, 96, 96);
const QColor INCOME_COLOR(74, 222, 128);
const QColor DEBT_COLOR(245, 158, 11);

// Only the exact code "zh" counts here; a longer one such as "zh-CN" gets the English texts.
bool is_zh(const QString& lang)
{
    return lang == u"zh";
}

QString pick(const QString& lang, const char* zh, const char* en)
{
    return QString::fromUtf8(is_zh(lang) ? zh : en);
}

// The values index the three-element arrays of sums and totals, so they must stay within 0 to 2.
enum Series { COST, DEBT, INCOME };

Series series_of(const SubscriptionItem& item)
{
    if (item.category == u"cost")
        return COST;
    if (item.category == u"debt")
        return DEBT;
    return INCOME;  // income and anything unknown
}

// Units per EUR of the usable rates: finite and not zero.
QHash<QString, double> usable_rates(const std::optional<ExchangeSnapshot>& snapshot)
{
    QHash<QString, double> rates;
    if (!snapshot)
        return rates;
    for (const auto& [code, rate] : snapshot->eur_rates) {
        // The conversions divide by a rate, so a zero or non-finite one is treated as missing.
        // Codes are trimmed and upper-cased as the plans' codes are, or the lookups would miss; if
        // two become the same code, the later rate replaces the earlier.
        if (std::isfinite(rate) && rate != 0.0)
            rates.insert(code.trimmed().toUpper(), rate);
    }
    return rates;
}

// One month of the table: the sums per currency of each series.
struct MonthSums
{
    // The map is sorted by key, so currencies appear in code order. A currency has an entry only
    // after an amount was added for it.
    QMap<QString, double> by_series[3];
};

QString sum_text(const QMap<QString, double>& sums)
{
    if (sums.isEmpty())
        return QStringLiteral("—");
    QStringList entries;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        // The size before rounding picks the decimals: 99.97 is formatted with one, 100 and -250
        // with none.
        const double value = it.value();
        // A line break may only come between entries.
        entries << it.key() + QChar(0x00A0) + format_grouped_q(value, std::abs(value) >= 100.0 ? 0 : 1);
    }
    return entries.join(QStringLiteral(" | "));
}

// "—" without a CNY rate, and for a net that misses a currency and comes to
// exactly 0; otherwise the net in CNY, green from 0 up, red below.
QString net_text(const MonthSums& month, const QHash<QString, double>& rates)
{
    const auto cny = rates.constFind(QStringLiteral("CNY"));
    if (cny == rates.cend())
        return QStringLiteral("—");
    double net = 0.0;
    bool complete = true;
    for (const Series series : {INCOME, COST, DEBT}) {
        const double sign = series == INCOME ? 1.0 : -1.0;
        for (auto it = month.by_series[series].cbegin(); it != month.by_series[series].cend(); ++it) {
            const auto rate = rates.constFind(it.key());
            // A currency without a rate is left out and the net goes on with the others. The flag
            // matters only when the result is exactly 0, so that a month with nothing convertible
            // does not look balanced.
            if (rate == rates.cend()) {
                complete = false;
                continue;
            }
            // Dividing by the currency's rate gives EUR, and multiplying by the CNY rate gives
            // CNY. With 8 CNY and 1.25 USD per EUR, an income of 100 USD adds 100 * 8 / 1.25 =
            // 640.
            net += sign * it.value() * *cny / *rate;
        }
    }
    // A zero with nothing left out is a real one: a month without amounts shows a green zero as
    // long as there is a CNY rate.
    if (!complete && net == 0.0)
        return QStringLiteral("—");
    const char* color = net >= 0 ? "#4ade80" : "#e06060";
    return QStringLiteral("<span style=\"color:%1;\">CNY %2</span>")
        .arg(QLatin1String(color), format_grouped_q(net, 0).toHtmlEscaped());
}

// Reads the sums by the month's index, so both lists must have the same length. The table is made
// without a parent and belongs to whoever takes it.
QWidget* month_table(const QList<std::pair<int, int>>& months, const QList<MonthSums>& sums,
    const QHash<QString, double>& rates, const QString& lang)
{
    auto* table = new QWidget;
    table->setObjectName(QStringLiteral("HistoryMonthTable"));
    auto* layout = new QVBoxLayout(table);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    const QStringList titles = is_zh(lang) ? QStringList {QStringLiteral("月份"), QStringLiteral("支出"),
                                   QStringLiteral("欠债"), QStringLiteral("收入"), QStringLiteral("净额")}
                                           : QStringList {QStringLiteral("Month"), QStringLiteral("Cost"),
                                               QStringLiteral("Debt"), QStringLiteral("Income"), QStringLiteral("Net")};
    for (int column = 0; column < 5; ++column) {
        auto* title = new QLabel(titles[column], table);
        title->setFixedWidth(COLUMN_WIDTHS[column]);
        title->setStyleSheet(QStringLiteral("color: #777; font-size: 11px; font-weight: 600; padding: 2px 4px;"));
        header->addWidget(title);
    }
    // Takes up the spare width, so the fixed columns stay together at the left.
    header->addStretch(1);
    layout->addLayout(header);

    for (qsizetype i = 0; i < months.size(); ++i) {
        const bool current = i == months.size() - 1;
        auto* row = new QFrame(table);
        row->setObjectName(QStringLiteral("HistoryMonthRow"));
        if (current)
            row->setStyleSheet(QStringLiteral("QFrame { background: #222; border-radius: 5px; }"));
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(2, 3, 2, 3);
        cells->setSpacing(0);
        QString month = QStringLiteral("%1-%2")
                            .arg(months[i].first, 4, 10, QLatin1Char('0'))
                            .arg(months[i].second, 2, 10, QLatin1Char('0'));
        if (current)
            month += QStringLiteral(" ●");
        const QString texts[5] = {month, sum_text(sums[i].by_series[COST]), sum_text(sums[i].by_series[DEBT]),
            sum_text(sums[i].by_series[INCOME]), net_text(sums[i], rates)};
        const QString style = QStringLiteral("font-size: 11px; padding: 2px 4px;")
            + (current ? QStringLiteral(" font-weight:600; color:#d0d0cc;") : QStringLiteral(" color:#aaa;"));
        for (int column = 0; column < 5; ++column) {
            auto* cell = new QLabel(row);
            cell->setObjectName(QStringLiteral("HistoryCell"));
            // Only the net carries markup. The other cells are plain, so a currency code
            // containing "<" is shown as it is.
            cell->setTextFormat(column == 4 ? Qt::RichText : Qt::PlainText);
            cell->setText(texts[column]);
            cell->setFixedWidth(COLUMN_WIDTHS[column]);
            // A text wider than its column goes on below rather than being
            // cut: several currencies part at a " | ", the current month's
            // " ●" and a long net at their blank.
            cell->setWordWrap(true);
            cell->setStyleSheet(style);
            apply_numeric_font(cell, 11, current ? QFont::DemiBold : QFont::Normal);
            cells->addWidget(cell);
        }
        cells->addStretch(1);
        layout->addWidget(row);
    }
    // Keeps the rows at the top when the table is given more height than they need.
    layout->addStretch(1);
    return table;
}

}  // namespace

// Steps back on year and month numbers alone, so the day of today plays no part. For a day in
// March, i = 11 gives 3 - 11 = -8, which wraps to 4 in the year before; the list then runs from
// April to March.
QList<std::pair<int, int>> history_months(const QDate& today)
{
    QList<std::pair<int, int>> months;
    for (int i = 11; i >= 0; --i) {
        int year = today.year();
        int month = today.month() - i;
        while (month <= 0) {
            month += 12;
            --year;
        }
        months.append({year, month});
    }
    return months;
}

// ---- The curve ------------------------------------------------------------------------------

HistoryChartWidget::HistoryChartWidget(const QStringList& labels, const QList<double>& cost_values,
    const QList<double>& debt_values, const QList<double>& income_values, const QString& lang, QWidget* parent)
    : QWidget(parent)
    , labels_(labels)
    , cost_(cost_values)
    , debt_(debt_values)
    , income_(income_values)
    , lang_(lang)
{
    setObjectName(QStringLiteral("HistoryChart"));
    setMinimumHeight(MINIMUM_HEIGHT);
}

// Starting from 1 keeps the division in the painting away from zero: when all values are 0, they
// lie on the bottom line. Values below 1 do not stretch to the full height either, as 0.4 reaches
// only 40 percent of it.
double HistoryChartWidget::scale_max() const
{
    double top = 1.0;
    for (const QList<double>* values : {&cost_, &debt_, &income_}) {
        for (const double value : *values)
            top = std::max(top, value);
    }
    return top;
}

// Runs from the largest value down to 0, the order in which the painting places the texts. A
// maximum of 200 gives the values 200, 150, 100, 50 and 0.
QStringList HistoryChartWidget::value_label_texts() const
{
    const double top = scale_max();
    QStringList texts;
    for (int k = 0; k <= 4; ++k)
        texts << format_grouped_q(top * (4 - k) / 4.0, 0);
    return texts;
}

// Paints from back to front: frame, grid and axes, then the texts, and the curves last so that
// they lie over the grid. The value scale is drawn even when there are no months.
void HistoryChartWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const QRectF outer = QRectF(rect()).adjusted(10, 10, -10, -10);
    // Leaves room for the value texts at the left, the legend above and the month labels below. A
    // widget 400 wide has an outer width of 380 and a chart of 316, from x = 58 to 374. In a very
    // small widget the minimum of 80 by 120 wins and the chart may run past the edge.
    const QRectF chart(
        outer.left() + 48, outer.top() + 32, std::max(outer.width() - 64, 80.0), std::max(outer.height() - 68, 120.0));

    painter.setPen(QPen(QColor(42, 42, 42), 1));
    painter.setBrush(QColor(20, 20, 20, 90));
    painter.drawRoundedRect(chart, 8, 8);

    const double top = scale_max();
    // Screen y grows downwards, so the value's share of the height is taken off the bottom: 0
    // lands on the base line and the maximum on the upper edge.
    auto y_of = [&chart, top](double value) { return chart.bottom() - value / top * chart.height(); };

    painter.setBrush(Qt::NoBrush);
    QPen grid(QColor(62, 62, 62), 1, Qt::DashLine);
    painter.setPen(grid);
    for (int k = 0; k <= 4; ++k) {
        const double y = chart.bottom() - chart.height() * k / 4.0;
        painter.drawLine(QPointF(chart.left(), y), QPointF(chart.right(), y));
    }
    painter.setPen(QPen(QColor(92, 92, 92), 1));
    painter.drawLine(chart.bottomLeft(), chart.bottomRight());
    painter.drawLine(chart.bottomLeft(), chart.topLeft());

    const QPen label_pen(QColor(150, 150, 150));
    painter.setPen(label_pen);
    painter.setFont(numeric_font(8));
    const QStringList values = value_label_texts();
    // Here k counts down from the top, in the grid loop up from the bottom; both meet the same
    // five heights, so each text sits at its line.
    for (int k = 0; k <= 4; ++k) {
        const double middle = chart.top() + chart.height() * k / 4.0;
        painter.drawText(
            QRectF(outer.left(), middle - 10, 42, 20), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, values[k]);
    }

    const qsizetype count = labels_.size();
    if (count == 0)
        return;
    // The first and last month sit on the chart's edges, so twelve labels make eleven steps. With
    // a single label the divisor stays 1 and the point sits at the left edge.
    const double step = chart.width() / double(std::max<qsizetype>(count - 1, 1));
    auto x_of = [&chart, step](qsizetype i) { return chart.left() + step * double(i); };
    // A "YYYY-MM" label is wider than its box: it stays centred on its month, whole.
    for (qsizetype i = 0; i < count; ++i) {
        painter.drawText(
            QRectF(x_of(i) - 20, chart.bottom() + 6, 40, 16), Qt::AlignCenter | Qt::TextDontClip, labels_[i]);
    }

    // The legend above the chart: cost, income, debt.
    const std::pair<QColor, QString> legend[] = {
        {COST_COLOR, pick(lang_, "支出", "Cost")},
        {INCOME_COLOR, pick(lang_, "收入", "Income")},
        {DEBT_COLOR, pick(lang_, "欠债", "Debt")},
    };
    // Each legend entry advances by 84: the dot with its gap takes 12, the text box 70, and 2 are
    // left over.
    double x = chart.left();
    const double y = outer.top();
    for (const auto& [color, text] : legend) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(x, y + 3, 8, 8));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(label_pen);
        painter.drawText(QRectF(x + 12, y - 2, 70, 18), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += 84;
    }

    struct Line
    {
        const QList<double>* values;
        QColor color;
        bool filled;
    };
    // Later lines cover earlier ones. Debt comes last and has no filled area, so it neither hides
    // the others nor disappears under their fill.
    const Line lines[] = {{&cost_, COST_COLOR, true}, {&income_, INCOME_COLOR, true}, {&debt_, DEBT_COLOR, false}};
    for (const Line& line : lines) {
        QList<QPointF> points;
        // Stops at the shorter of labels and values, so a series with fewer values is drawn in
        // part and not read past its end.
        for (qsizetype i = 0; i < count && i < line.values->size(); ++i)
            points << QPointF(x_of(i), y_of(line.values->at(i)));
        if (points.isEmpty())
            continue;
        if (line.filled) {
            // The outline rises from the base line under the first point, follows the curve and
            // drops back under the last, so the fill ends at the axis and not on a slanted line
            // between the two end points.
            QPainterPath area(QPointF(points.first().x(), chart.bottom()));
            for (const QPointF& point : std::as_const(points))
                area.lineTo(point);
            area.lineTo(QPointF(points.last().x(), chart.bottom()));
            area.closeSubpath();
            // A copy is made translucent, because the line and its dots still need the full
            // colour.
            QColor fill = line.color;
            fill.setAlpha(50);
            painter.fillPath(area, fill);
        }
        const QPen pen(line.color, 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (qsizetype i = 1; i < points.size(); ++i)
            painter.drawLine(points[i - 1], points[i]);
        // The dots also make a lone point visible, for which the loop above draws no line.
        painter.setBrush(line.color);
        for (const QPointF& point : std::as_const(points))
            painter.drawEllipse(point, 2.5, 2.5);
    }
}

// ---- The content ----------------------------------------------------------------------------

QWidget* _build_history_content_widget(const QList<SubscriptionItem>& items, const QString& lang,
    const std::optional<ExchangeSnapshot>& snapshot, const QDate& today)
{
    const QList<std::pair<int, int>> months = history_months(today);
    const QHash<QString, double> rates = usable_rates(snapshot);
    const auto cny = rates.constFind(QStringLiteral("CNY"));
    // Guards each later use of cny as well, which must not be dereferenced when the rate is
    // missing.
    const bool has_curve = cny != rates.cend();

    QList<MonthSums> sums(months.size());
    QList<double> totals[3];
    // Filling with a size also resizes, so a month without amounts is drawn at 0 and every series
    // has a point for each month.
    for (QList<double>& series : totals)
        series.fill(0.0, months.size());
    for (const SubscriptionItem& item : items) {
        const QString code = item.currency.trimmed().toUpper();
        const Series series = series_of(item);
        const auto rate = rates.constFind(code);
        for (qsizetype i = 0; i < months.size(); ++i) {
            // Zero for a month the plan does not run in.
            const double amount = item.amount_for_month(months[i].first, months[i].second);
            // Adding a zero would create a currency entry and show an amount where the table
            // should have a dash. One NaN or infinity would spoil the whole month's sum.
            if (amount == 0.0 || !std::isfinite(amount))
                continue;
            // The table takes every currency, the curve only those with a rate, so a plan in a
            // currency without one appears in its column but does not lift the line.
            sums[i].by_series[series][code] += amount;
            if (has_curve && rate != rates.cend())
                totals[series][i] += amount * *cny / *rate;
        }
    }

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("HistoryContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* heading
        = new QLabel(pick(lang, "最近 12 个月 支出 / 收入 曲线", "Last 12 months Cost / Income Curve"), content);
    heading->setObjectName(QStringLiteral("SectionTitle"));
    layout->addWidget(heading);

    if (has_curve) {
        QStringList labels;
        for (const auto& [year, month] : months) {
            // Twelve months in a row hold each month number once, so the Chinese labels can leave
            // out the year and stay distinct.
            labels << (is_zh(lang)
                    ? QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'))
                    : QStringLiteral("%1-%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0')));
        }
        // The stretch of 1 gives spare height to the curve, or to the note in its place, rather
        // than to the table below.
        layout->addWidget(new HistoryChartWidget(labels, totals[COST], totals[DEBT], totals[INCOME], lang, content), 1);
    } else {
        auto* note = new QLabel(pick(lang, "暂无曲线数据（缺少汇率）", "No curve data (missing rates)"), content);
        note->setObjectName(QStringLiteral("HistoryMissingRates"));
        note->setStyleSheet(QStringLiteral("color:#777; font-size:11px;"));
        layout->addWidget(note, 1);
    }

    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("HistoryTableScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the table here. This has to come before the call to
    // widget() below, which would return null.
    scroll->setWidget(month_table(months, sums, rates, lang));
    // The table shows the dialog's own background.
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget switches this on for the widget it is given, so it can only be turned off
    // afterwards.
    scroll->widget()->setAutoFillBackground(false);
    layout->addWidget(scroll, 0);
    return content;
}

}  // namespace zorv
