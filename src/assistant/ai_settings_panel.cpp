// The AI settings panel: its controls, the working list of provider rows,
// the editor, add, delete, restore, unique names, validation and the result.
// Model suggestions, the model-list reload and the connection test are in
// ai_settings_panel_models.cpp.

#include "assistant/ai_settings_panel.h"

#include "assistant/ai_chat_settings.h"
#include "assistant/ai_texts.h"
#include "assistant/model_id_list.h"
#include "compat/text_util.h"
#include "widgets/flow_layout.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace zorv {

namespace {

// Lets the user edit a working list of provider rows and turns it back into settings. The
// constructor normalizes the given settings, makes one row for OpenRouter and one per stored
// entry, fills the editor and connects the signals last. Items of the active-provider box carry a
// row index, and the editor shows the row at _editing_custom_index. Its fields are flushed into
// that row before another one is loaded, while row() overlays the live fields without storing
// them. apply_changes() checks the active row, then keeps the result of selected_settings(), which
// separates OpenRouter from the other rows.
QString text_of(const Json& row, const char* field)
{
    // A missing field reads as an empty string, so callers test isEmpty() and need no separate
    // check for absence.
    const auto it = row.find(field);
    return it == row.end() ? QString() : setting_text(*it);
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Names no own row may take (folded): "openrouter" and every preset's key
// and display name. OpenRouter's display name folds to its key.
const QSet<QString>& reserved_names()
{
    // Built once, on first use. Keys are reserved along with names because the constructor accepts
    // either as the stored active provider: an own row named like a preset's key would make that
    // value ambiguous.
    static const QSet<QString> names = [] {
        QSet<QString> out {case_fold(QString::fromLatin1(OPENROUTER_KEY))};
        for (const ProviderPreset& preset : PROVIDER_PRESETS()) {
            out.insert(case_fold(preset.key));
            out.insert(case_fold(preset.name));
        }
        return out;
    }();
    return names;
}

QLabel* field_label(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("DialogText"));
    // The page has no horizontal scroll bar: long labels wrap instead of
    // widening the panel.
    label->setWordWrap(true);
    return label;
}

// The page has no horizontal scroll bar, so no choice may ask for the width
// of its longest item (a model list can hold thousands of long ids).
NoWheelComboBox* choice_box(QWidget* parent, const char* object_name)
{
    auto* box = new NoWheelComboBox(parent);
    box->setObjectName(QLatin1String(object_name));
    // With this policy the size hint follows the minimum contents length set below and not the
    // items, so a reload of the list leaves the layout alone.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    return box;
}

QLabel* meta_label(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("MetaText"));
    label->setWordWrap(true);
    // Provider texts (error bodies among them) are never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* button(const char* object_name, QWidget* parent)
{
    auto* out = new QPushButton(parent);
    out->setObjectName(QLatin1String(object_name));
    out->setCursor(Qt::PointingHandCursor);
    return out;
}

// A square icon button beside the key field.
QPushButton* icon_button(QWidget* parent)
{
    QPushButton* out = button("DialogButton", parent);
    out->setFixedWidth(44);
    // The shared button rule asks for 72 px at least; these two are narrower.
    out->setStyleSheet(QStringLiteral("QPushButton#DialogButton { min-width: 44px; max-width: 44px; padding: 0px; }"));
    out->setIconSize(QSize(16, 16));
    return out;
}

// Hands back both the card and its layout. The card owns the layout, so the caller adds to it but
// must not delete it.
QFrame* sub_card(QWidget* parent, QVBoxLayout** layout)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("SettingsSubCard"));
    *layout = new QVBoxLayout(card);
    (*layout)->setContentsMargins(10, 0, 10, 0);
    (*layout)->setSpacing(8);
    return card;
}

}  // namespace

// ---- Small parts ----------------------------------------------------------------------

void NoWheelComboBox::wheelEvent(QWheelEvent* event)
{
    // An ignored wheel event goes on to the parent widget. The page keeps scrolling under the
    // pointer and the box's choice stays as it was.
    event->ignore();
}

// Draws in fractions of the logical size, so one set of coordinates serves any size. Any kind
// other than "refresh" gives the eye, and "eye_off" adds a stroke across it.
QPixmap _make_ai_icon(const QString& kind, const QColor& color, int size)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is allocated in device pixels and then told its ratio, so painting stays in
    // logical units. Size 16 at ratio 2 gives 32 x 32 pixels, still drawn on as 16 x 16.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const qreal s = size;
    // The pen scales with the icon but has a floor: size 24 gives 2.0, while size 16 would give
    // 1.33 and is raised to 1.4.
    painter.setPen(QPen(color, std::max(1.4, s / 12.0), Qt::SolidLine, Qt::RoundCap));
    if (kind == QLatin1String("refresh")) {
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc runs from 35 to 320 degrees and leaves a gap of 75 on the right; the two lines
        // below form the arrow head at its upper end.
        painter.drawArc(QRectF(0.22 * s, 0.22 * s, 0.56 * s, 0.56 * s), 35 * 16, 285 * 16);
        painter.drawLine(QPointF(0.71 * s, 0.2 * s), QPointF(0.8 * s, 0.4 * s));
        painter.drawLine(QPointF(0.71 * s, 0.2 * s), QPointF(0.52 * s, 0.24 * s));
        return pixmap;
    }
    QPainterPath eye;
    eye.moveTo(0.12 * s, 0.5 * s);
    eye.cubicTo(0.28 * s, 0.22 * s, 0.72 * s, 0.22 * s, 0.88 * s, 0.5 * s);
    eye.cubicTo(0.72 * s, 0.78 * s, 0.28 * s, 0.78 * s, 0.12 * s, 0.5 * s);
    eye.closeSubpath();
    painter.drawPath(eye);
    painter.drawEllipse(QRectF(0.4 * s, 0.4 * s, 0.2 * s, 0.2 * s));
    if (kind == QLatin1String("eye_off"))
        painter.drawLine(QPointF(0.22 * s, 0.82 * s), QPointF(0.82 * s, 0.18 * s));
    return pixmap;
}

