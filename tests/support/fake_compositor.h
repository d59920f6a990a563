#pragma once

// A desktop whose compositing manager the test starts and stops: installed
// as the application's compositor probe for the life of the object.

#include "platform/compositor_probe.h"
#include "widgets/compositing.h"

#include <memory>

namespace zorv::test {

class FakeCompositor final
{
public:
    explicit FakeCompositor(bool running)
    {
        auto probe = std::make_unique<Probe>();
        probe_ = probe.get();
        probe_->running = running;
        CompositingWatch::instance().set_probe(std::move(probe));
    }
    ~FakeCompositor() { CompositingWatch::instance().set_probe(nullptr); }
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    // Starts or stops it; the watch sees it at its next look (refresh() looks now).
    void set_running(bool running) { probe_->running = running; }
    void refresh() { CompositingWatch::instance().refresh(); }
    int asked() const { return probe_->asked; }

private:
    struct Probe final : platform::CompositorProbe
    {
        bool composited() override
        {
            ++asked;
            return running;
        }
        bool can_change() const override { return true; }
        bool running = true;
        int asked = 0;
    };
    Probe* probe_ = nullptr;
};

}  // namespace zorv::test
