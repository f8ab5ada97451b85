/*
 * Builds the bracketed prefix fields shared by trace-log lines and exception messages; fixed
 * fields go through field256, which cuts its output at 255 characters, while vformat sizes the
 * free-text message exactly.
 */
#include "LogPrefix.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "ProcessIdentity.h"
#include "tessel/Clock.h"
#include "tessel/LogOptions.h"

namespace tessel::detail {
namespace {
constexpr size_t kFieldSize = 256;
}

const char* severityTag(int severity) {
    static const char* const kTags[] = {"", "[IFO]", "[WAR]", "[ERR]"};
    // Negative severities and those above kSevError get no tag, the same as severity 0.
    if (severity < 0 || severity > kSevError) return "";
    return kTags[severity];
}

std::string field256(const char* format, ...) {
    char buf[kFieldSize];
    va_list args;
    va_start(args, format);
    // At most 255 characters plus the terminator are written, so a longer field is cut rather than
    // overflowed.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

std::string dateTimeField() {
    std::tm t = Clock::localNow();
    return field256("[%d-%02d-%02d %02d:%02d:%02d]", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                    t.tm_sec);
}

std::string fileLineField(uint32_t options, const char* file, int line) {
    std::string name = file ? file : "";
    if (!(options & kLogFullPath)) {
        // Sources may carry either separator, depending on where they were compiled.
        size_t cut = name.find_last_of("/\\");
        // "src/app/main.cpp" and "C:\src\main.cpp" both become "main.cpp"; a name with no
        // separator stays whole.
        if (cut != std::string::npos) name = name.substr(cut + 1);
    }
    return field256("[\"%s\"][L-%d]", name.c_str(), line);
}

std::string threadField() {
    return field256("[T-%u]", static_cast<unsigned>(currentThreadIdentifier()));
}

std::string vformat(const char* format, va_list args) {
    if (!format) return {};
    va_list copy;
    // The sizing pass would use up the va_list, so it runs on a copy and the original is kept for
    // the real write.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format error (negative result) and empty output both give an empty string.
    if (n <= 0) return {};
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    return std::string(buf.data(), static_cast<size_t>(n));
}

}  // namespace tessel::detail