// ---- Construction ----------------------------------------------------------------------

AISettingsPanel::AISettingsPanel(const Json& settings, const QString& lang, QWidget* parent)
    : AiSettingsEditor(parent)
    , _settings(_normalize_settings(settings))
    , _lang(lang)
{
    // The widgets must exist before their texts are set, and both must be done before a row is
    // loaded into them.
    setObjectName(QStringLiteral("AISettingsPanel"));
    _build_ui();
    _retranslate();

    // The rows: OpenRouter, the presets, the user's own.
    _custom.push_back(_new_row(_openrouter_provider_dict(_settings)));
    // Stored entries follow OpenRouter in their stored order, which keeps OpenRouter at index 0.
    // active_index() and the delete code rely on that place.
    for (const Json& entry : _settings["custom_providers"])
        _custom.push_back(_new_row(entry));

    // The stored active provider as the assistant resolves it: OpenRouter by
    // its key, else the first entry whose key or name it is; anything else
    // shows OpenRouter.
    const QString active = text_of(_settings, "active_provider");
    int active_index = 0;
    if (active != QLatin1String(OPENROUTER_KEY)) {
        // The search starts at 1 because row 0 is already the fallback. It must run before the
        // names are made unique: a stored active name could otherwise belong to a row that has
        // just been renumbered.
        for (int i = 1; i < row_count(); ++i) {
            if (_row_key(i) == active || text_of(_custom[size_t(i)].data, "name") == active) {
                active_index = i;
                break;
            }
        }
    }
    _make_loaded_names_unique();

    _fill_active_provider_combo(active_index);
    _load_custom_form(active_index);
    // Connected only now, so that filling the box and the form above runs no edit handler on a
    // half-built panel.
    _connect_handlers();
    _update_test_button_state();
}

AISettingsPanel::~AISettingsPanel() = default;

QString AISettingsPanel::_text(const char* zh, const char* en, bool lookup) const
{
    // Chinese is returned directly. For other languages lookup decides: true asks _tr for a
    // translation, false gives the English text whatever the language is.
    if (_lang == QLatin1String("zh"))
        return QString::fromUtf8(zh);
    if (lookup)
        return _tr(_lang, QString::fromUtf8(zh), QString::fromUtf8(en));
    return QString::fromUtf8(en);
}

