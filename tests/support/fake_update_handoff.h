#pragma once

// A stand-in for the update hand-off that records what would have been
// handed over instead of starting anything. `exe_path` set plays an
// installed build; `result` is what start() answers.

#include "platform/update_handoff.h"

#include <QList>
#include <optional>

namespace zorv::test {

class RecordingUpdateHandoff final : public platform::UpdateHandoff
{
public:
    std::optional<QString> current_exe_path() const override { return exe_path; }
    platform::UpdateHandoffResult start(const platform::UpdateHandoffPlan& plan) override
    {
        plans.append(plan);
        return result;
    }

    std::optional<QString> exe_path;
    platform::UpdateHandoffResult result {true, QStringLiteral("Update helper started.")};
    QList<platform::UpdateHandoffPlan> plans;  // every start(), in order
};

}  // namespace zorv::test
