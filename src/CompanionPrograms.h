#pragma once
// The client's family of companion programs, all installed in its executable folder: starting and ending
// them, the once-a-day offers of the software-update and renewal programs, the Cohorts application the page
// offers, and two documents opened with the user's default handler (the trace log and the release notes).
//
// The checks that ask the user something (is a key plugged, wait for the renewal program, wait for the key
// load) are hooks the owner supplies, so this class needs no window of its own.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class SettingsFile;

class CompanionPrograms {
public:
    struct Hooks {
        // False (after telling the user) when no key is plugged.
        std::function<bool()> requireKey;
        // Runs the renewal wait notice modally.
        std::function<void()> waitForRenewal;
        // Tells the user to wait for the key load in progress.
        std::function<void()> waitForKeyLoad;
    };

    // programFolder ends with the separator; dataFolder is the shared data folder, with or without one.
    CompanionPrograms(std::string programFolder, std::string dataFolder, SettingsFile& settings);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Starts the program of the program folder unless a process of exactly that name runs; with restart a
    // running one is ended first and started again after a short pause. Always 0: a failed start is not
    // noticed.
    int launch(const std::string& file, const std::string& workFolder, const std::string& arguments,
               bool restart) const;
    // A process of exactly this executable name (case-sensitive) runs.
    static bool isRunning(const std::string& file);
    // Ends the first process whose executable name matches ignoring case; false when none was ended.
    static bool terminate(const std::string& file);
    // Ends the renewal program, Cohorts and the key probe.
    static void stopCompanionPrograms();

    // The software-update program, at most once per local calendar day unless forced.
    void softwareUpdateCheck(bool forced);
    // The renewal program for the certificate holder trustId, at most once per local calendar day and holder
    // unless forced; forced starts it without its quiet switch and waits with the user until it shows.
    void renewalCheck(bool forced, const std::string& trustId);
    // The page's Cohorts application; loadRunning: a key load is under way, so the user is asked to wait.
    void startCohorts(bool loadRunning);

    void openTraceLog() const;
    void openReleaseNotes() const;

    const std::string& programFolder() const { return programFolder_; }

    // The local midnight that began the day of t, in seconds since 1970.
    static std::time_t localMidnight(std::time_t t);
    // t lies on another local calendar day than now.
    static bool otherDay(std::time_t t, std::time_t now);

private:
    // Writes the local date and time of now as the registry's "LastUpdate"; failures are traced only.
    static void recordLastUpdate();

    std::string programFolder_;
    std::string dataFolder_;
    SettingsFile& settings_;
    Hooks hooks_;
};
