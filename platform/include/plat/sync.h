#pragma once
// Named mutexes (cross-process, per system root) and events (in-process).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "plat/errors.h"

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFF;

// A handle to a named mutex. The mutex exists while any process holds a handle to it; handles die with
// their process (the operating system drops the locks that stand for them), so a killed holder frees it.
class NamedMutex {
public:
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Create-or-open. `existedAlready` tells whether any process held a handle before this call.
    // Initial ownership is granted only when requested and the mutex is new; an opener of an existing
    // mutex never owns it through this call.
    static ErrorCode create(std::string_view name, bool initialOwner, std::unique_ptr<NamedMutex>& out,
                            bool& existedAlready);
    // Opens an existing mutex; kErrFileNotFound (2) when no process holds one of that name.
    static ErrorCode open(std::string_view name, std::unique_ptr<NamedMutex>& out);

    // kErrNotOwner (288) when this handle does not own the mutex.
    ErrorCode release();
    bool owned() const { return owned_; }

private:
    NamedMutex() = default;
    int fd_ = -1;
    bool owned_ = false;
};

// An in-process event, auto-reset or manual-reset.
class Event {
public:
    Event(bool autoReset, bool initiallySignalled);
    void set();
    void reset();
    // true when signalled within the time (kInfinite waits without limit).
    bool wait(uint32_t milliseconds);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool autoReset_;
    bool signalled_;
};

}  // namespace plat
