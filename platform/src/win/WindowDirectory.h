#pragma once
// The registration records of live windows. Each window owns two entries in the run folder: its socket
// (win-<handle>.sock) and its record (win-<handle>.rec: class, title, visibility, owner), which other
// processes read to find it. A record is written only after its socket listens and removed before the
// socket closes, so a reader never finds a record that could not have been reached a moment before.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/window.h"

namespace plat::win {

struct WindowRecord {
    WindowHandle handle = 0;
    uint64_t sequence = 0;  // registration order across processes
    std::string className;
    std::string title;
    bool visible = false;
    uint32_t pid = 0;
    uint32_t uid = 0;
    uint64_t startTime = 0;  // the owner's start time, which tells a reused pid from the owner
};

std::string recordPath(WindowHandle handle);
std::string socketPath(WindowHandle handle);

// The owning process of a handle (its upper 32 bits).
inline uint32_t handleOwnerPid(WindowHandle handle) {
    return static_cast<uint32_t>(handle >> 32);
}

// Start time of a running process in clock ticks after boot; 0 when it is gone or a zombie.
uint64_t processStartTime(uint32_t pid);

// The next registration number of this system root (under a file lock, so processes never share one).
uint64_t nextSequence();

bool writeRecord(const WindowRecord& record);
std::optional<WindowRecord> readRecord(WindowHandle handle);
void removeWindowFiles(WindowHandle handle);

// Whether the owner still runs and its socket still takes connections.
bool isLive(const WindowRecord& record);

// Every live window in registration order. Records of windows whose process died (or exec'd and so lost
// its socket) are removed on the way, with their sockets.
std::vector<WindowRecord> liveWindows();

}  // namespace plat::win