// Creates the controls without their visible labels; _retranslate() supplies those. Parents given
// here own the widgets, so the member pointers need no delete.
void AISettingsPanel::_build_ui()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 8, 0);
    root->setSpacing(12);

    // The provider card: the active provider, the Test button, the status line.
    QVBoxLayout* provider_layout = nullptr;
    QFrame* provider_card = sub_card(this, &provider_layout);
    auto* choice_row = new QHBoxLayout;
    choice_row->setSpacing(8);
    _active_provider_combo = choice_box(provider_card, "AiActiveProviderCombo");
    _test_button = button("DialogPrimaryButton", provider_card);
    _test_button->setMinimumWidth(128);
    choice_row->addWidget(_active_provider_combo, 1);
    choice_row->addWidget(_test_button);
    provider_layout->addLayout(choice_row);
    auto* status_row = new QHBoxLayout;
    status_row->setContentsMargins(0, 0, 0, 0);
    status_row->setSpacing(8);
    _test_status = meta_label(provider_card);
    _test_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The line takes the row's width, so a long provider message wraps
    // across it instead of in a narrow column.
    status_row->addStretch(0);
    status_row->addWidget(_test_status, 1);
    provider_layout->addLayout(status_row);
    root->addWidget(provider_card);

    // The editor card.
    QVBoxLayout* editor = nullptr;
    QFrame* editor_card = sub_card(this, &editor);
    // Left to right; on a narrow page the buttons wrap instead of shrinking
    // below their texts.
    auto* actions_host = new QWidget(editor_card);
    auto* actions = new FlowLayout(actions_host, 8, 8);
    actions->setContentsMargins(0, 0, 0, 0);
    _add_button = button("DialogPrimaryButton", actions_host);
    _delete_button = button("DialogButton", actions_host);
    _restore_button = button("DialogButton", actions_host);
    actions->addWidget(_add_button);
    actions->addWidget(_delete_button);
    actions->addWidget(_restore_button);
    editor->addWidget(actions_host);

    _name_label = field_label(editor_card);
    _custom_name = new QLineEdit(editor_card);
    _custom_name->setObjectName(QStringLiteral("AiProviderName"));
    editor->addWidget(_name_label);
    editor->addWidget(_custom_name);

    _base_url_label = field_label(editor_card);
    _custom_base_url = new QLineEdit(editor_card);
    _custom_base_url->setObjectName(QStringLiteral("AiProviderBaseUrl"));
    _custom_base_url->setPlaceholderText(QStringLiteral("https://api.example.com/v1"));
    editor->addWidget(_base_url_label);
    editor->addWidget(_custom_base_url);

    _api_key_label = field_label(editor_card);
    auto* key_row = new QHBoxLayout;
    key_row->setSpacing(8);
    _custom_api_key = new QLineEdit(editor_card);
    _custom_api_key->setObjectName(QStringLiteral("AiProviderApiKey"));
    _custom_api_key->setEchoMode(QLineEdit::Password);
    _custom_api_key->setPlaceholderText(QStringLiteral("sk-..."));
    _eye_icon = QIcon(_make_ai_icon(QStringLiteral("eye")));
    _eye_off_icon = QIcon(_make_ai_icon(QStringLiteral("eye_off")));
    _key_toggle_button = icon_button(editor_card);
    _key_toggle_button->setIcon(_eye_icon);
    _refresh_models_button = icon_button(editor_card);
    _refresh_models_button->setIcon(QIcon(_make_ai_icon(QStringLiteral("refresh"))));
    key_row->addWidget(_custom_api_key, 1);
    key_row->addWidget(_key_toggle_button);
    key_row->addWidget(_refresh_models_button);
    editor->addWidget(_api_key_label);
    editor->addLayout(key_row);

    _model_label = field_label(editor_card);
    _custom_model = choice_box(editor_card, "AiProviderModel");
    // Must come before lineEdit() and setCompleter() below, because a combo box has a line edit
    // only while it is editable.
    _custom_model->setEditable(true);
    // A typed id stays in the text field and is not added to the list when Enter is pressed. The
    // row's model list is therefore not changed by typing alone.
    _custom_model->setInsertPolicy(QComboBox::NoInsert);
    _custom_model->setMaxVisibleItems(MODEL_POPUP_ROWS);
    // The drop-down list and the completer share this one model, so replacing its strings updates
    // both.
    _model_ids = new QStringListModel(this);
    _custom_model->setModel(_model_ids);
    _model_completer = new QCompleter(_model_ids, this);
    _model_completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matches anywhere in the id, ignoring case: typing "chat" finds an id such as
    // "vendor/Chat-large", which a prefix match would miss.
    _model_completer->setFilterMode(Qt::MatchContains);
    _model_completer->setCompletionMode(QCompleter::PopupCompletion);
    _model_completer->setMaxVisibleItems(MODEL_POPUP_ROWS);
    _custom_model->setCompleter(_model_completer);
    // The completion popup is a window of its own and inherits no style
    // sheet: it gets the look of a combo box's list.
    _model_completer->popup()->setObjectName(QStringLiteral("AiModelCompletionPopup"));
    _model_completer->popup()->setStyleSheet(
        QStringLiteral("QAbstractItemView { background: #1f1f1f; color: #d4d4d0; border: 1px solid #2e2e2e;"
                       " selection-background-color: #3a3a3a; outline: none; }"));
    _custom_model->lineEdit()->setPlaceholderText(QStringLiteral("model-id"));
    editor->addWidget(_model_label);
    editor->addWidget(_custom_model);

    auto* protocol_row = new QHBoxLayout;
    protocol_row->setSpacing(8);
    auto* protocol_column = new QVBoxLayout;
    protocol_column->setSpacing(6);
    _protocol_label = field_label(editor_card);
    _custom_protocol = choice_box(editor_card, "AiProviderProtocol");
    // The texts stay empty until _retranslate() sets them by position. The item data is what gets
    // stored in a row, so this order must match the item numbers used there.
    for (const char* protocol : {PROTOCOL_OPENAI, PROTOCOL_ANTHROPIC, PROTOCOL_GATEWAY_ACTION})
        _custom_protocol->addItem(QString(), QString::fromLatin1(protocol));
    protocol_column->addWidget(_protocol_label);
    protocol_column->addWidget(_custom_protocol);
    auto* action_column = new QVBoxLayout;
    action_column->setSpacing(6);
    _action_label = field_label(editor_card);
    _custom_action = new QLineEdit(editor_card);
    _custom_action->setObjectName(QStringLiteral("AiProviderAction"));
    _custom_action->setPlaceholderText(QStringLiteral("ChatCompletions"));
    action_column->addWidget(_action_label);
    action_column->addWidget(_custom_action);
    protocol_row->addLayout(protocol_column, 1);
    protocol_row->addLayout(action_column, 1);
    editor->addLayout(protocol_row);

    _error_label = meta_label(editor_card);
    // The color is set once, as this label shows nothing but errors. The status line changes its
    // color with each message instead.
    _error_label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(AI_STATUS_ERROR)));
    _error_label->hide();
    editor->addWidget(_error_label);
    _custom_hint = meta_label(editor_card);
    editor->addWidget(_custom_hint);
    root->addWidget(editor_card);
    root->addStretch(1);

    _auto_model_refresh_timer = new QTimer(this);
    // Single shot, so one start gives at most one reload. The timeout is connected to the same
    // slot as the refresh button.
    _auto_model_refresh_timer->setSingleShot(true);
    _auto_model_refresh_timer->setInterval(AUTO_MODEL_REFRESH_MS);
}

