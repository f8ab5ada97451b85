// Starting, ending and offering the companion programs, with the doubles as the programs.
#include "CompanionFixture.h"

#include "tessel/Clock.h"
#include "tessel/RegistryKey.h"

namespace {

using Args = std::vector<std::string>;

// A local time on a fixed date.
std::time_t localTime(int year, int month, int day, int hour, int minute) {
    // Value-initialised, so the seconds and every field not set below start at zero.
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so (2026, 3) is stored as 126 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // -1 lets mktime decide whether daylight saving applies on that date, so the result is the
    // local wall-clock time asked for in whatever zone the test runs.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Returns whatever text queryText leaves for the LastUpdate value under the current user; the
// tests compare it with the fixed clock's time as "YYYY-MM-DD HH:MM:SS".
std::string lastUpdateText() {
    tessel::RegistryKey key;
    key.open("SOFTWARE\\Zelk\\keyMiddleware\\VersionControl", plat::kKeyRead, plat::Hive::CurrentUser);
    std::string text;
    key.queryText("LastUpdate", text);
    return text;
}

// The settings keep the local midnight of the day of the last check, while the registry stamp
// keeps the exact clock time: 20:15 and 23:59 on the 10th share one day, 00:01 on the 11th starts
// a new one.
TEST_F(CompanionFixture, UpdateProgramRunsOncePerLocalCalendarDay) {
    {
        tessel::FixedClock clock(localTime(2026, 3, 10, 20, 15));
        programs_.softwareUpdateCheck(false);
        // startedTimes also demands exactly one start, so a doubled start fails here rather than
        // later.
        ASSERT_TRUE(startedTimes(companion::kUpdate, 1));
        EXPECT_EQ(Args{}, starts(companion::kUpdate)[0].args);
        EXPECT_EQ(static_cast<uint64_t>(localTime(2026, 3, 10, 0, 0)), settings_.lastUpdate());
        EXPECT_EQ("2026-03-10 20:15:00", lastUpdateText());
    }
    // A running update copy is never started again, so the copy is ended first; otherwise the
    // next-day start would be skipped because of the running copy rather than the date.
    endAll(companion::kUpdate);
    {
        tessel::FixedClock clock(localTime(2026, 3, 10, 23, 59));
        programs_.softwareUpdateCheck(false);  // the same day: nothing
    }
    {
        tessel::FixedClock clock(localTime(2026, 3, 11, 0, 1));
        programs_.softwareUpdateCheck(false);  // just after midnight: due again
        EXPECT_EQ("2026-03-11 00:01:00", lastUpdateText());
    }
    // Exactly two starts: the 23:59 call on the same day added none.
    EXPECT_TRUE(startedTimes(companion::kUpdate, 2));
    endAll(companion::kUpdate);
    {
        tessel::FixedClock clock(localTime(2026, 3, 11, 9, 0));
        programs_.softwareUpdateCheck(true);  // forced: whatever the day
    }
    EXPECT_TRUE(startedTimes(companion::kUpdate, 3));
}

TEST_F(CompanionFixture, UpdateProgramIsNotStartedTwice) {
    programs_.softwareUpdateCheck(true);
    ASSERT_TRUE(startedTimes(companion::kUpdate, 1));
    ASSERT_TRUE(zelktest::waitFor([] { return CompanionPrograms::isRunning(companion::kUpdate); }));
    programs_.softwareUpdateCheck(true);  // runs already, and is not restarted
    // Starting another program and waiting for it gives the second update call time to show any
    // start before the update starts are counted.
    programs_.launch(companion::kCohorts, binFolder_, "", false);
    ASSERT_TRUE(startedTimes(companion::kCohorts, 1));
    EXPECT_EQ(1u, starts(companion::kUpdate).size());
    EXPECT_EQ(1, copiesRunning(companion::kUpdate));
}

// The hooks count every key check and every wait for the renewal, and always report a key.
TEST_F(CompanionFixture, RenewalOncePerDayAndHolderRestartingARunningCopy) {
    int keyChecks = 0;
    int waits = 0;
    CompanionPrograms::Hooks hooks;
    hooks.requireKey = [&] { return ++keyChecks, true; };
    hooks.waitForRenewal = [&] { ++waits; };
    programs_.setHooks(hooks);
    tessel::FixedClock clock(localTime(2026, 5, 2, 10, 0));

    // An unforced check passes the quiet argument, records the local midnight of today for holder
    // T-ONE and does not wait for the renewal.
    programs_.renewalCheck(false, "T-ONE");
    ASSERT_TRUE(startedTimes(companion::kRenewal, 1));
    EXPECT_EQ(Args{"-slient"}, starts(companion::kRenewal)[0].args);
    EXPECT_EQ(static_cast<uint64_t>(localTime(2026, 5, 2, 0, 0)), settings_.renewalTime("T-ONE"));
    EXPECT_EQ(0, waits);
    ASSERT_TRUE(zelktest::waitFor([] { return CompanionPrograms::isRunning(companion::kRenewal); }));

    programs_.renewalCheck(false, "T-ONE");  // offered today already
    // T-TWO has no record for today, so it is offered: the running copy is ended and started
    // again, giving two different pids but a single copy.
    programs_.renewalCheck(false, "T-TWO");  // another holder: offered, the running copy started again
    ASSERT_TRUE(startedTimes(companion::kRenewal, 2));
    const auto all = starts(companion::kRenewal);
    EXPECT_NE(all[0].pid, all[1].pid);
    EXPECT_EQ(1, copiesRunning(companion::kRenewal));

    // The forced run starts with no arguments and is the only one that calls waitForRenewal.
    programs_.renewalCheck(true, "T-ONE");  // forced: no quiet switch, and the user waits with the notice
    ASSERT_TRUE(startedTimes(companion::kRenewal, 3));
    EXPECT_EQ(Args{}, starts(companion::kRenewal)[2].args);
    EXPECT_EQ(1, waits);
    // One key check per renewalCheck call, including the repeated T-ONE check that started
    // nothing.
    EXPECT_EQ(4, keyChecks);
    // The forced run also stamps LastUpdate with the fixed clock's time.
    EXPECT_EQ("2026-05-02 10:00:00", lastUpdateText());
}

TEST_F(CompanionFixture, RenewalWithoutAKeyStartsNothing) {
    bool keyPlugged = false;
    CompanionPrograms::Hooks hooks;
    // While requireKey answers false, neither a forced nor an unforced check starts the program or
    // records a time, so renewalTime stays 0.
    hooks.requireKey = [&] { return keyPlugged; };
    programs_.setHooks(hooks);
    programs_.renewalCheck(true, "T-ONE");
    programs_.renewalCheck(false, "T-ONE");
    EXPECT_EQ(0u, settings_.renewalTime("T-ONE"));
    keyPlugged = true;
    programs_.renewalCheck(true, "T-ONE");
    ASSERT_TRUE(startedTimes(companion::kRenewal, 1));
    EXPECT_EQ(Args{}, starts(companion::kRenewal)[0].args);
}

TEST_F(CompanionFixture, CohortsWaitsForTheKeyLoadThenRestarts) {
    int loadWaits = 0;
    CompanionPrograms::Hooks hooks;
    hooks.requireKey = [] { return true; };
    hooks.waitForKeyLoad = [&] { ++loadWaits; };
    programs_.setHooks(hooks);
    // The true call is the only one that runs waitForKeyLoad: the count is still 1 after the two
    // false calls.
    programs_.startCohorts(true);
    EXPECT_EQ(1, loadWaits);
    programs_.startCohorts(false);
    ASSERT_TRUE(startedTimes(companion::kCohorts, 1));
    ASSERT_TRUE(zelktest::waitFor([] { return CompanionPrograms::isRunning(companion::kCohorts); }));
    // Called while a copy runs, the copy is ended and started again: two starts, one copy.
    programs_.startCohorts(false);
    ASSERT_TRUE(startedTimes(companion::kCohorts, 2));
    EXPECT_EQ(1, copiesRunning(companion::kCohorts));
    EXPECT_EQ(1, loadWaits);
}

TEST_F(CompanionFixture, NamesMatchExactlyToFindButIgnoringCaseToEnd) {
    programs_.launch(companion::kTokenProbe, binFolder_, "", false);
    ASSERT_TRUE(zelktest::waitFor([] { return CompanionPrograms::isRunning(companion::kTokenProbe); }, 20000));
    // isRunning compares names exactly, so the lower-case name finds nothing.
    EXPECT_FALSE(CompanionPrograms::isRunning("tokenprobe.exe"));
    // terminate ignores case and returns true when it ended a copy; once none is left it returns
    // false.
    EXPECT_TRUE(CompanionPrograms::terminate("TOKENPROBE.EXE"));
    EXPECT_TRUE(zelktest::waitFor([] { return !CompanionPrograms::isRunning(companion::kTokenProbe); }, 20000));
    EXPECT_FALSE(CompanionPrograms::terminate(companion::kTokenProbe));
}

TEST_F(CompanionFixture, StopEndsRenewalCohortsAndProbeOnly) {
    for (const char* name : {companion::kRenewal, companion::kCohorts, companion::kTokenProbe, companion::kUpdate}) {
        programs_.launch(name, binFolder_, "", false);
        ASSERT_TRUE(zelktest::waitFor([&] { return CompanionPrograms::isRunning(name); }, 20000)) << name;
    }
    // The update program is started alongside the others to show that stopCompanionPrograms leaves
    // it running.
    CompanionPrograms::stopCompanionPrograms();
    for (const char* name : {companion::kRenewal, companion::kCohorts, companion::kTokenProbe}) {
        EXPECT_TRUE(zelktest::waitFor([&] { return !CompanionPrograms::isRunning(name); }, 20000)) << name;
    }
    EXPECT_TRUE(CompanionPrograms::isRunning(companion::kUpdate));
}

TEST_F(CompanionFixture, ProgramsOfAnotherSystemRootAreNotSeen) {
    programs_.launch(companion::kTokenProbe, binFolder_, "", false);
    ASSERT_TRUE(zelktest::waitFor([] { return CompanionPrograms::isRunning(companion::kTokenProbe); }, 20000));
    {
        // While this second root exists, lookups and ends see only its programs; once it goes out
        // of scope the first root's probe is found again.
        zelktest::TempSysRoot other;
        EXPECT_FALSE(CompanionPrograms::isRunning(companion::kTokenProbe));
        EXPECT_FALSE(CompanionPrograms::terminate(companion::kTokenProbe));
    }
    EXPECT_TRUE(CompanionPrograms::isRunning(companion::kTokenProbe));
}

}  // namespace
