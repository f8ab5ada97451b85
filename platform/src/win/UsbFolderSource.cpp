/*
 * Watches the usb folder of the system root with inotify and reports entries created or moved in
 * as Arrival, and entries deleted or moved out as Removal. start creates the folder if needed,
 * adds the watch and a stop pipe, then runs watch on its own thread. stop writes to the pipe,
 * joins that thread and closes the descriptors. Directories and the temporary files of atomic
 * writes are filtered out by isKeyEntry.
 */
#include "win/UsbFolderSource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plat/fileutil.h"
#include "plat/sysroot.h"

namespace plat::win {
namespace {

constexpr uint32_t kArrivalMask = IN_CREATE | IN_MOVED_TO;
constexpr uint32_t kRemovalMask = IN_DELETE | IN_MOVED_FROM;
// The temporary name an atomic write uses before it renames the file into place.
constexpr const char* kTempMark = ".tmp.";

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

UsbFolderSource::UsbFolderSource() = default;

UsbFolderSource::~UsbFolderSource() {
    stop();
}

bool UsbFolderSource::isKeyEntry(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    // "<entry>.tmp.<pid>"
    const size_t mark = name.rfind(kTempMark);
    // Example: "k.tmp." ends at the mark and "k" has none, so both count as keys; "k.tmp.42" has
    // only digits after the mark and falls through to return false.
    if (mark == std::string::npos || mark + std::strlen(kTempMark) == name.size()) return true;
    return name.find_first_not_of("0123456789", mark + std::strlen(kTempMark)) != std::string::npos;
}

bool UsbFolderSource::start(Sink sink) {
    stop();
    const std::string folder = sysPath("usb");
    // inotify_add_watch fails on a folder that does not exist, so it is created first.
    makeDirs(folder);
    // Non-blocking, so a read after a wakeup with nothing left returns EAGAIN instead of hanging
    // the thread.
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0) return false;
    if (::inotify_add_watch(inotifyFd_, folder.c_str(), kArrivalMask | kRemovalMask | IN_ONLYDIR) < 0 ||
        ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        closeFd(inotifyFd_);
        closeFd(stopPipe_[0]);
        closeFd(stopPipe_[1]);
        return false;
    }
    thread_ = std::thread([this, sink = std::move(sink)] { watch(sink); });
    return true;
}

void UsbFolderSource::stop() {
    if (thread_.joinable()) {
        const char byte = 0;
        while (::write(stopPipe_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    closeFd(inotifyFd_);
    closeFd(stopPipe_[0]);
    closeFd(stopPipe_[1]);
}

void UsbFolderSource::watch(Sink sink) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) {
            // Any other event on the inotify descriptor, such as an error, ends the thread.
            if (fds[0].revents != 0) return;
            continue;
        }
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is its header followed by len name bytes, so the offset is advanced
            // before any continue can skip to the next record.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The folder itself went away: nothing more will be plugged into it.
            if (event->mask & IN_IGNORED) return;
            // The name is padded with nulls up to len, so strnlen trims the padding.
            const std::string name = event->len ? std::string(event->name, strnlen(event->name, event->len)) : "";
            if ((event->mask & IN_ISDIR) || !isKeyEntry(name)) continue;
            // An atomic write appears as a move-out of its temporary name, which is filtered, and
            // a move-in of the final name, so it yields one Arrival.
            if (event->mask & kArrivalMask) sink(DeviceChange::Arrival);
            if (event->mask & kRemovalMask) sink(DeviceChange::Removal);
        }
    }
}

}  // namespace plat::win
