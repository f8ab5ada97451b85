#pragma once
// Option bits and severities shared by the trace log and XException messages.
#include <cstdint>

namespace tessel {

// Which prefix fields a line (or an exception message) carries.
constexpr uint32_t kLogDateTime = 0x20000;   // "[yyyy-mm-dd hh:mm:ss]" in local time
constexpr uint32_t kLogFileLine = 0x40000;   // source file name without folders, and line
constexpr uint32_t kLogFullPath = 0x80000;   // full source path, and line; wins over kLogFileLine
constexpr uint32_t kLogUserName = 0x100000;  // "[user]", trace log only
constexpr uint32_t kLogThread = 0x200000;    // "[T-<thread id>]"

// The options every exception and the client's trace log use.
constexpr uint32_t kLogStandard = kLogDateTime | kLogFileLine;

// Severity numbers; the tags are "", "[IFO]", "[WAR]", "[ERR]".
constexpr int kSevNone = 0;
constexpr int kSevInfo = 1;
constexpr int kSevWarning = 2;
constexpr int kSevError = 3;

}  // namespace tessel
