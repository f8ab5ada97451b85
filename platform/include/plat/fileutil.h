#pragma once
// File helpers for state that several processes share: atomic replacement and a cross-process lock.
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// Whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Writes to a temporary file in the same folder, flushes it and renames it over path, so that a reader
// never sees a half-written file and a kill mid-write leaves the old content. Creates missing folders.
bool writeFileAtomic(const std::string& path, std::string_view bytes);

bool makeDirs(const std::string& path, unsigned mode = 0755);
bool fileExists(const std::string& path);

// Exclusive lock on path + ".lock" (open file description lock) for a read-modify-write of path.
// Blocks until it has the lock; released by the destructor, or when the process dies.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace plat
