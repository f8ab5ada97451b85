#pragma once
// Names, texts and defaults of the crash capture and the crash report.
#include <cstdint>

namespace crash {

// "C:\QRTClient_Zelk.dmp": whatever the installation or user folder, the root of drive C:.
constexpr const char* kDumpFile = "C:\\QRTClient_Zelk.dmp";
// The program beside the client that shows the report after a crash.
constexpr const char* kReportProgram = "ZelkCrashReport";

constexpr const char* kMailSubject = "ZelkCertManagerCrashReport";
constexpr const char* kRevisionPrefix = "SVNRevision:";
constexpr const char* kRevisionEnd = "<br>";
constexpr const char* kDeliveredCode = "250";
// The trace line for a send that did not end with 250 ("%s = %d\n"): its text.
constexpr const char* kFailedSendText = "atoi(strCode.substr(0, 3).c_str())";

// The mail settings: a section of the settings file, read only; each missing member has the maker's value.
constexpr const char* kMailSection = "CrashMail";
constexpr const char* kMailHost = "host";
constexpr const char* kMailPort = "port";
constexpr const char* kMailbox = "mailbox";
constexpr const char* kMailPassword = "password";
constexpr const char* kMailTimeoutMs = "timeout_ms";

constexpr const char* kDefaultMailHost = "mail.zelkca.com.cn";
constexpr uint16_t kDefaultMailPort = 25;
constexpr const char* kDefaultMailbox = "crashreport@zelkca.com.cn";
constexpr const char* kDefaultMailPassword = "tqmv4081";
constexpr int kDefaultMailTimeoutMs = 30000;

// How long closing the dialog waits for a running mail thread before leaving it to finish on its own.
constexpr unsigned long kMailThreadGraceMs = 2000;

// Tests of the real program answer the report dialog through this variable (see CrashReportDlg.h).
constexpr const char* kAutoAnswerVariable = "ZELK_CRASHREPORT_AUTO";

}  // namespace crash
