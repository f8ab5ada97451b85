// The settings menu: its entries, the switches kept in the settings file, and the logon entry that the
// first switch keeps with the state of the maker's service.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QAction>
#include <QSignalSpy>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "LogonEntry.h"
#include "SettingsFile.h"
#include "SettingsMenu.h"
#include "plat/fileutil.h"
#include "plat/registry.h"
#include "plat/service.h"
#include "plat/sysroot.h"
#include "plat/system.h"

namespace {

// Run key path and value name under which the menu's first switch keeps the logon entry; kService
// names the service whose state decides whether that entry may exist.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kEntryName = "ZELKCertManager";
constexpr const char* kService = "ZelkSvrFramework";

// Each test gets a freshly initialised system root and no settings file, so a SettingsFile built
// on path_ starts from its own defaults and not from an earlier test's writes.
class SettingsMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::resetSysRootCache();
        plat::initSysRoot();
        std::remove(path_.c_str());
    }

    // Parses the whole settings file and returns the menu's section; a missing or unparsable file
    // leaves doc null, so the section comes back null too.
    Json::Value section() const {
        Json::Value doc;
        Json::Reader().parse(plat::readWholeFile(path_).value_or(""), doc);
        return doc["ZelkCertManager"];
    }

    // Empty when the Run key cannot be opened or holds no such value, so a missing entry is told
    // apart from one with empty text.
    static std::optional<std::string> logonEntry() {
        plat::RegKey run;
        if (plat::RegKey::open(plat::Hive::CurrentUser, kRunKey, plat::kKeyRead, run) != plat::kOk) return {};
        plat::RegValue value;
        if (run.query(kEntryName, value) != plat::kOk) return {};
        return value.text;
    }
    // A failed ASSERT here returns only from this helper; the calling test goes on running.
    static void setLogonEntry(const std::string& text) {
        plat::RegKey run;
        ASSERT_EQ(plat::kOk, plat::RegKey::open(plat::Hive::CurrentUser, kRunKey, plat::kKeyReadWrite, run));
        ASSERT_EQ(plat::kOk, run.setText(kEntryName, text));
    }
    // The autostart file that the registry mirror writes for the Run value named by kEntryName.
    static bool autostartFileExists() {
        return plat::fileExists(plat::environmentValue("XDG_CONFIG_HOME") + "/autostart/zelk-ZELKCertManager.desktop");
    }

    std::string path_ = plat::sysPath("menu-settings.json");
};

// Seeds the file with one switch off and two on, so the check states must come from the file and
// not from defaults.
TEST_F(SettingsMenuTest, EntriesInOrderStartingAsTheSettingsHoldThem) {
    ASSERT_TRUE(plat::writeFileAtomic(
        path_, R"({"ZelkCertManager":{"auto_run_certmanager":false,"auto_run_message":true,"has_cert_show":true}})"));
    SettingsFile settings(path_);
    SettingsMenu menu(settings, nullptr);

    const QList<QAction*>& entries = menu.settingsActions();
    ASSERT_EQ(4, entries.size());
    const char* texts[] = {"自动启动本程序", "自动启动消息推送", "插上证书显示主界面", "退出程序"};
    const bool checked[] = {false, true, true, false};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QString::fromUtf8(texts[i]), entries[i]->text());
        // Only the three switches are checkable; the quit entry is a plain action.
        EXPECT_EQ(i < 3, entries[i]->isCheckable());
        EXPECT_EQ(checked[i], entries[i]->isChecked());
    }
    // A separator stands before the quit entry.
    const QList<QAction*> all = menu.actions();
    // The menu holds five actions but settingsActions lists four: the separator is left out of
    // that list.
    ASSERT_EQ(5, all.size());
    EXPECT_TRUE(all[3]->isSeparator());
    EXPECT_EQ(entries[3], all[4]);

    // Triggering the quit entry must emit sigQuitRequested exactly once.
    QSignalSpy quit(&menu, &SettingsMenu::sigQuitRequested);
    entries[3]->trigger();
    EXPECT_EQ(1, quit.count());
}

