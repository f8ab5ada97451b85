#pragma once
// The operation log: one file per calendar month, "<base>_<yyyymm>.log" ("Mylog_<yyyymm>.log" without a
// base name), filtered by severity. The month is fixed when the name is set: a process that runs past the
// end of a month keeps writing into the file of the month in which it was initialised.
#include <cstdio>
#include <mutex>
#include <string>

namespace LOGGER {

// Levels: a line is written when the level is at least its severity's number.
constexpr int kLevelFatal = 1;
constexpr int kLevelError = 2;
constexpr int kLevelWarning = 3;
constexpr int kLevelInformation = 4;

class CLogger {
public:
    // The process-wide object: level 4, no base name, the executable's folder until init() says otherwise.
    static CLogger& instance();

    CLogger();
    virtual ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Sets the level, then the name (taking the current month), then the folder (created with its parents;
    // the executable's folder when empty), then the path.
    void init(const std::string& folder, const std::string& baseName, int level);

    void information(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void fatal(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int level() const { return level_; }
    const std::string& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    const std::string& month() const { return month_; }

private:
    void setName(const std::string& baseName);
    void setFolder(const std::string& folder);
    void writeLine(int threshold, const char* tag, const char* format, va_list args);

    std::FILE* file_ = nullptr;
    int level_ = kLevelInformation;
    std::string folder_;
    std::string name_;
    std::string path_;
    std::string month_;
    std::mutex lock_;
};

}  // namespace LOGGER
