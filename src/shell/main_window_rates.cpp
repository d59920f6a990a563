// The converter tab of the main window: the currency rows, live conversion
// through the EUR-based rates, missing-rate marks and the rate status line.

#include "shell/currency_row.h"
#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"
#include "widgets/focus_line_edit.h"
#include "widgets/numeric_font.h"
#include "widgets/reorderable_container.h"
#include "widgets/status_line_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace zorv {

namespace {

// The rate of `code` (any case) when the snapshot has a usable one: finite and above zero.
std::optional<double> positive_rate(const ExchangeSnapshot& snapshot, const QString& code)
{
    const std::optional<double> found = snapshot.eur_rates.rate(code.toUpper());
    if (!found)
        return std::nullopt;
    const double rate = *found;
    // _recalculate_from_active_row() divides by this rate, so zero must count as missing; a NaN or
    // infinite rate would spoil each amount derived from it.
    if (!std::isfinite(rate) || rate <= 0)
        return std::nullopt;
    return rate;
}

}  // namespace

QWidget* MainWindow::_build_rate_page()
{
    // Made without a parent, so the caller has to place the page in the window or own it.
    auto* page = new QWidget;
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);

    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("RowsCard"));
    card->setProperty("mainChrome", QStringLiteral("content"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(10, 10, 10, 10);
    card_layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    section_title = new QLabel(card);
    section_title->setObjectName(QStringLiteral("SectionTitle"));
    header->addWidget(section_title);
    header->addStretch(1);
    _rate_refresh_button = new QPushButton(card);
    _rate_refresh_button->setObjectName(QStringLiteral("InlineRefreshButton"));
    _rate_refresh_button->setIcon(_load_lucide_icon(14, QColor(0xc4, 0xc4, 0xc4), QStringLiteral("refresh")));
    _rate_refresh_button->setIconSize(QSize(18, 18));
    // rate_manager has to exist before this page is built, as it is the receiver here.
    connect(_rate_refresh_button, &QPushButton::clicked, rate_manager, &ExchangeRateManager::refresh_rates);
    header->addWidget(_rate_refresh_button);
    // Where the header is narrow (the smallest window, a long language) the
    // line ends in "…" and shows whole as its tooltip.
    _rate_meta_label = new StatusLineLabel(card);
    _rate_meta_label->setObjectName(QStringLiteral("RateMetaLabel"));
    _rate_meta_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _rate_meta_label->set_link_style(QStringLiteral("color: #8fb8ff; text-decoration: none;"));
    apply_numeric_font(_rate_meta_label, 12);
    header->addWidget(_rate_meta_label);
    card_layout->addLayout(header);

    auto* scroll = new QScrollArea(card);
    // The list's viewport takes the card's dark surface from the style sheet.
    scroll->setObjectName(QStringLiteral("RowsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // The callback turns a row into the bytes that identify it, its currency code in UTF-8; a
    // widget that is not a CurrencyRow gives an empty array.
    rows_container = new ReorderableVBoxContainer(QString::fromLatin1(CURRENCY_ROW_MIME), [](QWidget* row) {
        auto* currency = qobject_cast<CurrencyRow*>(row);
        return currency ? currency->code().toUtf8() : QByteArray();
    });
    connect(rows_container, &ReorderableVBoxContainer::order_changed, this, &MainWindow::_on_rows_reordered);
    scroll->setWidget(rows_container);
    // The stretch gives the list the height left over by the header.
    card_layout->addWidget(scroll, 1);
    page_layout->addWidget(card, 1);
    return page;
}

QStringList MainWindow::_row_codes_to_make() const
{
    QStringList codes;
    // An empty saved list counts as no list, matching _restore_or_populate_rows(), so both settle
    // on the default codes in that case.
    if (const std::optional<QList<SavedRow>> saved = rows_from_state(state_); saved && !saved->isEmpty()) {
        for (const SavedRow& row : *saved)
            codes << row.code;
        return codes;
    }
    for (const char* code : DEFAULT_ROW_CODES)
        codes << QString::fromLatin1(code);
    return codes;
}

void MainWindow::_restore_or_populate_rows()
{
    SaveBatch batch(this);
    if (const std::optional<QList<SavedRow>> saved = rows_from_state(state_)) {
        // While this is set, _schedule_window_geometry_save() returns early, so layout changes
        // caused by the new rows do not start a geometry save.
        _is_restoring_state = true;
        QList<QWidget*> made;
        for (const SavedRow& row : *saved)
            made << _make_row(row.code, row.amount);
        rows_container->add_row_widgets(made);
        // Only the missing-rate marks are refreshed: the saved amounts are shown as they were
        // stored, without a conversion.
        _sync_row_rate_availability();
        _is_restoring_state = false;
        // A saved but empty list makes no rows and falls through to the defaults, so the window
        // does not come up without any.
        if (!rows.isEmpty()) {
            set_active_row(rows[active_index_from_state(state_, int(rows.size()))]);
            return;
        }
    }
    // All rows go into the container in one layout pass.
    QList<QWidget*> made;
    // The first default row starts at 1 and the others at 0. With a snapshot the recalculation
    // below replaces those zeros with the worth of one unit of the first currency.
    for (std::size_t i = 0; i < DEFAULT_ROW_CODES.size(); ++i)
        made << _make_row(
            QString::fromLatin1(DEFAULT_ROW_CODES[i]), i == 0 ? QStringLiteral("1") : QStringLiteral("0"));
    rows_container->add_row_widgets(made);
    // Needs at least one default code, since first() on an empty list is invalid.
    set_active_row(rows.first());
    if (snapshot)
        _recalculate_from_active_row();
    else
        _sync_row_rate_availability();
    request_save();
}

CurrencyRow* MainWindow::_make_row(const QString& code, const QString& amount)
{
    QString chosen = code;
    // A row with no code takes the catalog's first key, or USD while the catalog is still empty.
    if (chosen.isEmpty())
        chosen = currency_catalog.isEmpty() ? QStringLiteral("USD") : currency_catalog.firstKey();
    // Made inside the container: no move between parents afterwards.
    auto* row = new CurrencyRow(chosen, amount, currency_catalog, rows_container);
    row->set_language_tooltips(translator());
    _connect_row(row);
    // This only registers the row in the list; the caller still has to hand it to rows_container
    // for layout.
    rows.append(row);
    return row;
}

void MainWindow::_connect_row(CurrencyRow* row)
{
    connect(row, &CurrencyRow::amount_edited, this, &MainWindow::_on_row_amount_edited);
    connect(row, &CurrencyRow::focus_requested, this, &MainWindow::_on_row_focus_requested);
    connect(row, &CurrencyRow::currency_changed, this, &MainWindow::_on_row_currency_changed);
    connect(row, &CurrencyRow::remove_requested, this, &MainWindow::_remove_row);
}

CurrencyRow* MainWindow::add_row(const QString& code, const QString& amount, bool focus)
{
    SaveBatch batch(this);
    CurrencyRow* row = _make_row(code, amount);
    rows_container->add_row_widget(row);
    _sync_settings_catalog();
    // With focus the new row becomes the source, so its amount overwrites the others below.
    // Without focus it is the new row that gets converted from the row already active.
    if (focus) {
        set_active_row(row);
        row->amount_edit->setFocus();
        row->amount_edit->selectAll();
    }
    if (snapshot)
        _recalculate_from_active_row();
    else
        _sync_row_rate_availability();
    request_save();
    return row;
}

void MainWindow::set_active_row(CurrencyRow* row)
{
    SaveBatch batch(this);
    active_row = row;
    for (CurrencyRow* each : std::as_const(rows))
        each->set_active(each == row);
    request_save();
}

void MainWindow::_remove_row(CurrencyRow* row)
{
    // The last row cannot be removed, which is what makes rows.first() below valid.
    if (!row || !rows.contains(row) || rows.size() <= 1)
        return;
    SaveBatch batch(this);
    const bool was_active = row == active_row;
    rows.removeOne(row);
    rows_container->remove_row_widget(row);
    row->hide();
    row->deleteLater();  // the request may come from the row's own menu
    if (was_active) {
        // Cleared at once so that active_row does not keep pointing at a row due for deletion; the
        // first remaining row takes over.
        active_row = nullptr;
        set_active_row(rows.first());
    }
    _sync_settings_catalog();
    if (snapshot)
        _recalculate_from_active_row();
    request_save();
}

void MainWindow::_on_row_focus_requested(CurrencyRow* row)
{
    SaveBatch batch(this);
    set_active_row(row);
    _recalculate_from_active_row();
}

void MainWindow::_on_row_amount_edited(CurrencyRow* row)
{
    SaveBatch batch(this);
    // The edited row must become active before the recalculation, which reads the source amount
    // from the active row and leaves that row's text alone.
    set_active_row(row);
    _recalculate_from_active_row();
}

void MainWindow::_on_row_currency_changed(CurrencyRow* row)
{
    SaveBatch batch(this);
    // An existing active row stays the source. If the changed row is that one, the others are
    // converted anew from its amount; otherwise the changed row itself gets a new amount.
    if (!active_row)
        set_active_row(row);
    _sync_settings_catalog();
    _recalculate_from_active_row();
    request_save();
}

void MainWindow::_on_rows_reordered()
{
    // The container holds the new order, so the list is rebuilt from it. active_row is a pointer,
    // not an index, and survives the move unchanged.
    QList<CurrencyRow*> ordered;
    for (QWidget* widget : rows_container->rows()) {
        if (auto* row = qobject_cast<CurrencyRow*>(widget))
            ordered << row;
    }
    rows = ordered;
    request_save();
}

void MainWindow::_recalculate_from_active_row()
{
    // Done before the early returns, so the marks are right even when the amount does not parse or
    // the source has no rate.
    _sync_row_rate_availability();
    if (!active_row || !snapshot)
        return;
    const std::optional<double> amount = parse_amount(active_row->amount_edit->text());
    if (!amount)
        return;
    const std::optional<double> source_rate = positive_rate(*snapshot, active_row->code());
    if (!source_rate)
        return;
    // Rates are units per euro, so conversion goes through EUR. With 100 in a currency at 1.25,
    // this gives 80; a row at 0.85 then shows 80 * 0.85 = 68.
    const double amount_eur = *amount / *source_rate;
    SaveBatch batch(this);
    for (CurrencyRow* row : std::as_const(rows)) {
        // Rewriting the source row would reformat the text while the user is typing in it.
        if (row == active_row)
            continue;
        const std::optional<double> rate = positive_rate(*snapshot, row->code());
        // A row without a usable rate keeps its old amount and is told apart only by its
        // missing-rate mark.
        if (!rate)
            continue;
        const double value = amount_eur * *rate;
        // A huge amount can overflow to infinity in the multiplication; such a row keeps its
        // previous text.
        if (std::isfinite(value))
            row->set_amount_text(format_amount(value, settings.decimal_places));
    }
    request_save();
}

void MainWindow::_sync_row_rate_availability()
{
    const QString tooltip = t(QStringLiteral("rate_missing_tooltip"));
    for (CurrencyRow* row : std::as_const(rows)) {
        // Before any snapshot arrives nothing can be called missing, so the marks are cleared.
        if (!snapshot) {
            row->set_rate_missing(false, QString());
            continue;
        }
        const bool missing = !positive_rate(*snapshot, row->code());
        row->set_rate_missing(missing, missing ? tooltip : QString());
    }
}

void MainWindow::_on_catalog_updated(const CurrencyCatalog& raw_catalog)
{
    SaveBatch batch(this);
    _raw_catalog = raw_catalog;
    // The localized catalog is built from the raw one, which is kept as received so that names can
    // be built again for another language.
    currency_catalog = build_localized_catalog(_raw_catalog, language_code);
    for (CurrencyRow* row : std::as_const(rows))
        row->set_catalog(currency_catalog);
    _sync_settings_catalog();
    request_save();
}

void MainWindow::_on_rates_updated(const ExchangeSnapshot& new_snapshot)
{
    // Stored first, because the label, the conversion and the dashboard update below all read the
    // member.
    snapshot = new_snapshot;
    _startup_error_pending = false;
    _refresh_rate_meta_label();
    _recalculate_from_active_row();
    _dashboard_rates_updated();
}

void MainWindow::_on_status_changed(const QString& status, const QString& level)
{
    // An unknown status is shown as "waiting", while the offline test below uses the status as it
    // was received.
    _status_key = STATUS_TEXT_KEYS().contains(status) ? status : QStringLiteral("waiting");
    _status_level = level;
    const bool offline = status == u"offline" || status == u"error";
    // The dialog hears of this only when the value flips, not on each status change.
    if (offline != _is_offline) {
        _is_offline = offline;
        if (settings_dialog)
            settings_dialog->set_offline(offline);
    }
    _refresh_rate_meta_label();
}

QString MainWindow::_format_last_updated_local(const QDateTime& local_time) const
{
    const QString time = local_time.toString(QStringLiteral("HH:mm"));
    const int day = local_time.date().day();
    // For day 5 at 14:07 this gives "5日 14:07" in Chinese and Japanese; the last form puts the
    // short month name first, as in "Mar 5, 14:07".
    if (language_code == u"zh" || language_code == u"ja")
        return QStringLiteral("%1日 %2").arg(day).arg(time);
    if (language_code == u"ko")
        return QStringLiteral("%1일 %2").arg(day).arg(time);
    return QStringLiteral("%1 %2, %3")
        .arg(language_locale(language_code).monthName(local_time.date().month(), QLocale::ShortFormat))
        .arg(day)
        .arg(time);
}

void MainWindow::_refresh_rate_meta_label()
{
    const auto text = [this](const char* key) { return t(QString::fromLatin1(key)); };
    const auto show = [this](const QList<StatusLinePart>& parts) { _rate_meta_label->set_parts(parts); };
    // Outranks the other texts until _on_rates_updated() clears it.
    if (_startup_error_pending) {
        show({{text("startup_error"), {}, {}}});
        return;
    }
    QString head;
    if (_status_key == u"updating")
        head = text("status_updating");
    else if (_status_key == u"offline")
        head = text("status_offline");
    else if (_status_key == u"error")
        head = text("status_error");
    else if (_status_key == u"cache")
        head = text("status_cache");
    else if (_status_key == u"wise_no_token") {
        // Shown alone, even when an older snapshot is available.
        show({{text("wise_token_missing"), {}, {}}});
        return;
    } else if (_status_key == u"waiting" && !snapshot) {
        show({{text("status_waiting"), {}, {}}});
        return;
    }

    // head is empty for a status with no text of its own, such as "waiting" once a snapshot
    // exists; "--" then stands in if no update time can be shown.
    const QString fallback = head.isEmpty() ? QStringLiteral("--") : head;
    if (!snapshot) {
        show({{fallback, {}, {}}});
        return;
    }
    // The pattern is 19 characters long, so anything after the seconds is cut off; with it the
    // parse would fail.
    const QDateTime updated
        = QDateTime::fromString(snapshot->updated_at.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!updated.isValid()) {
        show({{fallback, {}, {}}});
        return;
    }
    QList<StatusLinePart> parts;
    if (!head.isEmpty())
        parts.append({head, {}, {}});
    const QString time = _format_last_updated_local(updated);
    parts.append({text("last_updated_prefix") + time, {}, time});
    const QString link = snapshot->source_info_url.trimmed();
    // The attribution is added only when the snapshot names a source page; a blank address leaves
    // it out.
    if (!link.isEmpty())
        parts.append({text("data_attribution"), link});
    show(parts);
}

}  // namespace zorv
