// The assistant window's provider: reading and saving the AI settings, the
// provider and model menu, and fetching the model lists behind it.

#include "assistant/ai_chat_settings.h"
#include "assistant/finance_ai_dialog.h"
#include "assistant/provider_jobs.h"
#include "compat/text_util.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

namespace zorv {

namespace {

// Set on the root menu and on each submenu alike by styled_menu, so both levels share one look.
constexpr char MENU_STYLE[]
    = "QMenu { background: #2f2d29; border: 1px solid #49443d; border-radius: 10px; padding: 4px; color: #f5f5f4; "
      "font-size: 12px; }"
      "QMenu::item { padding: 4px 16px 4px 10px; border-radius: 6px; min-height: 18px; }"
      "QMenu::item:selected { background: #44403c; }"
      "QMenu::right-arrow { width: 8px; height: 8px; padding-right: 6px; }";

// The parent owns the menu. Submenus go with their root menu, but the root belongs to the dialog,
// which lives on, so _show_provider_menu deletes it after each use.
QMenu* styled_menu(const QString& title, QWidget* parent)
{
    auto* menu = new QMenu(title, parent);
    menu->setStyleSheet(QString::fromLatin1(MENU_STYLE));
    return menu;
}

// The model first, then the rest of the list without it; blanks and repeats dropped.
Json with_model_first(const QString& model, const Json& previous)
{
    // The model goes in unchecked, so callers pass it trimmed and not blank. For model "b" and a
    // saved list of "a", "b", "", "a" the result is "b", "a".
    QStringList ids = {model};
    // Anything but an array, such as a list that was never saved, gives a list of the model alone.
    if (previous.is_array()) {
        for (const Json& item : previous) {
            const QString id = setting_text(item);
            if (!id.isEmpty() && !ids.contains(id))
                ids << id;
        }
    }
    Json out = Json::array();
    for (const QString& id : ids)
        out.push_back(to_std(id));
    return out;
}

}  // namespace

// Reads the store anew at each call and leaves _settings as it is. Without a getter, normalizing
// starts from a null value.
Json FinanceAIDialog::read_settings() const
{
    Json raw;
    try {
        if (_settings_getter)
            raw = _settings_getter();
    } catch (...) {
        raw = Json();  // an unreadable store counts as nothing saved
    }
    return _normalize_settings(raw);
}

void FinanceAIDialog::save_settings(const Json& settings)
{
    // Stays false without a saver, on a refusal and on an exception, so a caught error leaves two
    // log entries: its own text and the general one.
    bool saved = false;
    try {
        saved = _settings_saver && _settings_saver(settings);
    } catch (const std::exception& error) {
        log_window_error("save settings", QString::fromUtf8(error.what()));
    }
    if (!saved)
        log_window_error("save settings", QStringLiteral("the settings were not stored"));
}

void FinanceAIDialog::_refresh_provider()
{
    guarded("refresh provider", [this] {
        // The order matters: the provider is resolved from the fresh settings, and the composer is
        // updated last, when both are in place.
        _settings = read_settings();
        _active_provider = resolve_provider_config(_settings);
        _update_composer_state();
    });
}

QMenu* FinanceAIDialog::_build_provider_menu()
{
    _settings = read_settings();
    QString active_key = setting_text(_settings["active_provider"]);
    if (active_key.isEmpty())
        active_key = QStringLiteral("openrouter");
    // The active key comes from the settings just read, the model from the configuration that
    // _refresh_provider last resolved.
    const QString active_model = trim_unicode(_active_provider.model);

    QMenu* menu = styled_menu(QString(), this);
    const QList<ModelMenuEntry> entries = configured_model_menu_entries(_settings);
    if (entries.isEmpty()) {
        QAction* hint = menu->addAction(_lang == u"zh" ? QStringLiteral("先在 AI 设置里配置 API Key 和模型")
                                                       : QStringLiteral("Configure an API key and model first"));
        // The disabled hint carries no data, so _show_provider_menu has nothing to apply.
        hint->setEnabled(false);
        return menu;
    }

    // One submenu per provider, in the order of each provider's first entry.
    struct Group
    {
        QString key;
        QString name;
        QList<QString> models;
    };
    QList<Group> groups;
    for (const ModelMenuEntry& entry : entries) {
        auto found = std::find_if(groups.begin(), groups.end(), [&entry](const Group& group) {
            // Key and name must both match, so two providers that share a name but not a key get
            // separate submenus.
            return group.key == entry.provider_key && group.name == entry.provider_name;
        });
        if (found == groups.end()) {
            groups.append({entry.provider_key, entry.provider_name, {}});
            // Appending can move the list's storage and make the old iterator invalid, so it is
            // taken again.
            found = groups.end() - 1;
        }
        found->models << entry.model;
    }
    for (const Group& group : std::as_const(groups)) {
        QMenu* submenu = styled_menu(QStringLiteral("%1  %2").arg(group.name).arg(group.models.size()), menu);
        // The saved active provider may be a key or a display name; both are accepted here, as in
        // _apply_provider_model_choice.
        const bool active_group = active_key == group.key || active_key == group.name;
        for (const QString& model : group.models) {
            QAction* action = submenu->addAction(model);
            action->setCheckable(true);
            // With no active model known, each model of the active provider is ticked.
            action->setChecked(active_group && (active_model.isEmpty() || active_model == model));
            action->setData(QStringList {group.key, model});
        }
        menu->addMenu(submenu);
    }
    return menu;
}

void FinanceAIDialog::_show_provider_menu()
{
    // Opening the menu also brings the lists up to date for the next time.
    _refresh_saved_provider_models();
    // The requests just started report through the event loop, so this menu is built from the
    // lists saved so far.
    QMenu* menu = _build_provider_menu();
    const QPoint at = _provider_btn->mapToGlobal(QPoint(0, _provider_btn->height()));
    QAction* chosen = menu->exec(at);
    const QStringList data = chosen ? chosen->data().toStringList() : QStringList();
    const bool usable = chosen && chosen->isEnabled() && data.size() == 2;
    // The choice is copied out of the action first, because the action goes away with its menu.
    menu->deleteLater();
    if (usable)
        _apply_provider_model_choice(data.at(0), data.at(1));
}

void FinanceAIDialog::_apply_provider_model_choice(const QString& provider_key, const QString& model)
{
    // Read again rather than taken from _settings: the open menu ran its own event loop, and a
    // model list may have been saved meanwhile.
    Json settings = read_settings();
    const QString key = trim_unicode(provider_key);
    const QString chosen = trim_unicode(model);
    settings["active_provider"] = to_std(key);
    if (key == u"openrouter") {
        if (!chosen.isEmpty()) {
            settings["openrouter_model"] = to_std(chosen);
            settings["openrouter_models"] = with_model_first(chosen, settings["openrouter_models"]);
        }
    } else if (!chosen.isEmpty()) {
        // Entries are changed in place inside the settings, and only the first one that matches by
        // key or name.
        for (Json& entry : settings["custom_providers"]) {
            if (_provider_entry_key(entry) != key && setting_text(entry["name"]) != key)
                continue;
            entry["model"] = to_std(chosen);
            entry["models"] = with_model_first(chosen, entry["models"]);
            break;
        }
    }
    // The window's own chats replace those just read from the store, so choosing a model cannot
    // bring back an older state of them.
    save_settings(with_own_sessions(settings));
    _refresh_provider();
}

int FinanceAIDialog::model_refresh_workers() const
{
    int count = 0;
    // A QPointer turns null when its thread object is deleted, so an entry left in the map is not
    // counted.
    for (const QPointer<ProviderModelsThread>& worker : _provider_model_refresh_threads)
        count += worker ? 1 : 0;
    return count;
}

void FinanceAIDialog::_refresh_saved_provider_models()
{
    const Json settings = read_settings();
    for (const ProviderConfig& provider : _refreshable_provider_configs(settings)) {
        const QString key = provider.key;
        if (_provider_model_refresh_threads.value(key))
            continue;  // its last request is still running
        auto* worker = new ProviderModelsThread(provider);
        connect(worker, &ProviderModelsThread::completed, this, [this, key](const QStringList& models) {
            guarded("model list", [this, &key, &models] { _on_saved_provider_models_loaded(key, models); });
        });
        // A failing provider is asked again next time, without a word.
        connect(worker, &ProviderModelsThread::failed, this, [](const QString&) {});
        connect(worker, &QThread::finished, this, [this, key, worker] {
            // Only this worker's own entry is removed; a newer request under the same key keeps
            // its place.
            if (_provider_model_refresh_threads.value(key) == worker)
                _provider_model_refresh_threads.remove(key);
        });
        _provider_model_refresh_threads.insert(key, worker);
        worker->start();
    }
}

void FinanceAIDialog::_on_saved_provider_models_loaded(const QString& provider_key, const QStringList& models)
{
    QStringList ids;
    for (const QString& model : models) {
        const QString id = trim_unicode(model);
        if (!id.isEmpty())
            ids << id;
    }
    // An empty answer leaves the saved models alone instead of wiping them.
    if (trim_unicode(provider_key).isEmpty() || ids.isEmpty())
        return;
    // Merged into the settings as they are now, not as they were when the request started, so
    // changes saved in between are kept.
    auto [merged, changed] = _merge_refreshed_provider_models(read_settings(), provider_key, ids);
    if (!changed) {
        _settings = merged;
        return;
    }
    _settings = with_own_sessions(merged);
    save_settings(_settings);
    _refresh_provider();
}

}  // namespace zorv
