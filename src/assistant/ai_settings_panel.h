#pragma once

// The AI tab of the settings dialog: which provider the assistant uses, and
// for every provider its name, address, key, model, protocol and gateway
// action. The panel works on a copy of the `ai_chat` settings and writes
// nothing itself; the dialog's Save calls apply_changes() and then stores
// selected_settings().
//
// The rows are OpenRouter first, then the eight presets, then the user's own
// providers. The editor always shows the row of the active provider. Rows
// are tracked by their place in the list, never by name, and the name of
// every own row is kept unique (ignoring case) against the other rows, the
// preset keys and "openrouter" whenever it is written, so a provider key
// always names exactly one row.
//
// The model field suggests the row's model list with type-to-filter
// completion; the refresh button (and a pause of 700 ms after typing a key)
// fetches the list from the provider, and the Test button sends one small
// chat request. Both run as workers that report to the panel as their
// context, so a panel that is replaced meanwhile simply hears nothing.
//
// The panel's code: ai_settings_panel.cpp (rows, editor, add, delete,
// restore, validation and the result) and ai_settings_panel_models.cpp
// (model suggestions, the model-list reload and the connection test).
// GUI thread only.

#include "assistant/provider_config.h"
#include "compat/json_text.h"
#include "widgets/ai_settings_editor.h"

#include <QColor>
#include <QComboBox>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <vector>

class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QStringListModel;
class QTimer;

namespace zorv {

class ConnectionTestThread;
class ProviderModelsThread;

// A combo box that leaves the mouse wheel to its parent, so that turning the
// wheel over it scrolls the settings page instead of changing the choice.
class NoWheelComboBox final : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The panel's small line icons: "refresh", "eye" and "eye_off" (any other
// kind draws the eye), drawn on a transparent square of `size` pixels.
QPixmap _make_ai_icon(const QString& kind, const QColor& color = QColor(0xd4, 0xd4, 0xd0), int size = 18);

// Status colours of the panel.
inline constexpr char AI_STATUS_SUCCESS[] = "#7be495";
inline constexpr char AI_STATUS_INFO[] = "#8ab4ff";
inline constexpr char AI_STATUS_WARNING[] = "#ffb86b";
inline constexpr char AI_STATUS_ERROR[] = "#ff8d8d";

class AISettingsPanel final : public AiSettingsEditor
{
    Q_OBJECT

public:
    static constexpr int AUTO_MODEL_REFRESH_MS = 700;
    static constexpr int MODEL_POPUP_ROWS = 16;

    // `settings` may be any value: it is normalised first.
    AISettingsPanel(const Json& settings, const QString& lang, QWidget* parent = nullptr);
    ~AISettingsPanel() override;

    // False (with the message in the error line) when the active provider
    // lacks a value it needs; true takes the editor into the panel's settings.
    bool apply_changes() override;
    // The `ai_chat` object to store, with the editor as it stands.
    Json selected_settings() const override;

    // ---- State, for the dialog and for tests
    QString language() const { return _lang; }
    // The rows as the panel holds them (the editor written in).
    int row_count() const { return static_cast<int>(_custom.size()); }
    Json row(int index) const;
    int editing_index() const { return _editing_custom_index; }
    int active_index() const;
    // The active row's provider key ("openrouter" when nothing is chosen).
    QString active_provider_key() const;
    bool key_visible() const { return _key_visible; }
    bool models_loading() const { return _provider_models_thread != nullptr; }
    bool test_running() const { return _test_thread != nullptr; }
    // The model field's suggestions, in order.
    QStringList model_suggestions() const;
    // Chooses the row at `index` as the active provider, as a pick in the
    // choice would (tests and the dialog use it).
    void choose_row(int index);

    // ---- Handlers (slots of the controls; tests call some of them)
    void _add_custom_provider();
    void _delete_custom_provider();
    void _restore_builtin_provider();
    void _toggle_key_visibility();
    void _reload_current_provider_models();
    void _test_connection();
    void _update_test_button_state();
    // The provider the Test button and the reload would reach now.
    ProviderConfig _current_provider_config() const;

