#pragma once

// What the dashboard page needs of the floating assistant window: open and
// close it with its animation, have it re-read its provider, and hear when
// it is shown, hidden or finished. The window itself (in the assistant's
// library) derives from this; the base lives here, with the shared widgets,
// so that the page can know it without bringing the whole assistant (and
// its HTTP client) into a program that has no assistant window yet.

#include "ai/ai_executor.h"
#include "compat/json_text.h"
#include "core/dashboard_core/subscription_item.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace zorv {

class AssistantWindowBase : public QDialog
{
    Q_OBJECT
public:
    explicit AssistantWindowBase(QWidget* parent = nullptr);

    virtual void open_animated() = 0;
    virtual void close_animated() = 0;
    // Re-reads the AI settings through the getter and shows the active provider.
    virtual void _refresh_provider() = 0;

signals:
    // On every show and hide.
    void visibility_changed(bool visible);
};

// What the page hands the window when it makes it.
struct AssistantWindowContext
{
    // All ledger plans as dashboard items, read afresh on every call.
    std::function<QList<SubscriptionItem>()> plans_getter;
    QString language;
    ApplyToolsCallback apply_tools;
    VerifyToolsCallback verify_tools;
    ValidateToolsCallback validate_tools;
    // The stored AI settings (keys in plain).
    std::function<Json()> settings_getter;
    // Stores the settings; false (and nothing stored) when they were refused.
    std::function<bool(const Json& settings)> settings_saver;
    // Opens the settings dialog on its AI tab.
    std::function<void()> open_settings;
    // The monitor targets the user saved (a write that drops one waits for "confirm").
    std::function<QStringList()> ping_targets_getter;
    QWidget* parent = nullptr;
};

// Makes the window; null means there is no assistant window to open.
using AssistantWindowFactory = std::function<AssistantWindowBase*(const AssistantWindowContext& context)>;

}  // namespace zorv
