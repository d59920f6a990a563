#pragma once

// What the settings dialog's AI tab needs of the editor of the AI providers:
// the editor works on its own copy of the `ai_chat` settings and stores
// nothing; the dialog's Save asks it to accept its input and then takes its
// settings. The editor is made by a factory the dialog is given, so the
// dialog does not depend on the assistant's widgets; without a factory the
// tab stays empty and Save has no AI step.

#include "compat/json_text.h"

#include <QString>
#include <QWidget>
#include <functional>

namespace zorv {

class AiSettingsEditor : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Takes the open form into the editor's settings; false (with the
    // editor's own message shown) when required fields are missing.
    virtual bool apply_changes() = 0;
    // The settings to store: the ones the editor was built with, with its
    // provider fields as edited.
    virtual Json selected_settings() const = 0;
};

// Builds an editor of `settings` labelled in `language_code`, child of `parent`.
using AiSettingsEditorFactory
    = std::function<AiSettingsEditor*(const Json& settings, const QString& language_code, QWidget* parent)>;

// Stores the AI tab's result; false when it could not be stored (the dialog
// then stays open on the AI tab and sends nothing else).
using AiSettingsSaver = std::function<bool(const Json& settings)>;

}  // namespace zorv
