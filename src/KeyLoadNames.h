#pragma once
// Names, messages and texts of key loading: the windows it talks to, the service whose state decides which
// device changes it acts on, and what it tells the user.
#include <cstdint>

namespace keyload {

// The maker's background service; while it runs, it handles arriving keys itself.
constexpr const char* kMakerService = "ZelkSvrFramework";
constexpr int kServiceRunning = 2;

// The certificate-update program's window, which asks for reloads and hears that one is done.
constexpr const char* kRenewalWindowClass = "QWidget";
constexpr const char* kRenewalWindowTitle = "ZELK证书更新";
constexpr uint32_t kReloadReply = 1227;

// The PIN change window, closed after every key load.
constexpr const char* kPinWindowClass = "QWidget";
constexpr const char* kPinWindowTitle = "PIN码修改";

// The renewal check waits this long after a newly loaded key.
constexpr int kUpdateTimerMs = 60000;
// The load task's time-out.
constexpr int kLoadTaskTimeoutMs = 20000;
// How long shutting down waits for a running load before it stops the task.
constexpr unsigned long kLoadStopWaitMs = 5000;

// Texts (UTF-8).
constexpr const char* kInsertKeyText = "请插入您的数字证书";
constexpr const char* kNoCertificateText = "您的KEY内无证书";
constexpr const char* kRegistrationFailedText = "注册证书失败";
constexpr const char* kNotYetValidText = "您的证书还有%d天才开始生效";
constexpr const char* kValidText = "您的证书有效期还剩下%d天";
constexpr const char* kExpiredText = "您的证书已过期%d天";

}  // namespace keyload
