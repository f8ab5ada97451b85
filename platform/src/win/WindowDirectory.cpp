#include "win/WindowDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include <json/json.h>

#include "plat/fileutil.h"
#include "plat/sysroot.h"

namespace plat::win {
namespace {

constexpr char kPrefix[] = "win-";
constexpr char kRecordSuffix[] = ".rec";
constexpr char kSocketSuffix[] = ".sock";
constexpr char kSequenceFile[] = "windows.seq";

std::string entryName(WindowHandle handle, const char* suffix) {
    char name[48];
    std::snprintf(name, sizeof name, "%s%016llx%s", kPrefix, static_cast<unsigned long long>(handle), suffix);
    return name;
}

// Parses "win-<16 hex><suffix>"; 0 when the name is something else.
WindowHandle handleFromName(const std::string& name, const std::string& suffix) {
    const size_t prefixLen = sizeof kPrefix - 1;
    if (name.size() != prefixLen + 16 + suffix.size()) return 0;
    if (name.compare(0, prefixLen, kPrefix) != 0 || name.compare(prefixLen + 16, suffix.size(), suffix) != 0) return 0;
    WindowHandle handle = 0;
    for (size_t i = prefixLen; i < prefixLen + 16; ++i) {
        char c = name[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return 0;
        handle = handle << 4 | static_cast<WindowHandle>(digit);
    }
    return handle;
}

enum class Probe { Accepting, Refused, Unknown };

// Connects and closes at once. The receiver reads an empty connection and drops it.
Probe probeSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Probe::Unknown;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int err = errno;
    ::close(fd);
    if (rc == 0) return Probe::Accepting;
    // A full backlog (EAGAIN) belongs to a busy window, not to a dead one.
    return err == ECONNREFUSED || err == ENOENT ? Probe::Refused : Probe::Unknown;
}

bool processExists(uint32_t pid) {
    return pid != 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

std::string recordPath(WindowHandle handle) {
    return runDir() + "/" + entryName(handle, kRecordSuffix);
}

std::string socketPath(WindowHandle handle) {
    return runDir() + "/" + entryName(handle, kSocketSuffix);
}

uint64_t processStartTime(uint32_t pid) {
    auto stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return 0;
    // The command name in parentheses may hold spaces and parentheses; fields after the last ')' are plain.
    size_t close = stat->rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat->substr(close + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X") return 0;
    std::string field;
    // Fields 4 to 21 lie between the state (field 3) and the start time (field 22).
    for (int i = 0; i < 18 && fields >> field; ++i) {
    }
    uint64_t start = 0;
    return fields >> start ? start : 0;
}

uint64_t nextSequence() {
    const std::string path = runDir() + "/" + kSequenceFile;
    FileLock lock(path);
    uint64_t current = 0;
    if (auto text = readWholeFile(path)) current = std::strtoull(text->c_str(), nullptr, 10);
    writeFileAtomic(path, std::to_string(current + 1));
    return current + 1;
}

bool writeRecord(const WindowRecord& record) {
    Json::Value v(Json::objectValue);
    v["sequence"] = Json::UInt64(record.sequence);
    v["class"] = record.className;
    v["title"] = record.title;
    v["visible"] = record.visible;
    v["pid"] = Json::UInt(record.pid);
    v["uid"] = Json::UInt(record.uid);
    v["start"] = Json::UInt64(record.startTime);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return writeFileAtomic(recordPath(record.handle), Json::writeString(builder, v) + "\n");
}

std::optional<WindowRecord> readRecord(WindowHandle handle) {
    auto text = readWholeFile(recordPath(handle));
    if (!text) return std::nullopt;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value v;
    std::string errors;
    try {
        // Inside the try: the reader throws rather than fails on a document nested deeper than its limit.
        if (!reader->parse(text->data(), text->data() + text->size(), &v, &errors) || !v.isObject()) {
            return std::nullopt;
        }
        WindowRecord r;
        r.handle = handle;
        r.sequence = v["sequence"].asUInt64();
        r.className = v["class"].asString();
        r.title = v["title"].asString();
        r.visible = v["visible"].asBool();
        r.pid = v["pid"].asUInt();
        r.uid = v["uid"].asUInt();
        r.startTime = v["start"].asUInt64();
        return r;
    } catch (const Json::Exception&) {
        // A hand-edited or foreign file in the run folder is not a window.
        return std::nullopt;
    }
}

void removeWindowFiles(WindowHandle handle) {
    ::unlink(recordPath(handle).c_str());
    ::unlink(socketPath(handle).c_str());
}

bool isLive(const WindowRecord& record) {
    if (record.pid != handleOwnerPid(record.handle)) return false;
    if (processStartTime(record.pid) != record.startTime || record.startTime == 0) return false;
    return probeSocket(socketPath(record.handle)) != Probe::Refused;
}

std::vector<WindowRecord> liveWindows() {
    std::vector<WindowRecord> live;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(runDir().c_str()), ::closedir);
    if (!dir) return live;
    std::vector<WindowHandle> records;
    std::vector<WindowHandle> sockets;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (WindowHandle h = handleFromName(name, kRecordSuffix)) records.push_back(h);
        if (WindowHandle h = handleFromName(name, kSocketSuffix)) sockets.push_back(h);
    }
    for (WindowHandle h : records) {
        auto record = readRecord(h);
        if (record && isLive(*record)) {
            live.push_back(*record);
        } else if (!record && processExists(handleOwnerPid(h))) {
            // Unreadable but its owner may still be writing it: leave it alone.
        } else {
            removeWindowFiles(h);
        }
    }
    // A socket without a record is left by an owner that died between binding and registering.
    for (WindowHandle h : sockets) {
        if (std::find(records.begin(), records.end(), h) == records.end() && !processExists(handleOwnerPid(h))) {
            ::unlink(socketPath(h).c_str());
        }
    }
    std::sort(live.begin(), live.end(), [](const WindowRecord& a, const WindowRecord& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.handle < b.handle;
    });
    return live;
}

}  // namespace plat::win
