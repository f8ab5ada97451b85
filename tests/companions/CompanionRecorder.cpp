/*
 * Records a companion double's activity as whole lines in one shared folder under the system root.
 * The constructor fixes that folder and creates it. recordStart writes the double's name, process
 * id and arguments as one JSON line to the .log file. recordMessage writes three decimal numbers
 * to the .messages file. Both go through append, which holds a folder-wide lock while it opens the
 * file in append mode and writes the line.
 */
#include "CompanionRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include <json/json.h>

#include "plat/fileutil.h"
#include "plat/sysroot.h"

CompanionRecorder::CompanionRecorder(std::string name) : name_(std::move(name)), folder_(plat::sysPath("companions")) {
    plat::makeDirs(folder_);
}

void CompanionRecorder::recordStart(const std::vector<std::string>& args) const {
    Json::Value line(Json::objectValue);
    line["name"] = name_;
    line["pid"] = Json::UInt(::getpid());
    line["args"] = Json::Value(Json::arrayValue);
    for (const auto& a : args) line["args"].append(a);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    append(name_ + ".log", Json::writeString(builder, line) + "\n");
}

void CompanionRecorder::recordMessage(const plat::WinMessage& message) const {
    // 96 bytes is ample: at most 10 + 20 + 20 characters for the numbers (sign included), two
    // tabs, a newline and the terminator come to 54.
    char line[96];
    std::snprintf(line, sizeof line, "%" PRIu32 "\t%" PRIu64 "\t%" PRId64 "\n", message.message, message.wParam,
                  message.lParam);
    append(name_ + ".messages", line);
}

void CompanionRecorder::append(const std::string& file, const std::string& line) const {
    const std::string path = folder_ + "/" + file;
    // Several copies may start at once; one lock for the folder keeps their lines whole and apart.
    plat::FileLock lock(folder_ + "/.records");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // A file that cannot be opened drops the line silently; the caller gets no result.
    if (fd < 0) return;
    size_t done = 0;
    // write may accept only part of the line, so the loop resumes from the bytes already written.
    // It stops at the first zero or negative return.
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}
