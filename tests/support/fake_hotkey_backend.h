#pragma once

// A stand-in for the desktop's hotkey grab that records what would have been
// taken and given back instead of touching the desktop. Combinations in
// `refused` (or every one while `refuse_all` is set) are refused, as when
// another program holds them; press() and release() play the keys.

#include "platform/global_hotkey_backend.h"

#include <QList>
#include <optional>

namespace zorv::test {

class RecordingHotkeyBackend final : public platform::GlobalHotkeyBackend
{
public:
    bool grab(quintptr window, const platform::HotkeyCombination& combination) override
    {
        grabs.append(combination);
        windows.append(window);
        if (refuse_all || refused.contains(combination))
            return false;
        held = combination;
        return true;
    }
    void release() override
    {
        ++releases;
        held.reset();
    }

    // The held combination goes down (or repeats) and up, at `timestamp`.
    void press(quint32 timestamp = 0)
    {
        if (held)
            emit pressed(timestamp);
    }
    void lift(quint32 timestamp = 0)
    {
        if (held)
            emit released(timestamp);
    }

    QList<platform::HotkeyCombination> refused;
    bool refuse_all = false;
    std::optional<platform::HotkeyCombination> held;
    QList<platform::HotkeyCombination> grabs;  // every grab(), in order
    QList<quintptr> windows;
    int releases = 0;
};

}  // namespace zorv::test
