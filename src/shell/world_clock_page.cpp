/*
 * Keeps an ordered list of city ids and, once the rows are wanted, a matching list of row widgets
 * that also sit in the reorderable container. Until then only the ids, format, language and
 * translator are updated, and the rows are later built from them. After that, each edit must keep
 * ids, rows and container in step. Edits end by emitting the change signal, while language changes
 * and timer ticks do not.
 */
#include "shell/world_clock_page.h"

#include "shell/clock_row.h"
#include "widgets/reorderable_container.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zorv {

WorldClockPage::WorldClockPage(
    const QStringList& city_ids, bool use_12h, const QString& lang, const Translator& translator, QWidget* parent)
    : QWidget(parent)
    , city_ids_(city_ids)
    , use_12h_(use_12h)
    , lang_(lang)
    , translator_(translator)
{
    auto* page_layout = new QVBoxLayout(this);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("RowsCard"));
    card->setProperty("mainChrome", QStringLiteral("content"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(10, 10, 10, 10);
    card_layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    section_title = new QLabel(card);
    section_title->setObjectName(QStringLiteral("SectionTitle"));
    header->addWidget(section_title);
    header->addStretch(1);
    add_button = new QPushButton(QStringLiteral("+"), card);
    add_button->setObjectName(QStringLiteral("IconButton"));
    add_button->setFixedSize(28, 28);
    add_button->setCursor(Qt::PointingHandCursor);
    add_button->setFocusPolicy(Qt::NoFocus);
    connect(add_button, &QPushButton::clicked, this, &WorldClockPage::add_city_clicked);
    header->addWidget(add_button);
    card_layout->addLayout(header);

    auto* scroll = new QScrollArea(card);
    // The list's viewport takes the card's dark surface from the style sheet.
    scroll->setObjectName(QStringLiteral("RowsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // Supplies the bytes that identify a row: its city id in UTF-8, or an empty array for a widget
    // that is not a ClockRow.
    container_ = new ReorderableVBoxContainer(QString::fromLatin1(CLOCK_ROW_MIME), [](QWidget* row) {
        auto* clock = qobject_cast<ClockRow*>(row);
        return clock ? clock->city_id.toUtf8() : QByteArray();
    });
    connect(container_, &ReorderableVBoxContainer::order_changed, this, &WorldClockPage::_on_clocks_reordered);
    scroll->setWidget(container_);
    card_layout->addWidget(scroll, 1);
    page_layout->addWidget(card, 1);

    // Only prepared here; it does not tick until start_timer() is called.
    timer_ = new QTimer(this);
    timer_->setInterval(CLOCK_REFRESH_INTERVAL_MS);
    connect(timer_, &QTimer::timeout, this, &WorldClockPage::_update_all_clocks);

    // Passes the members to themselves, so the language counts as unchanged and, with no rows yet,
    // only the title and the button's tooltip are set.
    retranslate(lang_, translator_);
}

QList<ClockRow*> WorldClockPage::rows()
{
    ensure_rows();
    return rows_;
}

void WorldClockPage::ensure_rows()
{
    // A flag rather than a test for an empty list, because a page without cities also counts as
    // populated.
    if (!populated_)
        _populate_clocks();
}

void WorldClockPage::showEvent(QShowEvent* event)
{
    ensure_rows();
    QWidget::showEvent(event);
}

void WorldClockPage::_populate_clocks()
{
    populated_ = true;
    // The container lets go of each row before it is deleted. Deletion is immediate here, unlike
    // in take_out().
    for (ClockRow* row : std::as_const(rows_)) {
        container_->remove_row_widget(row);
        delete row;
    }
    rows_.clear();
    for (const QString& id : std::as_const(city_ids_))
        _add_clock_row(id);
}

ClockRow* WorldClockPage::_add_clock_row(const QString& city_id)
{
    auto* row = new ClockRow(city_id, lang_, use_12h_, translator_);
    connect(row, &ClockRow::remove_requested, this, &WorldClockPage::_remove_clock_row);
    row->set_language_tooltips(translator_);
    // Refreshed before it joins the container, so the row need not wait for the next timer tick to
    // have its content.
    row->refresh();
    rows_.append(row);
    container_->add_row_widget(row);
    return row;
}

void WorldClockPage::take_out(ClockRow* row)
{
    // Leaves the list first, so a timer tick before the deferred deletion no longer reaches this
    // row.
    rows_.removeOne(row);
    container_->remove_row_widget(row);
    row->deleteLater();
}

void WorldClockPage::_remove_clock_row(ClockRow* row)
{
    if (!row)
        return;
    // Deleting is deferred: the request comes from the row's own menu.
    if (rows_.contains(row) || container_->rows().contains(row)) {
        city_ids_.removeOne(row->city_id);
        take_out(row);
    }
    emit changed();
}

void WorldClockPage::_on_clocks_reordered()
{
    // The container's order is the authority after a drag: with A, B, C and C dropped on top, both
    // lists become C, A, B. An id without a row would be lost here, which is why the rows must
    // mirror the ids.
    QList<ClockRow*> ordered;
    QStringList ids;
    for (QWidget* widget : container_->rows()) {
        if (auto* row = qobject_cast<ClockRow*>(widget)) {
            ordered << row;
            ids << row->city_id;
        }
    }
    rows_ = ordered;
    city_ids_ = ids;
    emit changed();
}

void WorldClockPage::_update_all_clocks()
{
    for (ClockRow* row : std::as_const(rows_))
        row->refresh();
}

void WorldClockPage::apply_use_12h(bool use_12h)
{
    // Stored first, so rows created later also get this format. The signal is emitted even when
    // the value is the same.
    use_12h_ = use_12h;
    for (ClockRow* row : std::as_const(rows_)) {
        row->set_format(use_12h_, lang_, translator_);
        row->refresh();
    }
    emit changed();
}

bool WorldClockPage::add_city(const QString& city_id)
{
    if (city_ids_.contains(city_id))
        return false;
    city_ids_.append(city_id);
    // Before the first showing the id alone is enough, since _populate_clocks() will make its row.
    if (populated_)
        _add_clock_row(city_id);
    emit changed();
    return true;
}

bool WorldClockPage::remove_city(const QString& city_id)
{
    if (!city_ids_.contains(city_id))
        return false;
    city_ids_.removeOne(city_id);
    for (ClockRow* row : std::as_const(rows_)) {
        if (row->city_id == city_id) {
            take_out(row);
            // The loop must stop here because take_out() has just changed the list being iterated.
            break;
        }
    }
    emit changed();
    return true;
}

void WorldClockPage::set_city_ids(const QStringList& city_ids)
{
    // Order counts in this comparison: going from A, B to B, A rebuilds the rows and reports a
    // change.
    if (city_ids == city_ids_)
        return;
    city_ids_ = city_ids;
    if (populated_)
        _populate_clocks();
    emit changed();
}

void WorldClockPage::retranslate(const QString& lang, const Translator& translator)
{
    const bool language_changed = lang != lang_;
    lang_ = lang;
    translator_ = translator;
    // Without a translator the page's own texts stay as they are, but the rows are still updated.
    if (translator_) {
        section_title->setText(translator_(QStringLiteral("world_clock")));
        add_button->setToolTip(translator_(QStringLiteral("add_city")));
    }
    for (ClockRow* row : std::as_const(rows_)) {
        row->set_format(use_12h_, lang_, translator_);
        row->set_language_tooltips(translator_);
        if (language_changed)
            row->refresh();
    }
}

void WorldClockPage::start_timer()
{
    // The first tick comes one full interval later, and calling this again restarts the interval.
    timer_->start();
}

}  // namespace zorv