void AISettingsPanel::_retranslate()
{
    _test_button->setText(_text("测试连接", "Test Connection", true));
    _add_button->setText(_text("新增", "Add", false));
    _delete_button->setText(_text("删除", "Delete", false));
    _restore_button->setText(_text("恢复预设", "Restore Preset", false));
    _name_label->setText(_text("名称", "Name", true));
    _custom_name->setPlaceholderText(_text("例如：KAT Coder", "e.g. KAT Coder", false));
    _base_url_label->setText(_text("API 地址 (Base URL)", "API Base URL", true));
    _api_key_label->setText(_text("API Key", "API Key", true));
    _refresh_models_button->setToolTip(_text("刷新模型", "Refresh Models", true));
    _model_label->setText(_text("模型名称（model ID）", "Model Name (model ID)", true));
    _protocol_label->setText(_text("协议模式", "Protocol", true));
    // Positions 0, 1 and 2 follow the order in which _build_ui() added the protocols. Changing the
    // texts leaves the item data and the current choice alone.
    _custom_protocol->setItemText(0, _text("OpenAI 兼容", "OpenAI Compatible", true));
    _custom_protocol->setItemText(1, QStringLiteral("Anthropic Messages"));
    _custom_protocol->setItemText(2, _text("网关 Action", "Gateway Action", true));
    _action_label->setText(_text("Action（网关模式必填）", "Action (required for gateway mode)", true));
}

void AISettingsPanel::_connect_handlers()
{
    connect(
        _active_provider_combo, &QComboBox::currentIndexChanged, this, &AISettingsPanel::_on_active_provider_changed);
    // textEdited is emitted for user input and not for setText(), so loading a row into these
    // fields does not count as an edit.
    for (QLineEdit* field : {_custom_name, _custom_base_url, _custom_api_key, _custom_action})
        connect(field, &QLineEdit::textEdited, this, &AISettingsPanel::_on_custom_form_edited);
    // Unlike textEdited, currentIndexChanged is also emitted when code changes the box. The
    // _loading_custom_form flag filters out those changes while a row is loaded.
    connect(_custom_protocol, &QComboBox::currentIndexChanged, this, &AISettingsPanel::_on_custom_form_edited);
    connect(_custom_name, &QLineEdit::editingFinished, this, &AISettingsPanel::_on_custom_name_finished);
    // The second slot on this signal. Qt calls slots in the order of connection, so the form
    // handler has already flushed the new key into the row when this one runs.
    connect(_custom_api_key, &QLineEdit::textEdited, this, &AISettingsPanel::_on_provider_api_key_edited);
    connect(_custom_model->lineEdit(), &QLineEdit::textEdited, this, &AISettingsPanel::_on_custom_model_text_edited);
    // A pick from the drop-down list or from the completion popup.
    connect(_custom_model, &QComboBox::textActivated, this, &AISettingsPanel::_on_custom_model_chosen);
    connect(_key_toggle_button, &QPushButton::clicked, this, &AISettingsPanel::_toggle_key_visibility);
    connect(_refresh_models_button, &QPushButton::clicked, this, &AISettingsPanel::_reload_current_provider_models);
    connect(_auto_model_refresh_timer, &QTimer::timeout, this, &AISettingsPanel::_reload_current_provider_models);
    connect(_test_button, &QPushButton::clicked, this, &AISettingsPanel::_test_connection);
    connect(_add_button, &QPushButton::clicked, this, &AISettingsPanel::_add_custom_provider);
    connect(_delete_button, &QPushButton::clicked, this, &AISettingsPanel::_delete_custom_provider);
    connect(_restore_button, &QPushButton::clicked, this, &AISettingsPanel::_restore_builtin_provider);
}

// ---- Rows ------------------------------------------------------------------------------

AISettingsPanel::Row AISettingsPanel::_new_row(Json data)
{
    // The uid stays with the row while its index may shift when an earlier row is deleted. Code
    // that must find a row again later should hold the uid and not the index.
    return Row {_next_uid++, std::move(data)};
}

// Returns -1 when the row has been deleted since the uid was taken, so the result must be checked
// before it is used as an index.
int AISettingsPanel::_row_of_uid(quint64 uid) const
{
    for (size_t i = 0; i < _custom.size(); ++i) {
        if (_custom[i].uid == uid)
            return static_cast<int>(i);
    }
    return -1;
}

