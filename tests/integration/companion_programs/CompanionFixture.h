#pragma once
// A fresh system root with the companion programs of build/bin, and the doubles ended after each test.
#include <gtest/gtest.h>

#include <string>

#include "CompanionNames.h"
#include "CompanionPrograms.h"
#include "CompanionRecords.h"
#include "ProcessRunner.h"
#include "SettingsFile.h"
#include "TempSysRoot.h"
#include "plat/process.h"

class CompanionFixture : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* name : {companion::kRenewal, companion::kMessageClient, companion::kUpdate,
                                 companion::kCohorts, companion::kTokenProbe}) {
            while (CompanionPrograms::terminate(name)) {
            }
        }
    }

    std::vector<zelktest::CompanionStart> starts(const char* name) {
        return zelktest::companionStarts(root_.path(), name);
    }
    // Waits until the double has recorded `count` starts and the last one runs.
    bool startedTimes(const char* name, size_t count) {
        return zelktest::waitFor([&] { return starts(name).size() >= count; }, 20000) && starts(name).size() == count;
    }
    static int copiesRunning(const char* name) {
        int n = 0;
        for (const auto& p : plat::processSnapshot()) n += p.exeName == name ? 1 : 0;
        return n;
    }
    // Ends every copy of the program and waits until none is left.
    static void endAll(const char* name) {
        while (CompanionPrograms::terminate(name)) {
        }
        ASSERT_TRUE(zelktest::waitFor([&] { return !CompanionPrograms::isRunning(name); }, 20000));
    }

    zelktest::TempSysRoot root_;
    std::string binFolder_ = zelktest::binPath("");
    SettingsFile settings_{root_.file("global.json")};
    CompanionPrograms programs_{binFolder_, root_.path(), settings_};
};
