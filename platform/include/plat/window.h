#pragma once
// Top-level windows and window messages across processes. A window is an endpoint registered under its
// class and title from construction to destruction, hidden or not. Messages posted to it are delivered on
// the thread that constructed it, which runs a Qt event loop. Only processes of the same user can reach it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/errors.h"

namespace plat {

using WindowHandle = uint64_t;  // 0: no window

struct WinMessage {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmDeviceChange = 0x0219;
constexpr uint32_t kWmUser = 0x0400;

class WindowEndpoint {
public:
    using Handler = std::function<void(const WinMessage&)>;

    WindowEndpoint(std::string_view className, std::string_view title, bool visible = false);
    ~WindowEndpoint();
    WindowEndpoint(const WindowEndpoint&) = delete;
    WindowEndpoint& operator=(const WindowEndpoint&) = delete;

    WindowHandle handle() const;
    void setTitle(std::string_view title);
    void setVisible(bool visible);
    bool isVisible() const;

    // Called for every message, in arrival order, on the constructing thread.
    void setHandler(Handler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

struct WindowInfo {
    WindowHandle handle = 0;
    std::string className;
    std::string title;
    bool visible = false;
    uint32_t pid = 0;
};

// First window with exactly this class and title; 0 when none lives.
WindowHandle findWindow(std::string_view className, std::string_view title);
// kErrInvalidWindowHandle (1400) when the window is gone; kErrAccessDenied for another user's window.
ErrorCode postMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
bool isWindowVisible(WindowHandle window);
// Every live window, in registration order.
std::vector<WindowInfo> listWindows();

}  // namespace plat
