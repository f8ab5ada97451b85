#pragma once
// Prefix fields common to trace-log lines and XException messages (library-private).
#include <cstdarg>
#include <cstdint>
#include <string>

namespace tessel::detail {

// "" / "[IFO]" / "[WAR]" / "[ERR]"; an unknown severity has no tag.
const char* severityTag(int severity);

// "[%d-%02d-%02d %02d:%02d:%02d]" of the clock's local time.
std::string dateTimeField();

// "[\"name\"][L-line]" where name is the full path with kLogFullPath, else the part after the last separator.
// Each field is formatted into 256 characters at most, as the message buffers always were.
std::string fileLineField(uint32_t options, const char* file, int line);

// "[T-%u]" with the calling thread's identifier.
std::string threadField();

// printf into a string of any length.
std::string vformat(const char* format, va_list args);

// snprintf into a 256-character field.
std::string field256(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tessel::detail
