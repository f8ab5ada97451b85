/*
 * Wraps a platform event and ignores the name. Before create or after close, set does nothing and
 * wait returns false.
 */
#include "tessel/EventObject.h"

namespace tessel {

void EventObject::create(bool autoReset, bool initiallySignalled, const std::string&) {
    event_ = std::make_unique<plat::Event>(autoReset, initiallySignalled);
}

void EventObject::set() {
    if (event_) event_->set();
}

bool EventObject::wait(uint32_t milliseconds) {
    return event_ && event_->wait(milliseconds);
}

void EventObject::close() {
    event_.reset();
}

}  // namespace tessel
