#pragma once

// A stand-in for launch at login that keeps the switch in memory and can
// refuse every change, as a system that cannot write its entry would.

#include "platform/launch_at_login.h"

#include <QList>

namespace zorv::test {

class RecordingLaunchAtLogin final : public platform::LaunchAtLogin
{
public:
    QString startup_command() const override { return QStringLiteral("\"/opt/zorv/zorv\""); }
    bool is_launch_on_startup_enabled() const override { return enabled; }
    bool set_launch_on_startup(bool on) override
    {
        requests.append(on);
        if (refuse)
            return false;
        enabled = on;
        return true;
    }

    bool enabled = false;
    bool refuse = false;
    QList<bool> requests;  // every set_launch_on_startup(), in order
};

}  // namespace zorv::test
