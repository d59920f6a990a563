#pragma once

// Helpers of the shell tests: a private data folder with a prepared state
// file, rate sources pointed at a closed loopback port, snapshots, and
// playing a reorder drag without a pointer, and the texts a window shows.

#include "compat/json_text.h"
#include "core/exchange_service.h"
#include "core/ordered_file_writer.h"
#include "test_env.h"
#include "widgets/reorder_base.h"
#include "widgets/searchable_pickers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <initializer_list>
#include <memory>
#include <utility>

namespace zorv::test {

// A data folder of its own, no network, and rate sources that can never be reached.
class ShellFixture final
{
public:
    ShellFixture()
        : open_er_("ZORV_OPEN_ER_BASE_URL", QByteArray("http://127.0.0.1:9"))
        , frankfurter_("ZORV_FRANKFURTER_BASE_URL", QByteArray("http://127.0.0.1:9"))
        , wise_("ZORV_WISE_BASE_URL", QByteArray("http://127.0.0.1:9"))
        , update_feed_("ZORV_UPDATE_FEED_URL", QByteArray("http://127.0.0.1:9/latest.json"))
    { }
    QString state_path() const { return data_.file(QStringLiteral("ui_state.json")); }
    bool write_state(const QByteArray& json) const { return write_file(state_path(), json); }
    // The state file once every write handed over is on disk.
    Json read_state() const
    {
        OrderedFileWriter::flush_all();
        const std::optional<Json> state = parse_json(read_file(state_path()));
        return state ? *state : Json();
    }
    const TempDataDir& data() const { return data_; }

private:
    TempDataDir data_;
    ScopedEnv open_er_;
    ScopedEnv frankfurter_;
    ScopedEnv wise_;
    ScopedEnv update_feed_;
};

inline ExchangeSnapshot make_snapshot(std::initializer_list<std::pair<const char*, double>> rates,
    const QString& updated_at = QStringLiteral("2026-03-05 14:07:00"))
{
    ExchangeSnapshot snapshot;
    snapshot.date = updated_at.left(10);
    snapshot.updated_at = updated_at;
    snapshot.source = QStringLiteral("open_er");
    snapshot.source_info_url = QStringLiteral("https://rates.example/info");
    snapshot.eur_rates.set(QStringLiteral("EUR"), 1.0);
    for (const auto& [code, rate] : rates)
        snapshot.eur_rates.set(QString::fromLatin1(code), rate);
    return snapshot;
}

// Starts a drag of one row (through `start`) and drops it at height `y` of
// the container, as the pointer would.
inline void play_reorder_drag(LiveReorderWidget* container, const std::function<void()>& start, int y)
{
    container->set_drag_runner([container, y](QDrag& drag) -> Qt::DropAction {
        const QPoint pos(10, y);
        QDragEnterEvent enter(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &move);
        QDropEvent drop(QPointF(pos), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &drop);
        return Qt::MoveAction;
    });
    start();
    container->set_drag_runner({});
}

// Every text that `root` and its widgets show, one line each in the order
// of the widget tree ("Class#name: text"): window title, label and button
// texts, field hints, tooltips, and each picker's options and search hint.
inline QStringList shown_texts(const QWidget* root)
{
    QStringList out;
    const auto add = [&out](const QWidget* w, const char* what, const QString& text) {
        if (!text.isEmpty())
            out << QStringLiteral("%1#%2 %3: %4")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                           QString::fromLatin1(what), text);
    };
    add(root, "title", root->windowTitle());
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(w))
            add(w, "text", label->text());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            add(w, "text", button->text());
        else if (const auto* field = qobject_cast<const QLineEdit*>(w))
            add(w, "hint", field->placeholderText());
        else if (const auto* picker = qobject_cast<const SearchableOptionPicker*>(w)) {
            QStringList labels;
            for (const PickerOption& option : picker->options())
                labels << option.label;
            add(w, "options", labels.join(u'|'));
            add(w, "search", picker->search_placeholder());
        }
        add(w, "tooltip", w->toolTip());
    }
    return out;
}

}  // namespace zorv::test
