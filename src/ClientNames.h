#pragma once
// Names, window messages, exit codes and texts through which the client meets other processes and the user.
#include <cstdint>

namespace client {

// Window messages the running copy accepts.
constexpr uint32_t kShowRequest = 1135;    // WM_USER + 111: restore, raise and activate the main window
constexpr uint32_t kReloadRequest = 1226;  // WM_USER + 202, wParam kReloadRequestParam: reload the key
constexpr uint64_t kReloadRequestParam = 2;
constexpr uint32_t kQuitRequest = 3034;  // orderly shutdown, then leave the event loop

// The single-instance guard: a shared-memory segment tested by the main routine, then a named mutex tested
// by the controller's run; both find the running copy by its main window.
constexpr const char* kGuardSegment = "zelk_cert_manager_window";
constexpr int kGuardSegmentSize = 1;
constexpr const char* kGuardMutex = "ZELK数字证书客户端";
constexpr const char* kMainWindowClass = "QWidget";
constexpr const char* kMainWindowTitle = "数字证书客户端";

// Held from the controller's construction until the first key load has finished; other programs of the
// maker test it.
constexpr const char* kKeyAccessMutex = "ZELK_COM_LOCK_20100117";

constexpr const char* kSilentSwitch = "-silent";

// Process exit codes besides the event loop's result.
constexpr int kExitNoCopyStarted = 0;  // another copy holds the guard without a window, or no guard
constexpr int kExitShownRunningCopy = 1;
constexpr int kExitClientError = -1;
constexpr int kExitUnknownError = -2;

constexpr const char* kFatalClientErrorText = "很抱歉,应用程序发生未知错误而无法工作,请查看日志以获取更多信息(代码-1)!";
constexpr const char* kFatalUnknownErrorText =
    "很抱歉,应用程序发生未知错误而无法工作,请查看日志以获取更多信息(代码-2)!";

// Logs inside the shared data folder.
constexpr const char* kTraceLogName = "zelk_certmgr.log";
constexpr const char* kOperationLogFolder = "log";
constexpr const char* kOperationLogBaseName = "zelk_certmgr";

// Settings value ensured at start.
constexpr const char* kDebugLogDefault = "0";

// Qt set-up.
constexpr const char* kPluginFolder = "./plugins";
constexpr const char* kQtTranslation = ":/res/qt_zh_CN";
constexpr const char* kStyleSheet = ":/sty/style";
constexpr const char* kPreferredStyle = "windowsxp";
constexpr const char* kFallbackStyle = "Fusion";
constexpr int kLinkRed = 175;
constexpr int kLinkGreen = 9;
constexpr int kLinkBlue = 16;

// The page of the main window's body, relative to the executable folder.
constexpr const char* kMainPage = "content/main.html";

// Pause after the main window is built, before key events are connected.
constexpr unsigned long kWindowSettleMs = 10;

// The device-change coalescer's quiet time.
constexpr int kDeviceEventQuietMs = 500;

// The message client: the task's time-out, the wait for its quit message at shutdown, the timer's first
// start and the bounds of its random period.
constexpr int kMessageTaskTimeoutMs = 10000;
constexpr unsigned long kMessageQuitWaitMs = 5000;
constexpr int kMessageTimerFirstMs = 30000;
constexpr int kMessagePeriodMinS = 60;
constexpr int kMessagePeriodSpreadS = 1741;  // periods of 60 to 1800 s

}  // namespace client
