// The AI settings panel's model field (suggestions and type-to-filter
// completion), the reload of the edited provider's model list and the
// connection test. Both network actions run as workers with the panel as the
// context of their reports.

#include "assistant/ai_chat_settings.h"
#include "assistant/ai_settings_panel.h"
#include "assistant/model_id_list.h"
#include "assistant/provider_jobs.h"
#include "compat/text_util.h"

#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QTimer>

namespace zorv {

namespace {

// A field the row lacks reads as an empty string, so the callers need no separate check for a
// missing key.
QString text_of(const Json& row, const char* field)
{
    const auto it = row.find(field);
    return it == row.end() ? QString() : setting_text(*it);
}

}  // namespace

// ---- The model field -------------------------------------------------------------------------

QStringList AISettingsPanel::model_suggestions() const
{
    return _model_ids->stringList();
}

// Rebuilds the suggestions of the row at `index` with one id in front of its stored list, then
// shows that id in the field. The id is the first non-empty one of `preferred`, the row's "model"
// and the text now in the field: with `preferred` blank and a stored model "m2", the field shows
// "m2" whatever it held before. An index outside the rows changes nothing.
void AISettingsPanel::_refresh_custom_model_suggestions(int index, const QString& preferred)
{
    if (index < 0 || index >= row_count())
        return;
    const Json& data = _custom[size_t(index)].data;
    QString first = trim_unicode(preferred);
    if (first.isEmpty())
        first = text_of(data, "model");
    if (first.isEmpty())
        first = trim_unicode(_custom_model->currentText());

    ModelIdList ids;
    ids.add(first);
    if (const auto models = data.find("models"); models != data.end())
        ids.add_items(*models);
    const QStringList list = ids.to_qt();
    // Edits of the other fields refresh this too; an unchanged list of
    // thousands of ids is not handed to the views again.
    if (list != _model_ids->stringList()) {
        // Both blockers are needed, as the combo box and its line edit emit signals of their own,
        // and the swap must not pass for an edit by the user. The text is read before the list is
        // replaced and put back after it, since a new list can change what an editable combo box
        // shows.
        const QSignalBlocker combo(_custom_model);
        const QSignalBlocker editor(_custom_model->lineEdit());
        const QString typed = _custom_model->currentText();
        _model_ids->setStringList(list);
        _custom_model->setEditText(typed);
    }
    if (!first.isEmpty())
        _set_custom_model_text(first);
}

// Shows `text`, trimmed, without emitting a signal. An unblocked change could reach the edit
// handlers, which write to the row and may open the completion popup.
void AISettingsPanel::_set_custom_model_text(const QString& text)
{
    const QString value = trim_unicode(text);
    const QSignalBlocker combo(_custom_model);
    QLineEdit* editor = _custom_model->lineEdit();
    const QSignalBlocker line(editor);
    // setText() drops the field's undo history, so it is skipped when the text is already right.
    if (editor->text() != value)
        editor->setText(value);
    editor->setCursorPosition(static_cast<int>(value.size()));
}

// Stores each edit in the row at once but trimmed, while the completer filters by the raw text:
// typing " abc" stores "abc" and searches for " abc". Nothing happens while the form is being
// loaded, because those changes are not the user's.
void AISettingsPanel::_on_custom_model_text_edited(const QString& text)
{
    if (_loading_custom_form)
        return;
    if (_editing_custom_index >= 0 && _editing_custom_index < row_count())
        _custom[size_t(_editing_custom_index)].data["model"] = trim_unicode(text).toStdString();
    _hide_error();
    if (_model_completer->completionPrefix() != text)
        _model_completer->setCompletionPrefix(text);
    // An empty prefix matches every id, so clearing the field must not open the popup with the
    // whole list.
    if (!trim_unicode(text).isEmpty())
        _model_completer->complete();
    _update_test_button_state();
}

// Stores the choice as the typing handler does but leaves the completer alone, so no popup opens
// over a finished pick.
void AISettingsPanel::_on_custom_model_chosen(const QString& text)
{
    if (_loading_custom_form)
        return;
    if (_editing_custom_index >= 0 && _editing_custom_index < row_count())
        _custom[size_t(_editing_custom_index)].data["model"] = trim_unicode(text).toStdString();
    _hide_error();
    _update_test_button_state();
}

// Starting a running timer begins the wait anew. With edits at 0, 300 and 600 ms the reload comes
// at 1300 ms, once, and not for each half-typed key.
void AISettingsPanel::_on_provider_api_key_edited(const QString& text)
{
    if (_loading_custom_form)
        return;
    // The list is fetched once the user has paused typing a key; clearing
    // the field neither starts nor stops the wait.
    if (!trim_unicode(text).isEmpty())
        _auto_model_refresh_timer->start(AUTO_MODEL_REFRESH_MS);
}

// Resolves the active row by itself, through a small settings object built for the call. The Test
// button and the reload thus use the values in the panel before they are saved, and the other rows
// cannot influence the result.
ProviderConfig AISettingsPanel::_current_provider_config() const
{
    const int index = active_index();
    Json entry = row(index);
    if (_is_openrouter(index)) {
        // OpenRouter's requests always go to its own address: only its key
        // and model come from the row.
        Json settings = Json::object();
        settings["openrouter_api_key"] = text_of(entry, "api_key").toStdString();
        settings["openrouter_model"] = text_of(entry, "model").toStdString();
        return resolve_provider_config(settings, QString::fromLatin1(OPENROUTER_KEY));
    }
    // The row alone, read as the assistant would read it once stored; its
    // list plays no part in the configuration.
    entry["models"] = Json::array();
    Json settings = Json::object();
    // The list has one entry and the key is derived from that same entry, so the lookup cannot
    // land on another row.
    settings["custom_providers"] = Json::array({entry});
    return resolve_provider_config(settings, _provider_entry_key(entry));
}

// ---- Model-list reload ------------------------------------------------------------------------

void AISettingsPanel::_reload_current_provider_models()
{
    // One reload at a time: the pointer stays set until the worker has finished, and
    // `_models_row_uid` has room for a single request.
    if (_provider_models_thread)
        return;
    _flush_custom_form();
    const ProviderConfig config = _current_provider_config();
    // A missing model does not stop the reload, since the list is what the user may need to choose
    // one. The action counts for the gateway protocol alone.
    const bool missing = config.base_url.isEmpty() || config.api_key.isEmpty()
        || (config.protocol == QLatin1String(PROTOCOL_GATEWAY_ACTION) && config.action.isEmpty());
    if (missing) {
        _set_status_label(config.reason.isEmpty()
                ? _text("请填写完整的 API 信息", "Please fill in complete API information", true)
                : config.reason,
            AI_STATUS_ERROR);
        return;
    }
    _refresh_models_button->setEnabled(false);
    _set_status_label(_text("正在加载模型列表…", "Loading model list…", true), AI_STATUS_INFO);
    // The row is remembered by uid and not by index: if a row above it is deleted during the
    // request, an index would name a different row when the list arrives.
    _models_row_uid = _custom[size_t(active_index())].uid;
    auto* job = new ProviderModelsThread(config);
    _provider_models_thread = job;
    // The reports are connected before start(), so a worker that ends quickly cannot finish
    // unheard.
    connect(job, &ProviderModelsThread::completed, this, &AISettingsPanel::_on_current_provider_models_loaded);
    connect(job, &ProviderModelsThread::failed, this, &AISettingsPanel::_on_current_provider_models_failed);
    connect(job, &QThread::finished, this, &AISettingsPanel::_on_current_provider_models_finished);
    job->start();
}

// Takes over a fetched list. Blank ids are dropped first, and if none remain the row keeps its old
// list and model.
void AISettingsPanel::_on_current_provider_models_loaded(const QStringList& models)
{
    QStringList received;
    for (const QString& id : models) {
        const QString trimmed = trim_unicode(id);
        if (!trimmed.isEmpty())
            received << trimmed;
    }
    if (received.isEmpty()) {
        _set_status_label(_text("未获取到模型列表", "No models returned", true), AI_STATUS_WARNING);
        return;
    }
    // The list belongs to the row that was asked, wherever the editor is now.
    const int index = _row_of_uid(_models_row_uid);
    if (index >= 0) {
        // Brings the row up to date before its model is read below. A model typed while the
        // request ran would otherwise be missed and then overwritten in the field.
        if (index == _editing_custom_index)
            _flush_custom_form();
        Json& data = _custom[size_t(index)].data;
        QString model = text_of(data, "model");
        ModelIdList ids;
        // The row's own model goes in ahead of the received ids, so it stays among the suggestions
        // even when the provider does not list it.
        ids.add(model);
        for (const QString& id : received)
            ids.add(id);
        // A row without a model takes the front of the new list. `received` is not empty here, so
        // there is an id to take.
        if (model.isEmpty())
            model = QString::fromUtf8(ids.front().data(), static_cast<qsizetype>(ids.front().size()));
        data["models"] = ids.to_json();
        data["model"] = model.toStdString();
        // When the editor has moved to another row, the list is stored but the visible field stays
        // as it is.
        if (index == _editing_custom_index) {
            _refresh_custom_model_suggestions(index, model);
            _update_test_button_state();
        }
    }
    // Counts the ids received, not the stored list: two received ids show as 2 even if the row's
    // own model was added as a third.
    const QString count = QString::number(received.size());
    _set_status_label(_lang == QLatin1String("zh") ? QStringLiteral("已加载 %1 个模型，输入即可筛选").arg(count)
                                                   : QStringLiteral("Loaded %1 models. Type to filter.").arg(count),
        AI_STATUS_SUCCESS);
}

void AISettingsPanel::_on_current_provider_models_failed(const QString& error)
{
    _set_status_label(error, AI_STATUS_ERROR);
}

// Runs after success and failure alike, so the button comes back either way. The status line is
// left alone, because it holds the outcome.
void AISettingsPanel::_on_current_provider_models_finished()
{
    _provider_models_thread = nullptr;
    _refresh_models_button->setEnabled(true);
}

// ---- Connection test -------------------------------------------------------------------------

void AISettingsPanel::_test_connection()
{
    if (_test_thread)
        return;
    _start_connection_test(_current_provider_config());
}

// A configuration that is not ready ends here with its reason in the status line, before the
// button changes or a worker is created. Otherwise the button stays off and relabelled until
// _on_test_finished().
void AISettingsPanel::_start_connection_test(const ProviderConfig& config)
{
    if (!config.ready()) {
        _set_status_label(config.reason.isEmpty()
                ? _text("请填写完整的 API 信息", "Please fill in complete API information", true)
                : config.reason,
            AI_STATUS_ERROR);
        return;
    }
    _test_button->setEnabled(false);
    _test_button->setText(_text("测试中…", "Testing…", true));
    _set_status_label(_text("正在连接…", "Connecting…", true), AI_STATUS_INFO);
    auto* job = new ConnectionTestThread(config, _lang);
    _test_thread = job;
    connect(job, &ConnectionTestThread::succeeded, this, &AISettingsPanel::_on_test_succeeded);
    connect(job, &ConnectionTestThread::failed, this, &AISettingsPanel::_on_test_failed);
    connect(job, &QThread::finished, this, &AISettingsPanel::_on_test_finished);
    job->start();
}

void AISettingsPanel::_on_test_succeeded(const QString& message)
{
    _set_status_label(QStringLiteral("✓ ") + message, AI_STATUS_SUCCESS);
}

void AISettingsPanel::_on_test_failed(const QString& error)
{
    _set_status_label(
        QStringLiteral("✕ ") + (error.isEmpty() ? QStringLiteral("Unknown error") : error), AI_STATUS_ERROR);
}

void AISettingsPanel::_on_test_finished()
{
    // Cleared before the button is updated: _update_test_button_state() keeps the button off while
    // this pointer is set.
    _test_thread = nullptr;
    _test_button->setText(_text("测试连接", "Test Connection", true));
    _update_test_button_state();
}

// Works out the state anew from the active row on each call, so whatever changes that row's values
// has to call it afterwards.
void AISettingsPanel::_update_test_button_state()
{
    _test_button->setEnabled(!_test_thread && _current_provider_config().ready());
}

}  // namespace zorv
