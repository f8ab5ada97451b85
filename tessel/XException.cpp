/*
 * Builds the whole message at construction, in trace-log prefix order but with no user name, then
 * the [module] and [info] fields, the formatted text and " Code:n" with a newline; a null info or
 * module becomes an empty string.
 */
#include "tessel/XException.h"

#include <cstdarg>

#include "LogPrefix.h"

XException::XException(const char* info, uint32_t options, const char* file, int line, int severity, const char* module,
                       int32_t code, const char* format, ...)
    : info_(info ? info : ""), module_(module ? module : ""), code_(code) {
    using namespace tessel;
    std::string msg = detail::severityTag(severity);
    if (options & kLogDateTime) msg += detail::dateTimeField();
    if (options & (kLogFullPath | kLogFileLine)) msg += detail::fileLineField(options, file, line);
    if (options & kLogThread) msg += detail::threadField();
    // field256 limits each bracketed field, so a long module or info string is cut.
    msg += detail::field256("[%s]", module_.c_str());
    msg += detail::field256("[%s]", info_.c_str());
    msg += "==> ";
    va_list args;
    va_start(args, format);
    msg += detail::vformat(format, args);
    va_end(args);
    msg += detail::field256(" Code:%d\n", static_cast<int>(code_));
    message_ = std::move(msg);
}
