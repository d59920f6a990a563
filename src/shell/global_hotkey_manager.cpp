/*
 * Holds one key combination through a backend and turns its press and release signals into a
 * single activated signal per press. Registering parses first, lets go of the old combination,
 * then grabs the new one and falls back to the old if refused.
 */
#include "shell/global_hotkey.h"

namespace zorv {

GlobalHotkeyManager::GlobalHotkeyManager(QObject* parent, std::shared_ptr<platform::GlobalHotkeyBackend> backend)
    : QObject(parent)
    , backend_(backend ? std::move(backend)
                       : std::shared_ptr<platform::GlobalHotkeyBackend>(platform::make_global_hotkey_backend()))
{
    connect(backend_.get(), &platform::GlobalHotkeyBackend::pressed, this, &GlobalHotkeyManager::on_pressed);
    connect(backend_.get(), &platform::GlobalHotkeyBackend::released, this, &GlobalHotkeyManager::on_released);
}

GlobalHotkeyManager::~GlobalHotkeyManager()
{
    // The backend is shared and may outlive the manager, so the grab is given back here.
    unregister();
}

// A refusal leaves registered_ and current_ untouched, so unregister() has to come first.
bool GlobalHotkeyManager::take(quintptr window, const ParsedHotkey& hotkey)
{
    down_ = false;
    if (!backend_->grab(window, {hotkey.modifiers, hotkey.vk}))
        return false;
    registered_ = true;
    window_ = window;
    current_ = hotkey;
    return true;
}

std::pair<bool, QString> GlobalHotkeyManager::register_hotkey(quintptr window, const QString& hotkey_text)
{
    const ParsedHotkey wanted = parse_hotkey(hotkey_text);
    const bool had_previous = registered_;
    // Copied before unregister(), which clears current_.
    const ParsedHotkey previous = current_;
    const quintptr previous_window = window_;
    unregister();
    if (take(window, wanted))
        return {true, wanted.normalized};
    // Refused: what worked before stays in effect.
    if (had_previous)
        take(previous_window, previous);
    return {false, wanted.normalized};
}

void GlobalHotkeyManager::unregister()
{
    if (registered_)
        backend_->release();
    registered_ = false;
    window_ = 0;
    current_ = {};
    down_ = false;
}

void GlobalHotkeyManager::on_pressed(quint32 timestamp)
{
    if (!registered_ || down_)
        return;
    // Set before the timestamp check, so a swallowed repeat still counts as held. A release and a
    // press both stamped 500 stay silent; a stamp of 0 is not compared.
    down_ = true;
    // Without detectable auto-repeat the desktop sends every repeat as a
    // release and a press of the same moment: still the same press.
    if (timestamp != 0 && timestamp == last_release_)
        return;
    emit activated();
}

void GlobalHotkeyManager::on_released(quint32 timestamp)
{
    down_ = false;
    last_release_ = timestamp;
}

}  // namespace zorv
