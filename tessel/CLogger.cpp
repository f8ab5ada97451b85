/*
 * A process-wide log writer. Each line is a nine-character level tag, a local time stamp and the
 * formatted message. Lines are appended to a file named from the base name plus the four-digit
 * year and two-digit month taken when the name was set. Under a mutex, the file is opened,
 * written, flushed and closed for every line, so no handle stays open between calls.
 */
#include "tessel/CLogger.h"

#include <cstdarg>
#include <ctime>

#include "LogPrefix.h"
#include "ProcessIdentity.h"
#include "plat/fileutil.h"
#include "tessel/Clock.h"

namespace LOGGER {
namespace {

// Tags are nine characters wide so that the time stamps line up.
constexpr const char* kTagFatal = "[Fatal]  ";
constexpr const char* kTagError = "[Error]  ";
constexpr const char* kTagWarning = "[Warning]";
constexpr const char* kTagInfo = "[Info]   ";

constexpr char kSeparator = '/';

}  // namespace

CLogger& CLogger::instance() {
    static CLogger logger;
    return logger;
}

CLogger::CLogger() {
    // Until init runs, lines go to Mylog_ plus the year and month, in the executable's folder.
    setName(std::string());
    setFolder(std::string());
}

CLogger::~CLogger() {
    if (file_) std::fclose(file_);
}

void CLogger::init(const std::string& folder, const std::string& baseName, int level) {
    std::lock_guard<std::mutex> guard(lock_);
    level_ = level;
    setName(baseName);
    setFolder(folder);
}

void CLogger::setName(const std::string& baseName) {
    const std::tm t = tessel::Clock::localNow();
    // The month is fixed here, so a process that runs past the month's end keeps writing the
    // earlier month's file until setName runs again.
    month_ = tessel::detail::field256("%04d%02d", t.tm_year + 1900, t.tm_mon + 1);
    if (baseName.empty()) {
        name_ = "Mylog_" + month_ + ".log";
    } else {
        name_ = baseName + "_" + month_ + ".log";
    }
}

void CLogger::setFolder(const std::string& folder) {
    folder_ = folder.empty() ? tessel::detail::executableFolderPath() : folder;
    // The separator is ensured so that the folder and name join into one path, for example "logs/"
    // plus the name.
    if (folder_.empty() || folder_.back() != kSeparator) folder_ += kSeparator;
    plat::makeDirs(folder_);
    path_ = folder_ + name_;
}

void CLogger::writeLine(int threshold, const char* tag, const char* format, va_list args) {
    // A line is written only when the configured level is at least the call's threshold.
    if (level_ < threshold) return;
    const std::string message = tessel::detail::vformat(format, args);
    // A format that yields no text writes nothing, not even a tag.
    if (message.empty()) return;
    const std::tm t = tessel::Clock::localNow();
    std::string line = tag;
    line += tessel::detail::field256("[%04d-%02d-%02d %02d:%02d:%02d] ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                     t.tm_hour, t.tm_min, t.tm_sec);
    line += message;
    line += "\n";

    std::lock_guard<std::mutex> guard(lock_);
    // Opening in "a+" mode appends, so lines from earlier runs in the same month are kept.
    if (!file_) file_ = std::fopen(path_.c_str(), "a+");
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;
}

#define CLOGGER_WRITE(threshold, tag)                \
    do {                                             \
        va_list args;                                \
        va_start(args, format);                      \
        writeLine((threshold), (tag), format, args); \
        va_end(args);                                \
    } while (0)

void CLogger::information(const char* format, ...) {
    CLOGGER_WRITE(kLevelInformation, kTagInfo);
}
void CLogger::warning(const char* format, ...) {
    CLOGGER_WRITE(kLevelWarning, kTagWarning);
}
void CLogger::error(const char* format, ...) {
    CLOGGER_WRITE(kLevelError, kTagError);
}
void CLogger::fatal(const char* format, ...) {
    CLOGGER_WRITE(kLevelFatal, kTagFatal);
}

#undef CLOGGER_WRITE

}  // namespace LOGGER
