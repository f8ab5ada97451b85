/*
 * Runs four reg_writer processes against one hive under a temporary root: two finish, and two are
 * SIGKILLed in the middle of long runs. Afterwards the hive file must parse as JSON, every name
 * that any writer printed must be present with its expected text, and the registry must still
 * accept a write.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <set>
#include <sstream>
#include <string>

#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "plat/registry.h"
#include "plat/sysroot.h"

using namespace plat;

namespace {

// Collects the distinct non-empty lines of a writer's output, each of which is the name of one
// completed write.
std::set<std::string> lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) out.insert(line);
    }
    return out;
}

// Several writer processes with several threads each hammer one hive while writers are SIGKILLed in the
// middle: the hive must still parse and hold every write that was reported complete.
TEST(RegistryUnderKill, HiveSurvivesKilledWritersAndLosesNoCompletedWrite) {
    zelktest::TempSysRoot root;
    sysRoot();
    constexpr int kSurvivorWrites = 30;
    constexpr int kThreads = 2;
    zelktest::Background a(REG_WRITER, {"a", std::to_string(kSurvivorWrites), std::to_string(kThreads)});
    zelktest::Background b(REG_WRITER, {"b", std::to_string(kSurvivorWrites), std::to_string(kThreads)});
    // 100000 writes per thread keeps the victims writing until they are killed.
    zelktest::Background victim1(REG_WRITER, {"v1", "100000", std::to_string(kThreads)});
    zelktest::Background victim2(REG_WRITER, {"v2", "100000", "1"});

    // The kill comes only after the victim has reported at least ten writes, so some completed
    // writes from a killed process must survive.
    ASSERT_TRUE(zelktest::waitFor([&] { return lines(victim1.output()).size() >= 10; }, 60000));
    victim1.kill();
    ASSERT_TRUE(zelktest::waitFor([&] { return lines(victim2.output()).size() >= 15; }, 60000));
    victim2.kill();

    EXPECT_EQ(a.wait(120000), 0);
    EXPECT_EQ(b.wait(120000), 0);

    // The file itself parses as a whole.
    auto bytes = readWholeFile(root.file("registry/HKEY_CURRENT_USER.json"));
    ASSERT_TRUE(bytes.has_value());
    Json::CharReaderBuilder builder;
    Json::Value doc;
    std::string errors;
    std::istringstream in(*bytes);
    ASSERT_TRUE(Json::parseFromStream(builder, in, &doc, &errors)) << errors;

    RegKey key;
    ASSERT_EQ(RegKey::open(Hive::CurrentUser, "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup", kKeyRead, key), kOk);
    std::set<std::string> present;
    for (const auto& name : key.valueNames()) present.insert(name);

    std::set<std::string> completed;
    for (auto* writer : {&a, &b, &victim1, &victim2}) {
        for (const auto& name : lines(writer->output())) completed.insert(name);
    }
    // Each survivor reports every write: 30 writes × 2 threads = 60 names.
    EXPECT_EQ(lines(a.output()).size(), static_cast<size_t>(kSurvivorWrites * kThreads));
    EXPECT_EQ(lines(b.output()).size(), static_cast<size_t>(kSurvivorWrites * kThreads));
    for (const auto& name : completed) {
        ASSERT_TRUE(present.count(name)) << name << " was reported written but is missing";
        RegValue v;
        ASSERT_EQ(key.query(name, v), kOk);
        // The expected text comes from the number after the last '_': "v1_1_7" gives "data-7".
        EXPECT_EQ(v.text, "data-" + name.substr(name.rfind('_') + 1)) << name;
    }

    // The registry still takes writes after its writers were killed holding the lock or mid-rename.
    RegKey writer;
    ASSERT_EQ(RegKey::open(Hive::CurrentUser, "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup", kKeyWrite, writer), kOk);
    // A final write shows that no lock or temporary file left by a killed writer blocks the hive.
    EXPECT_EQ(writer.setText("after", "ok"), kOk);
}

}  // namespace