// A bad index, a missing flag or a flag that is not a boolean all count as not built in. Such a
// row can be renamed, and callers that delete must check the range themselves.
bool AISettingsPanel::_is_builtin(int index) const
{
    if (index < 0 || index >= row_count())
        return false;
    const Json& row = _custom[size_t(index)].data;
    const auto it = row.find("builtin");
    return it != row.end() && it->is_boolean() && it->get<bool>();
}

bool AISettingsPanel::_is_openrouter(int index) const
{
    return _is_builtin(index) && text_of(_custom[size_t(index)].data, "provider_id") == QLatin1String(OPENROUTER_KEY);
}

QString AISettingsPanel::_row_key(int index) const
{
    if (index < 0 || index >= row_count())
        return {};
    return _provider_entry_key(_custom[size_t(index)].data);
}

// Returns a copy. For the row in the editor it includes edits that have not been flushed yet; for
// a bad index it is a null value.
Json AISettingsPanel::row(int index) const
{
    if (index < 0 || index >= row_count())
        return Json();
    return index == _editing_custom_index ? _current_custom_form() : _custom[size_t(index)].data;
}

// Compares case-folded, so "foo" collides with "FOO". The row at index is skipped, which lets a
// row keep its own name. A negative rows_before checks all rows; otherwise only the rows before
// that place count, besides the reserved names.
bool AISettingsPanel::_name_taken(int index, const QString& name, int rows_before) const
{
    const QString folded = case_fold(name);
    if (reserved_names().contains(folded))
        return true;
    const int end = rows_before < 0 ? row_count() : std::min(rows_before, row_count());
    for (int i = 0; i < end; ++i) {
        if (i != index && case_fold(text_of(_custom[size_t(i)].data, "name")) == folded)
            return true;
    }
    return false;
}

QString AISettingsPanel::_normalize_custom_provider_name(int index, const QString& desired) const
{
    // A built-in row keeps its stored name whatever is asked for. Its name is also in the reserved
    // set, so without this branch "OpenRouter" would come back as "OpenRouter (2)".
    if (_is_builtin(index)) {
        const QString own = text_of(_custom[size_t(index)].data, "name");
        return own.isEmpty() ? trim_unicode(desired) : own;
    }
    const QString base = trim_unicode(desired);
    if (!_name_taken(index, base, -1))
        return base;
    // Numbering starts at 2, the first holder of the name being the unnumbered one. The loop ends
    // because the rows and the reserved names are finite in number.
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
        if (!_name_taken(index, candidate, -1))
            return candidate;
    }
}

void AISettingsPanel::_make_loaded_names_unique()
{
    // Stored names may coincide (an older file, a hand edit). Earlier rows
    // keep theirs; a later row that repeats one gets the first free number.
    for (int i = 0; i < row_count(); ++i) {
        // Built-in names are reserved, so the test below would report them as taken by themselves.
        if (_is_builtin(i))
            continue;
        Json& data = _custom[size_t(i)].data;
        const QString name = text_of(data, "name");
        // Looks only at the rows before this one, so the first holder of a name is left alone and
        // a later one gives way.
        if (!_name_taken(i, name, i))
            continue;
        // The new name is checked against all rows, later ones too. With own rows "Foo", "Foo" and
        // "Foo (2)", the second becomes "Foo (3)" because the third holds "Foo (2)", and the third
        // then keeps its name.
        data["name"] = utf8(_normalize_custom_provider_name(i, name));
    }
}

// ---- The editor -------------------------------------------------------------------------

int AISettingsPanel::active_index() const
{
    // The item data is the row index. The item's position cannot stand in for it, because rows
    // without a name get no item.
    const QVariant data = _active_provider_combo->currentData();
    // An empty box or one with no choice has no valid data. Row 0, OpenRouter, then counts as
    // active.
    if (!data.isValid())
        return 0;
    const int index = data.toInt();
    return index >= 0 && index < row_count() ? index : 0;
}

QString AISettingsPanel::active_provider_key() const
{
    if (_active_provider_combo->count() == 0)
        return QString::fromLatin1(OPENROUTER_KEY);
    const int index = active_index();
    // Uses row() so that the key is taken from the row as the editor shows it now, even before a
    // flush.
    const Json current = row(index);
    const QString key = _provider_entry_key(current);
    return key.isEmpty() ? QString::fromLatin1(OPENROUTER_KEY) : key;
}

void AISettingsPanel::_fill_active_provider_combo(int select_index)
{
    // Clearing and refilling would otherwise emit currentIndexChanged, and its handler would
    // reload the form while the user is typing in it.
    const QSignalBlocker blocker(_active_provider_combo);
    _active_provider_combo->clear();
    int current = 0;
    for (int i = 0; i < row_count(); ++i) {
        const QString name = text_of(_custom[size_t(i)].data, "name");
        if (name.isEmpty())
            continue;
        // The count before addItem() is the position the new item will get. If row 2 has no name,
        // row 3 lands at position 2, and that is the number setCurrentIndex() needs.
        if (i == select_index)
            current = _active_provider_combo->count();
        _active_provider_combo->addItem(name, i);
    }
    if (_active_provider_combo->count() > 0)
        _active_provider_combo->setCurrentIndex(current);
}

