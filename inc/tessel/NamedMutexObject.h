#pragma once
// A named mutex created with initial ownership requested, remembering whether it existed already (in which
// case this process does not own it).
#include <memory>
#include <string>

#include "plat/sync.h"

namespace tessel {

class NamedMutexObject {
public:
    NamedMutexObject() = default;
    ~NamedMutexObject() { releaseAndClose(); }
    NamedMutexObject(const NamedMutexObject&) = delete;
    NamedMutexObject& operator=(const NamedMutexObject&) = delete;

    // XException "win_api" with the system's code and "CreateMutex <name>" on failure.
    void create(const std::string& name);
    bool existedAlready() const { return existedAlready_; }
    bool isOpen() const { return mutex_ != nullptr; }
    // Releases ownership (no effect when not owned); the handle stays open.
    void release();
    // Releases ownership (no effect when not owned) and closes the handle.
    void releaseAndClose();

private:
    std::unique_ptr<plat::NamedMutex> mutex_;
    bool existedAlready_ = false;
};

}  // namespace tessel
