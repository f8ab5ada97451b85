#pragma once
// An event owned by one object (the client asks for an auto-reset event that is not signalled and has no
// name). Events stay inside the process here, so a name is accepted and has no effect.
#include <cstdint>
#include <memory>
#include <string>

#include "plat/sync.h"

namespace tessel {

class EventObject {
public:
    EventObject() = default;
    EventObject(const EventObject&) = delete;
    EventObject& operator=(const EventObject&) = delete;

    void create(bool autoReset, bool initiallySignalled, const std::string& name = std::string());
    void set();
    // true when signalled within the time; plat::kInfinite waits without limit. false when not created.
    bool wait(uint32_t milliseconds);
    void close();
    bool isOpen() const { return event_ != nullptr; }

private:
    std::unique_ptr<plat::Event> event_;
};

}  // namespace tessel