void AISettingsPanel::choose_row(int index)
{
    // Nothing happens for a row that has no item. A real change of item emits the signal, and
    // _on_active_provider_changed() then flushes the old row and loads the new one.
    const int item = _active_provider_combo->findData(index);
    if (item >= 0)
        _active_provider_combo->setCurrentIndex(item);
}

void AISettingsPanel::_load_custom_form(int index)
{
    // Overwrites all the fields and flushes nothing. A caller that wants to keep the edits of the
    // previous row must call _flush_custom_form() first.
    if (index < 0 || index >= row_count())
        return;
    // Held while the fields are half old, half new. Setting the protocol below can emit its change
    // signal, and without the flag that would flush the mixture into the new row.
    _loading_custom_form = true;
    _editing_custom_index = index;
    const Json& data = _custom[size_t(index)].data;
    _custom_name->setText(text_of(data, "name"));
    _custom_base_url->setText(text_of(data, "base_url"));
    _custom_api_key->setText(text_of(data, "api_key"));
    _set_custom_model_text(text_of(data, "model"));
    QString protocol = text_of(data, "protocol");
    if (protocol.isEmpty())
        protocol = QString::fromLatin1(PROTOCOL_OPENAI);
    // findData() gives -1 for a protocol the box does not know, and max() turns that into item 0,
    // the OpenAI protocol.
    _custom_protocol->setCurrentIndex(std::max(0, _custom_protocol->findData(protocol)));
    _custom_action->setText(text_of(data, "action"));
    _refresh_custom_model_suggestions(index);
    _loading_custom_form = false;
    _sync_selected_provider_controls();
}

// Sets what may be used for the row in the editor: delete for own rows, restore and a read-only
// name for built-in ones.
void AISettingsPanel::_sync_selected_provider_controls()
{
    const bool builtin = _is_builtin(_editing_custom_index);
    _custom_name->setReadOnly(builtin);
    _delete_button->setEnabled(!builtin);
    _restore_button->setEnabled(builtin);
    // Disabling keeps the text. An action typed in gateway mode is still stored with the row after
    // a switch to another protocol, and is there again on the way back.
    _custom_action->setEnabled(_custom_protocol->currentData().toString() == QLatin1String(PROTOCOL_GATEWAY_ACTION));
    const QString note = _editing_custom_index < row_count()
        ? text_of(_custom[size_t(_editing_custom_index)].data, "note")
        : QString();
    _custom_hint->setText(note);
    _custom_hint->setVisible(!note.isEmpty());
}

Json AISettingsPanel::_current_custom_form() const
{
    if (_editing_custom_index < 0 || _editing_custom_index >= row_count())
        return Json();
    // Starts from the stored row, so fields without a control here, such as provider_id, builtin,
    // models and note, survive the edit.
    Json form = _custom[size_t(_editing_custom_index)].data;
    QString name = trim_unicode(_custom_name->text());
    // An empty field falls back to the stored name, so a row that had a name cannot lose it
    // through the editor and drop out of the active-provider box.
    if (name.isEmpty())
        name = text_of(form, "name");
    form["name"] = utf8(_normalize_custom_provider_name(_editing_custom_index, name));
    form["base_url"] = utf8(trim_unicode(_custom_base_url->text()));
    form["api_key"] = utf8(trim_unicode(_custom_api_key->text()));
    form["model"] = utf8(trim_unicode(_custom_model->currentText()));
    QString protocol = _custom_protocol->currentData().toString();
    if (protocol.isEmpty())
        protocol = QString::fromLatin1(PROTOCOL_OPENAI);
    form["protocol"] = utf8(protocol);
    form["action"] = utf8(trim_unicode(_custom_action->text()));
    return form;
}

void AISettingsPanel::_flush_custom_form()
{
    if (_editing_custom_index >= 0 && _editing_custom_index < row_count())
        _custom[size_t(_editing_custom_index)].data = _current_custom_form();
}

void AISettingsPanel::_on_active_provider_changed(int combo_index)
{
    Q_UNUSED(combo_index);
    _hide_error();
    // The order matters: _editing_custom_index still names the old row here, so the fields go back
    // where they came from. Loading first would lose those edits.
    _flush_custom_form();
    _load_custom_form(active_index());
    _update_test_button_state();
}

void AISettingsPanel::_on_custom_form_edited()
{
    if (_loading_custom_form)
        return;
    // Runs on every keystroke, so the row may already hold "Foo (2)" while the field still shows
    // the taken name "Foo". The field is left alone until editing is finished, as rewriting it
    // would disturb the typing.
    _flush_custom_form();
    _refresh_custom_model_suggestions(_editing_custom_index);
    // The active row is tracked by its place, so a renamed row stays chosen.
    _fill_active_provider_combo(active_index());
    _hide_error();
    _sync_selected_provider_controls();
    _update_test_button_state();
}

void AISettingsPanel::_on_custom_name_finished()
{
    if (_loading_custom_form)
        return;
    // Show the name the row really has: the last one when the field was
    // emptied, the numbered one when the typed name was taken.
    const QString name = text_of(row(_editing_custom_index), "name");
    if (_custom_name->text() != name)
        _custom_name->setText(name);
}