// Starts without a settings file. Every case reads the section again first, so writes from earlier
// cases form the baseline, and each trigger must change exactly its own key and leave every other
// key as it was.
TEST_F(SettingsMenuTest, EachSwitchWritesItsOwnSettingToTheFile) {
    SettingsFile settings(path_);
    SettingsMenu menu(settings, nullptr);
    struct Case {
        int entry;
        const char* key;
    };
    for (const Case& c : {Case{1, "auto_run_message"}, Case{2, "has_cert_show"}, Case{0, "auto_run_certmanager"}}) {
        SCOPED_TRACE(c.key);
        const Json::Value before = section();
        QAction* action = menu.settingsActions()[c.entry];
        for (int round = 0; round < 2; ++round) {
            action->trigger();
            Json::Value expected = before;
            expected[c.key] = action->isChecked();
            EXPECT_EQ(expected, section());
            if (round == 0) {
                // The first trigger must flip the stored value (a missing key reads as false); the
                // second flips it back and the file must follow again.
                EXPECT_NE(before[c.key].asBool(), action->isChecked());
            }
        }
    }
}

// Of the seven cases only an absent service with the switch on keeps the entry; a running or
// stopped service, or no service manager at all, means any entry is removed even when the switch
// is on.
TEST_F(SettingsMenuTest, TheLogonEntryFollowsTheSwitchOnlyWithoutTheMakersService) {
    const std::string ours = LogonEntry::commandLine(plat::moduleFileName());
    ASSERT_EQ('"' + plat::moduleFileName() + "\" -silent", ours);
    struct Case {
        const char* service;  // "absent", "running", "stopped", or "" for no service manager at all
        bool switchOn;
        bool entryKept;
    };
    const Case cases[] = {
        {"absent", true, true},   {"absent", false, false},  {"running", true, false}, {"running", false, false},
        {"stopped", true, false}, {"stopped", false, false}, {"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + (c.switchOn ? " on" : " off"));
        plat::initSysRoot();
        if (*c.service) {
            ASSERT_EQ(plat::kOk, plat::setServiceState(kService, c.service));
        } else {
            // Removing the services folder makes the service manager unreachable.
            std::filesystem::remove_all(plat::sysPath("services"));
        }
        // A stale entry that points at another program must be replaced by ours or removed, never
        // left in place.
        setLogonEntry("\"/elsewhere/old copy\" -silent");

        SettingsFile settings(path_);
        // Stores the opposite value so that the single trigger lands on switchOn.
        settings.setAutoRunCertManager(!c.switchOn);
        SettingsMenu menu(settings, nullptr);
        menu.settingsActions()[0]->trigger();
        // The check state and the stored setting must both follow the trigger whatever the service
        // state.
        ASSERT_EQ(c.switchOn, menu.settingsActions()[0]->isChecked());
        EXPECT_EQ(c.switchOn, settings.autoRunCertManager());

        if (c.entryKept) {
            EXPECT_EQ(ours, logonEntry().value_or("<none>"));
        } else {
            // The streamed message is evaluated only on failure, when the optional does hold a
            // value.
            EXPECT_FALSE(logonEntry().has_value()) << *logonEntry();
        }
        // The entry is also what a Linux desktop starts at logon.
        EXPECT_EQ(c.entryKept, autostartFileExists());
    }
}

// With the Run key deleted, the switch is still saved as on and no entry appears under the missing
// key.
TEST_F(SettingsMenuTest, AMissingRunKeyStillStoresTheSwitch) {
    ASSERT_EQ(plat::kOk, plat::RegKey::deleteKey(plat::Hive::CurrentUser, kRunKey));
    SettingsFile settings(path_);
    settings.setAutoRunCertManager(false);
    SettingsMenu menu(settings, nullptr);
    menu.settingsActions()[0]->trigger();
    EXPECT_TRUE(section()["auto_run_certmanager"].asBool());
    EXPECT_FALSE(logonEntry().has_value());
}

}  // namespace