    // ---- Widgets (object names as the stylesheet and tests look them up)
    NoWheelComboBox* _active_provider_combo = nullptr;
    QPushButton* _test_button = nullptr;
    QLabel* _test_status = nullptr;
    QPushButton* _add_button = nullptr;
    QPushButton* _delete_button = nullptr;
    QPushButton* _restore_button = nullptr;
    QLabel* _name_label = nullptr;
    QLineEdit* _custom_name = nullptr;
    QLabel* _base_url_label = nullptr;
    QLineEdit* _custom_base_url = nullptr;
    QLabel* _api_key_label = nullptr;
    QLineEdit* _custom_api_key = nullptr;
    QPushButton* _key_toggle_button = nullptr;
    QPushButton* _refresh_models_button = nullptr;
    QLabel* _model_label = nullptr;
    NoWheelComboBox* _custom_model = nullptr;
    QLabel* _protocol_label = nullptr;
    NoWheelComboBox* _custom_protocol = nullptr;
    QLabel* _action_label = nullptr;
    QLineEdit* _custom_action = nullptr;
    QLabel* _error_label = nullptr;
    QLabel* _custom_hint = nullptr;
    QCompleter* _model_completer = nullptr;
    QTimer* _auto_model_refresh_timer = nullptr;

private:
    struct Row
    {
        quint64 uid = 0;  // stays with the row while it exists; a model list finds its row by it
        Json data;
    };

    // Texts: Chinese for "zh", else English, or the AI text table's form for
    // the five other languages when `lookup` is set.
    QString _text(const char* zh, const char* en, bool lookup) const;
    void _build_ui();
    void _retranslate();
    void _connect_handlers();

    // Rows
    Row _new_row(Json data);
    int _row_of_uid(quint64 uid) const;
    bool _is_builtin(int index) const;
    bool _is_openrouter(int index) const;
    QString _row_key(int index) const;
    // A user row's name made unique against every other row, the preset keys
    // and names and "openrouter", ignoring case; a built-in row keeps its own.
    QString _normalize_custom_provider_name(int index, const QString& desired) const;
    bool _name_taken(int index, const QString& name, int rows_before) const;
    void _make_loaded_names_unique();

    // Editor
    void _fill_active_provider_combo(int select_index);
    void _load_custom_form(int index);
    void _sync_selected_provider_controls();
    Json _current_custom_form() const;
    void _flush_custom_form();
    void _on_active_provider_changed(int combo_index);
    void _on_custom_form_edited();
    void _on_custom_model_text_edited(const QString& text);
    void _on_custom_model_chosen(const QString& text);
    void _on_custom_name_finished();
    void _on_provider_api_key_edited(const QString& text);
    void _set_status_label(const QString& text, const char* color);
    void _set_error(const QString& text);
    void _hide_error();
    static QStringList _validate_custom_provider(const Json& row);

    // Model suggestions
    void _refresh_custom_model_suggestions(int index, const QString& preferred = {});
    void _set_custom_model_text(const QString& text);
    void _on_current_provider_models_loaded(const QStringList& models);
    void _on_current_provider_models_failed(const QString& error);
    void _on_current_provider_models_finished();

    // Connection test
    void _start_connection_test(const ProviderConfig& config);
    void _on_test_succeeded(const QString& message);
    void _on_test_failed(const QString& error);
    void _on_test_finished();

    Json _settings;
    std::vector<Row> _custom;
    quint64 _next_uid = 1;
    int _editing_custom_index = 0;
    bool _loading_custom_form = false;
    bool _key_visible = false;
    QString _lang;
    QStringListModel* _model_ids = nullptr;
    QIcon _eye_icon;
    QIcon _eye_off_icon;

    ProviderModelsThread* _provider_models_thread = nullptr;
    quint64 _models_row_uid = 0;
    ConnectionTestThread* _test_thread = nullptr;
};

// A factory for the settings dialog's AI tab.
AiSettingsEditorFactory ai_settings_panel_factory();

// The panel's provider fields (active_provider, openrouter_api_key,
// openrouter_model, openrouter_models, custom_providers) over the stored
// `ai_chat` object, so that the chats the assistant stored since the panel
// was built stay: the result has the order of `edited`, the other fields as
// `stored` holds them, and keys only `stored` has after them.
Json with_ai_provider_fields(const Json& stored, const Json& edited);

}  // namespace zorv