void AISettingsPanel::_toggle_key_visibility()
{
    _key_visible = !_key_visible;
    _custom_api_key->setEchoMode(_key_visible ? QLineEdit::Normal : QLineEdit::Password);
    _key_toggle_button->setIcon(_key_visible ? _eye_off_icon : _eye_icon);
}

void AISettingsPanel::_set_status_label(const QString& text, const char* color)
{
    _test_status->setText(text);
    _test_status->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(color)));
}

void AISettingsPanel::_set_error(const QString& text)
{
    _error_label->setText(text);
    _error_label->show();
}

void AISettingsPanel::_hide_error()
{
    _error_label->hide();
}

// ---- Add, delete, restore -------------------------------------------------------------------

void AISettingsPanel::_add_custom_provider()
{
    // Saves the current row first, because loading the new row below replaces the contents of all
    // fields.
    _flush_custom_form();
    int own = 0;
    for (int i = 0; i < row_count(); ++i)
        own += _is_builtin(i) ? 0 : 1;
    // Counts rows and does not look at their numbers. With "Custom 1" deleted and "Custom 2" left,
    // the count gives "Custom 2" again, and the name check makes it "Custom 2 (2)".
    const QString number = QString::number(own + 1);
    const QString name = _tr(_lang, QStringLiteral("自定义 ") + number, QStringLiteral("Custom ") + number);
    Json data = Json::object();
    data["provider_id"] = "";
    data["builtin"] = false;
    data["name"] = "";
    data["base_url"] = "";
    data["api_key"] = "";
    data["model"] = "";
    data["protocol"] = PROTOCOL_OPENAI;
    data["action"] = "";
    data["models"] = Json::array();
    data["models_source"] = "";
    _custom.push_back(_new_row(std::move(data)));
    const int index = row_count() - 1;
    // Named after it joins the list, because the name check needs the row's index to leave the row
    // itself out of the comparison.
    _custom.back().data["name"] = utf8(_normalize_custom_provider_name(index, name));
    _hide_error();
    // Loaded explicitly: the refill after it blocks the box's signals, so the selection handler
    // will not do it.
    _load_custom_form(index);
    _fill_active_provider_combo(index);
    _update_test_button_state();
}

void AISettingsPanel::_delete_custom_provider()
{
    const int index = active_index();
    // Row 0 holds OpenRouter and is also the fallback of active_index(), so it must stay. A
    // refused delete just brings the buttons back in line with the row.
    if (_is_builtin(index) || index <= 0 || index >= row_count()) {
        _sync_selected_provider_controls();
        return;
    }
    // What the editor held for the row goes with it.
    _custom.erase(_custom.begin() + index);
    // The old index now means the next row or lies past the end. No flush may come before the
    // load, or the deleted row's fields would be written over another row.
    _editing_custom_index = 0;
    _hide_error();
    _load_custom_form(0);
    _fill_active_provider_combo(0);
    _sync_selected_provider_controls();
    _update_test_button_state();
}

void AISettingsPanel::_restore_builtin_provider()
{
    const int index = active_index();
    if (!_is_builtin(index)) {
        _sync_selected_provider_controls();
        return;
    }
    // Read through row(), so a key just typed in the field is kept as well.
    const QString kept_key = text_of(row(index), "api_key");
    Json restored;
    if (_is_openrouter(index)) {
        // A settings object with nothing but the key makes the helper build the row without the
        // user's other OpenRouter values.
        Json settings = Json::object();
        settings["openrouter_api_key"] = utf8(kept_key);
        restored = _openrouter_provider_dict(settings);
    } else {
        const QString provider_id = text_of(_custom[size_t(index)].data, "provider_id");
        for (const ProviderPreset& preset : PROVIDER_PRESETS()) {
            if (preset.key == provider_id) {
                restored = _preset_provider_dict(preset);
                restored["api_key"] = utf8(kept_key);
                break;
            }
        }
        // No preset has this provider_id, so there is nothing to restore from and the row is left
        // as it is.
        if (restored.is_null()) {
            _sync_selected_provider_controls();
            return;
        }
    }
    // Only the data is replaced; the uid stays, so the row can still be found by it. Nothing may
    // flush before the load below, because the fields still hold the old values and would
    // overwrite the restored ones.
    _custom[size_t(index)].data = std::move(restored);
    _hide_error();
    _load_custom_form(index);
    _fill_active_provider_combo(index);
    _set_status_label(_lang == QLatin1String("zh") ? QStringLiteral("已恢复官方预设，API Key 已保留")
                                                   : QStringLiteral("Preset restored. API key kept."),
        AI_STATUS_SUCCESS);
    _update_test_button_state();
}

// ---- Validation and the result ---------------------------------------------------------------

