/*
 * Runs the companion programs through the shell. launch checks the process list, optionally ends a
 * running copy, and starts the program from the program folder. The update and renewal checks
 * compare the stored time of the last offer with now by local calendar day and store today's local
 * midnight after each start. Both also write the current local time to the registry. The hooks
 * supplied by the owner decide whether a key is plugged and do the waiting with the user; a
 * missing hook is skipped.
 */
#include "CompanionPrograms.h"

#include <QString>
#include <QThread>
#include <cstdio>

#include "ClientNames.h"
#include "CompanionNames.h"
#include "SettingsFile.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/shell.h"
#include "tessel/Clock.h"
#include "tessel/RegistryKey.h"
#include "tessel/SystemHelpers.h"
#include "tessel/TraceLog.h"
#include "tessel/XException.h"

namespace {

constexpr const char* kOpenVerb = "open";
constexpr const char* kVersionControlKey = "SOFTWARE\\Zelk\\keyMiddleware\\VersionControl";
constexpr const char* kLastUpdateValue = "LastUpdate";
constexpr const char* kReleaseNotes = "ReleaseNotes.txt";

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    // Compared as QStrings ignoring case, because process names in the snapshot may differ in case
    // from the names used here.
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

std::string withSeparator(const std::string& folder) {
    // An empty folder stays empty, so paths built from it become bare file names.
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

}  // namespace

CompanionPrograms::CompanionPrograms(std::string programFolder, std::string dataFolder, SettingsFile& settings)
    : programFolder_(std::move(programFolder)), dataFolder_(withSeparator(dataFolder)), settings_(settings) {}

int CompanionPrograms::launch(const std::string& file, const std::string& workFolder, const std::string& arguments,
                              bool restart) const {
    // The folder already ends with the separator; the doubled one is harmless and kept.
    const std::string path = programFolder_ + "/" + file;
    // Without restart a running copy is left alone and nothing is started. With restart the copy
    // is ended, and after the pause a new one is started even if ending it failed.
    if (isRunning(file)) {
        if (!restart) return 0;
        terminate(file);
        QThread::msleep(companion::kRestartPauseMs);
    }
    plat::shellExecute(kOpenVerb, path, arguments, workFolder);
    return 0;
}

bool CompanionPrograms::isRunning(const std::string& file) {
    return tessel::isProcessRunning(file);
}

bool CompanionPrograms::terminate(const std::string& file) {
    // Only the first matching process is ended; its result is returned at once, and later matches
    // are left running.
    for (const plat::ProcessEntry& process : plat::processSnapshot()) {
        if (!equalsIgnoringCase(process.exeName, file)) continue;
        return plat::terminateProcess(process.pid, plat::kStillActive) == plat::kOk;
    }
    return false;
}

void CompanionPrograms::stopCompanionPrograms() {
    terminate(companion::kRenewal);
    terminate(companion::kCohorts);
    terminate(companion::kTokenProbe);
}

std::time_t CompanionPrograms::localMidnight(std::time_t t) {
    std::tm day = tessel::Clock::localTime(t);
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    // tm_isdst -1 lets mktime decide whether daylight saving applies at midnight, so the result is
    // the real start of the day even on days when the clock changes.
    day.tm_isdst = -1;
    return std::mktime(&day);
}

bool CompanionPrograms::otherDay(std::time_t t, std::time_t now) {
    const std::tm a = tessel::Clock::localTime(t);
    const std::tm b = tessel::Clock::localTime(now);
    // Days are compared by local calendar fields, not by elapsed time: 23:59 and 00:01 of the next
    // day count as other days, while 00:01 and 23:59 of the same day do not.
    return a.tm_year != b.tm_year || a.tm_mon != b.tm_mon || a.tm_mday != b.tm_mday;
}

void CompanionPrograms::softwareUpdateCheck(bool forced) {
    const std::time_t now = tessel::Clock::now();
    // The stored value is a local midnight, so the update is offered again by the first call on
    // any later local day.
    if (!forced && !otherDay(static_cast<std::time_t>(settings_.lastUpdate()), now)) return;
    launch(companion::kUpdate, programFolder_, "", false);
    settings_.setLastUpdate(static_cast<uint64_t>(localMidnight(now)));
    recordLastUpdate();
}

void CompanionPrograms::renewalCheck(bool forced, const std::string& trustId) {
    // The key test comes before the day test, so without a plugged key even a forced check does
    // nothing, and no time is stored.
    if (hooks_.requireKey && !hooks_.requireKey()) return;
    const std::time_t now = tessel::Clock::now();
    if (!forced && !otherDay(static_cast<std::time_t>(settings_.renewalTime(trustId)), now)) return;
    // Forced runs start without the quiet switch so the renewal program shows its dialog. Every
    // start restarts a running copy.
    launch(companion::kRenewal, programFolder_, forced ? "" : companion::kRenewalQuietArg, true);
    settings_.setRenewalTime(trustId, static_cast<uint64_t>(localMidnight(now)));
    // The wait happens only after the new renewal time is stored.
    if (forced && hooks_.waitForRenewal) hooks_.waitForRenewal();
    recordLastUpdate();
}

void CompanionPrograms::startCohorts(bool loadRunning) {
    if (loadRunning) {
        // While a load runs the user is only asked to wait; Cohorts is not started afterwards.
        if (hooks_.waitForKeyLoad) hooks_.waitForKeyLoad();
        return;
    }
    if (hooks_.requireKey && !hooks_.requireKey()) return;
    launch(companion::kCohorts, programFolder_, "", true);
}

void CompanionPrograms::openTraceLog() const {
    plat::shellExecute(kOpenVerb, dataFolder_ + client::kTraceLogName, "", "");
}

void CompanionPrograms::openReleaseNotes() const {
    // programFolder_ must already end with a separator, because the file name is appended without
    // one.
    plat::shellExecute(kOpenVerb, programFolder_ + kReleaseNotes, "", programFolder_);
}

void CompanionPrograms::recordLastUpdate() {
    const std::tm local = tessel::Clock::localNow();
    char text[80];
    // Fields are written as year-month-day hours:minutes:seconds, with tm_year offset by 1900 and
    // tm_mon by 1; 80 bytes is ample for that text.
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    try {
        tessel::RegistryKey key;
        key.open(kVersionControlKey, plat::kKeyWrite, plat::Hive::CurrentUser);
        key.setText(kLastUpdateValue, text);
    } catch (const XException& e) {
        tessel::traceLogWriteRaw("%s", e.message().c_str());
    }
}
