/*
 * Finds, inspects and posts to windows. findWindow and listWindows scan the live windows from the
 * window directory, isWindowVisible reads one window's record, and postMessage connects to the
 * window's Unix socket and writes one encoded frame that the receiver reads as a single message. A
 * handle of 0 stands for no window throughout.
 */
#include "plat/window.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "win/WindowDirectory.h"
#include "win/WindowFrame.h"

namespace plat {

// The first live window whose class and title both match exactly wins; 0 when none matches, which
// callers take as no window.
WindowHandle findWindow(std::string_view className, std::string_view title) {
    for (const auto& w : win::liveWindows()) {
        if (w.className == className && w.title == title) return w.handle;
    }
    return 0;
}

ErrorCode postMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    if (window == 0) return kErrInvalidWindowHandle;
    const std::string path = win::socketPath(window);
    struct stat st {};
    // lstat looks at the socket file itself, not at what a symbolic link points to. A path that
    // cannot be examined for lack of permission gives access denied; any other failure gives an
    // invalid handle.
    if (::lstat(path.c_str(), &st) != 0) return errno == EACCES ? kErrAccessDenied : kErrInvalidWindowHandle;
    if (!S_ISSOCK(st.st_mode)) return kErrInvalidWindowHandle;
    // Checked here as well as by the receiver, so that a poster learns of the refusal.
    if (st.st_uid != ::geteuid()) return kErrAccessDenied;

    // Non-blocking, so a full listen backlog makes connect fail at once with EAGAIN instead of
    // waiting. Close-on-exec keeps the socket out of child processes.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return kErrNotEnoughMemory;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address is zero-initialised and at most size-1 bytes are copied, so the last byte stays
    // a terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EACCES || err == EPERM) return kErrAccessDenied;
        // The receiver's queue is full: Windows fails a post to a thread with a full queue too.
        if (err == EAGAIN) return kErrNotEnoughMemory;
        // Refused means a socket file with no listener behind it, so the window's files are
        // removed before the handle is reported invalid.
        if (err == ECONNREFUSED) win::removeWindowFiles(window);
        return kErrInvalidWindowHandle;
    }
    const win::Frame frame = win::encodeFrame(WinMessage{message, wParam, lParam});
    size_t done = 0;
    // send may write only part of the frame, so the loop resumes at offset done. EINTR retries,
    // and MSG_NOSIGNAL turns a vanished receiver into an error instead of SIGPIPE.
    while (done < frame.size()) {
        ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return kErrInvalidWindowHandle;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return kOk;
}

bool isWindowVisible(WindowHandle window) {
    if (window == 0) return false;
    auto record = win::readRecord(window);
    // Visible only when a record exists, is marked visible and its window is still live.
    return record && record->visible && win::isLive(*record);
}

std::vector<WindowInfo> listWindows() {
    std::vector<WindowInfo> out;
    for (const auto& w : win::liveWindows())
        out.push_back(WindowInfo{w.handle, w.className, w.title, w.visible, w.pid});
    return out;
}

}  // namespace plat