QStringList AISettingsPanel::_validate_custom_provider(const Json& row)
{
    // Collects all the gaps at once, in the order of the form. An OpenAI row with a URL alone
    // gives "API Key" and "Model", and apply_changes() shows them joined as "API Key / Model".
    QStringList missing;
    if (text_of(row, "base_url").isEmpty())
        missing << QStringLiteral("API URL");
    if (text_of(row, "api_key").isEmpty())
        missing << QStringLiteral("API Key");
    if (text_of(row, "model").isEmpty())
        missing << QStringLiteral("Model");
    // The action is required in gateway mode only; for the other protocols an empty one is
    // accepted.
    if (text_of(row, "protocol") == QLatin1String(PROTOCOL_GATEWAY_ACTION) && text_of(row, "action").isEmpty())
        missing << QStringLiteral("Action");
    return missing;
}

bool AISettingsPanel::apply_changes()
{
    _hide_error();
    // Flushed before the check, which reads the stored row and not the fields. This also means
    // blanks around a value are already trimmed, so a key made of spaces counts as missing.
    _flush_custom_form();
    const int index = active_index();
    // Only the active row is checked. Other rows may be incomplete and are stored that way, and
    // OpenRouter is accepted even without a key.
    if (!_is_openrouter(index)) {
        const QStringList missing = _validate_custom_provider(_custom[size_t(index)].data);
        if (!missing.isEmpty()) {
            _set_error(QString::fromUtf8(_lang == QLatin1String("zh") ? "请补全：" : "Please fill in: ")
                + missing.join(QStringLiteral(" / ")));
            // On failure _settings keeps its earlier value, but the edits stay in the rows, so the
            // user can complete them and apply again.
            return false;
        }
    }
    _settings = selected_settings();
    return true;
}

// Builds the result without changing the panel. Because it reads through row(), edits that are not
// flushed yet are included.
Json AISettingsPanel::selected_settings() const
{
    Json providers = Json::array();
    std::optional<Json> openrouter;
    for (int i = 0; i < row_count(); ++i) {
        Json copy = row(i);
        copy["api_key"] = utf8(text_of(copy, "api_key"));
        ModelIdList models;
        const auto listed = copy.find("models");
        if (listed != copy.end())
            models.add_items(*listed);
        // The chosen model joins the row's list, so an id typed by hand is among the choices the
        // next time.
        models.add(text_of(copy, "model"));
        Json cleaned = models.to_json();
        copy["models"] = std::move(cleaned);
        if (_is_openrouter(i)) {
            // OpenRouter goes into the top-level openrouter_ fields and not into custom_providers.
            // The first such row is used, and a further one would be dropped.
            if (!openrouter)
                openrouter = std::move(copy);
            continue;
        }
        providers.push_back(std::move(copy));
    }
    if (!openrouter)
        openrouter = _openrouter_provider_dict(_settings);

    QString model = text_of(*openrouter, "model");
    if (model.isEmpty())
        model = QString::fromLatin1(DEFAULT_OPENROUTER_MODEL);
    ModelIdList openrouter_models;
    // The model in use is added ahead of the listed ones here, while the other rows add theirs
    // after the list.
    openrouter_models.add(model);
    openrouter_models.add_items((*openrouter)["models"]);

    // Starts from the full settings, so fields this panel does not edit pass through unchanged.
    Json result = _settings;
    result["active_provider"] = utf8(active_provider_key());
    result["openrouter_api_key"] = utf8(text_of(*openrouter, "api_key"));
    result["openrouter_model"] = utf8(model);
    result["openrouter_models"] = openrouter_models.to_json();
    result["custom_providers"] = std::move(providers);
    return result;
}

// ---- For the settings dialog ---------------------------------------------------------------

AiSettingsEditorFactory ai_settings_panel_factory()
{
    return [](const Json& settings, const QString& language_code, QWidget* parent) -> AiSettingsEditor* {
        // The Qt parent owns the new panel. With a null parent the caller has to delete it.
        return new AISettingsPanel(settings, language_code, parent);
    };
}

// Merges two settings objects field by field: the edited value wins for the provider fields, the
// stored value for the rest. Stored {"active_provider": "a", "x": 1} with edited
// {"active_provider": "b", "x": 2} gives "b" and 1.
Json with_ai_provider_fields(const Json& stored, const Json& edited)
{
    static const char* const PROVIDER_FIELDS[]
        = {"active_provider", "openrouter_api_key", "openrouter_model", "openrouter_models", "custom_providers"};
    const auto is_provider_field = [](const std::string& key) {
        return std::any_of(
            std::begin(PROVIDER_FIELDS), std::end(PROVIDER_FIELDS), [&key](const char* field) { return key == field; });
    };
    Json result = Json::object();
    if (edited.is_object()) {
        for (auto it = edited.begin(); it != edited.end(); ++it) {
            // When stored is not an object, end() is just a placeholder. The is_object() test in
            // the next line keeps it from being read, and the edited value is used.
            const auto kept = stored.is_object() ? stored.find(it.key()) : stored.end();
            const bool take_stored = !is_provider_field(it.key()) && stored.is_object() && kept != stored.end();
            result[it.key()] = take_stored ? *kept : it.value();
        }
    }
    if (stored.is_object()) {
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            // Adds what the edited settings lack, provider fields included, so leaving a field out
            // of them does not remove it from the result.
            if (!result.contains(it.key()))
                result[it.key()] = it.value();
        }
    }
    return result;
}

}  // namespace zorv
