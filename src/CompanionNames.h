#pragma once
// The authority's companion programs, installed beside the client, and the window messages the client
// exchanges with them.
#include <cstdint>

namespace companion {

constexpr const char* kMessageClient = "ZelkMessage.exe";
constexpr const char* kRenewal = "KeyRenew.exe";
constexpr const char* kUpdate = "zelk_update.exe";
constexpr const char* kCohorts = "Cohorts.exe";
constexpr const char* kTokenProbe = "TokenProbe.exe";

// The renewal program's own spelling of its quiet switch; it understands no other.
constexpr const char* kRenewalQuietArg = "-slient";

// The renewal program's dialog, whose appearance ends the client's wait notice.
constexpr const char* kRenewalDialogClass = "#32770";
constexpr const char* kRenewalDialogTitle = "ZELK证书更新";

// The message client: its single-instance mutex and its main window.
constexpr const char* kMessageClientMutex = "ZelkMessage";
constexpr const char* kMessageClientClass = "QWidget";
constexpr const char* kMessageClientTitle = "证书消息客户端";

// What the client asks of the message client (the task's mode) and the window message for each mode.
constexpr int kModeShowMainView = 1;
constexpr int kModePublicMessages = 2;
constexpr int kModeAllMessages = 3;
constexpr int kModeLatestUserMessages = 4;
constexpr int kModeRoutineCheck = 5;
constexpr int kModeQuit = 6;

constexpr uint32_t kMsgShowMainView = 1225;
constexpr uint32_t kMsgRoutineCheck = 1226;
constexpr uint32_t kMsgQuit = 1227;
constexpr uint32_t kMsgLatestUserMessages = 1228;
constexpr uint32_t kMsgPublicMessages = 1229;
constexpr uint32_t kMsgAllMessages = 1230;

// Stay 0 asks a freshly started message client to exit once its work is done; the client always passes 2.
constexpr int kStayExitWhenDone = 0;
constexpr int kStayDefault = 2;
constexpr const char* kExitWhenDoneArg = " -runend_exit";

// Pause between ending a running copy and starting it again.
constexpr unsigned long kRestartPauseMs = 500;

}  // namespace companion
