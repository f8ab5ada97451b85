/*
 * Checks the registry emulation, kept in per-hive JSON files under a temporary system root. It
 * covers the keys and provider values a fresh root is seeded with, seeding again without losing
 * changes, not-found and access errors, and case-insensitive paths and names. It also covers value
 * round trips through the file, subtree deletion, recovery from a broken hive file, writes from
 * several threads and hive name parsing. Each fixture test gets its own root_ and calls sysRoot in
 * SetUp.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "plat/registry.h"
#include "plat/sysroot.h"

using namespace plat;

namespace {

constexpr const char* kSysSetup = "SOFTWARE\\Zelk\\keyMiddleware\\SysSetup";
constexpr const char* kProviders = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";

// Uses EXPECT so that a failed open or query is reported while the caller gets a default RegValue
// instead of the test stopping.
RegValue queryValue(Hive hive, const std::string& path, const std::string& name) {
    RegKey key;
    RegValue v;
    EXPECT_EQ(RegKey::open(hive, path, kKeyRead, key), kOk) << path;
    EXPECT_EQ(key.query(name, v), kOk) << path << " " << name;
    return v;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { sysRoot(); }
    zelktest::TempSysRoot root_;
};

TEST_F(RegistryTest, FreshRootHasMiddlewareKeysAndProviders) {
    for (const char* path : {"Software\\Microsoft\\Windows\\CurrentVersion\\Run", kSysSetup,
                             "SOFTWARE\\Zelk\\keyMiddleware\\VersionControl"}) {
        RegKey key;
        EXPECT_EQ(RegKey::open(Hive::CurrentUser, path, kKeyReadWrite, key), kOk) << path;
    }
    for (const char* provider :
         {"Microsoft Base Cryptographic Provider v1.0", "Microsoft Enhanced Cryptographic Provider v1.0",
          "Microsoft Strong Cryptographic Provider", "ZELK USB Key RSA Full Cryptographic Provider v1.0"}) {
        RegValue type = queryValue(Hive::LocalMachine, std::string(kProviders) + provider, "Type");
        EXPECT_EQ(type.type, RegType::Dword);
        EXPECT_EQ(type.dword, 1u) << provider;
    }
    RegValue containers =
        queryValue(Hive::LocalMachine, std::string(kProviders) + "ZELK USB Key RSA Full Cryptographic Provider v1.0",
                   "Containers");
    EXPECT_EQ(containers.text, "usb");
    RegValue name =
        queryValue(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001", "Name");
    EXPECT_EQ(name.type, RegType::Sz);
    EXPECT_EQ(name.text, "Microsoft Base Cryptographic Provider v1.0");
    // The user's keys are not in the machine's hive.
    RegKey key;
    EXPECT_EQ(RegKey::open(Hive::LocalMachine, kSysSetup, kKeyRead, key), kErrFileNotFound);
}

// Running initSysRoot again must not put the seeded value back over a changed one.
TEST_F(RegistryTest, InitAgainKeepsChangedValues) {
    RegKey key;
    ASSERT_EQ(RegKey::open(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001",
                           kKeyWrite, key),
              kOk);
    ASSERT_EQ(key.setText("Name", "Microsoft Strong Cryptographic Provider"), kOk);
    initSysRoot();
    EXPECT_EQ(
        queryValue(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001", "Name")
            .text,
        "Microsoft Strong Cryptographic Provider");
}

TEST_F(RegistryTest, MissingKeyOrValueIsNotFound) {
    RegKey key;
    EXPECT_EQ(RegKey::open(Hive::CurrentUser, "SOFTWARE\\Zelk\\keyMiddleware\\Nope", kKeyRead, key), kErrFileNotFound);
    // A failed open leaves the handle closed.
    EXPECT_FALSE(key.isOpen());
    ASSERT_EQ(RegKey::open(Hive::CurrentUser, kSysSetup, kKeyRead, key), kOk);
    RegValue v;
    EXPECT_EQ(key.query("USER_CERT_TRUSTID", v), kErrFileNotFound);
    // A key deleted after it was opened answers as missing, not with stale data.
    RegKey writer;
    ASSERT_EQ(RegKey::create(Hive::CurrentUser, "Software\\Gone", writer), kOk);
    ASSERT_EQ(writer.setText("a", "1"), kOk);
    ASSERT_EQ(RegKey::deleteKey(Hive::CurrentUser, "Software\\Gone"), kOk);
    EXPECT_EQ(writer.query("a", v), kErrFileNotFound);
    // Writing through the stale handle does not recreate the key.
    EXPECT_EQ(writer.setText("a", "2"), kErrFileNotFound);
    // Deleting a key that is already gone reports not found.
    EXPECT_EQ(RegKey::deleteKey(Hive::CurrentUser, "Software\\Gone"), kErrFileNotFound);
}

// A path in another case, even with a trailing backslash, reaches the same key. Listings keep the
// first spelling, while a write under another spelling replaces the existing value.
TEST_F(RegistryTest, PathsAndValueNamesIgnoreCaseAndKeepFirstSpelling) {
    RegKey key;
    ASSERT_EQ(RegKey::create(Hive::CurrentUser, "Software\\Acme\\MixedCase", key), kOk);
    ASSERT_EQ(key.setText("TrustId", "first"), kOk);
    RegKey again;
    ASSERT_EQ(RegKey::create(Hive::CurrentUser, "SOFTWARE\\ACME\\mixedcase\\", again), kOk);
    ASSERT_EQ(again.setText("TRUSTID", "second"), kOk);

    RegKey parent;
    ASSERT_EQ(RegKey::open(Hive::CurrentUser, "software\\acme", kKeyRead, parent), kOk);
    EXPECT_EQ(parent.subkeyNames(), std::vector<std::string>{"MixedCase"});
    EXPECT_EQ(key.valueNames(), std::vector<std::string>{"TrustId"});
    EXPECT_EQ(queryValue(Hive::CurrentUser, "SoFtWaRe\\AcMe\\MIXEDCASE", "trustid").text, "second");
}

// Access is checked per handle: read-only handles cannot set or delete, and write-only handles
// cannot query.
TEST_F(RegistryTest, WritesNeedWriteAccessAndQueriesNeedReadAccess) {
    RegKey reader;
    ASSERT_EQ(RegKey::open(Hive::CurrentUser, kSysSetup, kKeyRead, reader), kOk);
    EXPECT_EQ(reader.setText("USER_CERT_TRUSTID", "x"), kErrAccessDenied);
    EXPECT_EQ(reader.setDword("n", 1), kErrAccessDenied);
    EXPECT_EQ(reader.deleteValue("n"), kErrAccessDenied);

    RegKey writer;
    ASSERT_EQ(RegKey::open(Hive::CurrentUser, kSysSetup, kKeyWrite, writer), kOk);
    ASSERT_EQ(writer.setText("USER_CERT_TRUSTID", "T1"), kOk);
    RegValue v;
    EXPECT_EQ(writer.query("USER_CERT_TRUSTID", v), kErrAccessDenied);
    // The reader, opened before the write, still sees the new value.
    EXPECT_EQ(reader.query("USER_CERT_TRUSTID", v), kOk);
    EXPECT_EQ(v.text, "T1");

    RegKey closed;
    // A handle that was never opened answers with an invalid-handle error.
    EXPECT_EQ(closed.query("x", v), kErrInvalidHandle);
    EXPECT_EQ(closed.setText("x", "y"), kErrInvalidHandle);
}

TEST_F(RegistryTest, ValuesRoundTripThroughTheHiveFile) {
    RegKey key;
    ASSERT_EQ(RegKey::open(Hive::CurrentUser, kSysSetup, kKeyReadWrite, key), kOk);
    const std::string gbk = "\xd6\xd0\xce\xc4";  // bytes that are not UTF-8 must survive unchanged
    // Quotes, backslashes, tabs and line breaks must survive the file's escaping.
    const std::string utf8 = "数字证书 \"quoted\" \\ back\ttab\nline";
    ASSERT_EQ(key.setText("gbk", gbk), kOk);
    ASSERT_EQ(key.setText("utf8", utf8), kOk);
    ASSERT_EQ(key.setText("empty", ""), kOk);
    ASSERT_EQ(key.setDword("max", 0xFFFFFFFFu), kOk);
    // An empty name is stored as a value of its own.
    ASSERT_EQ(key.setText("", "default value"), kOk);
    // Changing a value's type replaces it in place.
    ASSERT_EQ(key.setDword("empty", 7), kOk);

    resetSysRootCache();  // read back as another process would
    RegKey fresh;
    ASSERT_EQ(RegKey::open(Hive::CurrentUser, kSysSetup, kKeyRead, fresh), kOk);
    // Names come back in the order they were first set, and the retyped value keeps its place.
    EXPECT_EQ(fresh.valueNames(), (std::vector<std::string>{"gbk", "utf8", "empty", "max", ""}));
    RegValue v;
    ASSERT_EQ(fresh.query("gbk", v), kOk);
    EXPECT_EQ(v.type, RegType::Sz);
    EXPECT_EQ(v.text, gbk);
    ASSERT_EQ(fresh.query("utf8", v), kOk);
    EXPECT_EQ(v.text, utf8);
    ASSERT_EQ(fresh.query("empty", v), kOk);
    EXPECT_EQ(v.type, RegType::Dword);
    EXPECT_EQ(v.dword, 7u);
    ASSERT_EQ(fresh.query("max", v), kOk);
    EXPECT_EQ(v.dword, 0xFFFFFFFFu);
    ASSERT_EQ(fresh.query("", v), kOk);
    EXPECT_EQ(v.text, "default value");

    // Value names ignore case when deleting, the already-open fresh handle sees the removal, and a
    // second delete reports not found.
    ASSERT_EQ(key.deleteValue("UTF8"), kOk);
    EXPECT_EQ(fresh.query("utf8", v), kErrFileNotFound);
    EXPECT_EQ(key.deleteValue("utf8"), kErrFileNotFound);
}

TEST_F(RegistryTest, DeleteKeyRemovesSubtreeButNotTheHiveRoot) {
    RegKey key;
    ASSERT_EQ(RegKey::create(Hive::LocalMachine, "SOFTWARE\\Tmp\\A\\B", key), kOk);
    ASSERT_EQ(key.setText("v", "1"), kOk);
    // The lower-case path deletes the whole Tmp subtree, while its siblings under SOFTWARE stay.
    ASSERT_EQ(RegKey::deleteKey(Hive::LocalMachine, "software\\tmp"), kOk);
    RegKey probe;
    EXPECT_EQ(RegKey::open(Hive::LocalMachine, "SOFTWARE\\Tmp\\A\\B", kKeyRead, probe), kErrFileNotFound);
    EXPECT_EQ(RegKey::open(Hive::LocalMachine, "SOFTWARE\\Microsoft", kKeyRead, probe), kOk);
    // The hive root itself cannot be deleted and can still be opened.
    EXPECT_EQ(RegKey::deleteKey(Hive::LocalMachine, ""), kErrAccessDenied);
    EXPECT_EQ(RegKey::open(Hive::LocalMachine, "", kKeyRead, probe), kOk);
}

// When a hive file cannot be parsed, open finds nothing. The next write keeps the broken text in a
// .bad file beside it and writes a fresh hive.
TEST_F(RegistryTest, UnparsableHiveIsKeptAsideAndReplaced) {
    const std::string file = root_.file("registry/HKEY_CURRENT_USER.json");
    // The second nests deeper than the JSON reader goes.
    for (const std::string& broken : {std::string("{ not json"), "{\"root\":" + std::string(2000, '[')}) {
        ASSERT_TRUE(writeFileAtomic(file, broken));
        RegKey key;
        EXPECT_EQ(RegKey::open(Hive::CurrentUser, kSysSetup, kKeyRead, key), kErrFileNotFound);
        ASSERT_EQ(RegKey::create(Hive::CurrentUser, kSysSetup, key), kOk);
        ASSERT_EQ(key.setText("USER_CERT_TRUSTID", "T"), kOk);
        EXPECT_EQ(readWholeFile(file + ".bad").value_or(""), broken);
        EXPECT_EQ(queryValue(Hive::CurrentUser, kSysSetup, "USER_CERT_TRUSTID").text, "T");
    }
}

TEST_F(RegistryTest, ConcurrentWritersInOneProcessLoseNothing) {
    // Four threads each write 25 distinct names, so all 100 must be present afterwards; a lost
    // update would show up as fewer.
    constexpr int kThreads = 4;
    constexpr int kWrites = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            RegKey key;
            ASSERT_EQ(RegKey::open(Hive::CurrentUser, kSysSetup, kKeyWrite, key), kOk);
            for (int i = 0; i < kWrites; ++i) {
                ASSERT_EQ(key.setDword("t" + std::to_string(t) + "_" + std::to_string(i), i), kOk);
            }
        });
    }
    for (auto& th : threads) th.join();
    RegKey key;
    ASSERT_EQ(RegKey::open(Hive::CurrentUser, kSysSetup, kKeyRead, key), kOk);
    EXPECT_EQ(key.valueNames().size(), static_cast<size_t>(kThreads * kWrites));
}

TEST(RegistryHiveNames, ParseHive) {
    // Short and long hive names are accepted in any case; other hives and the empty string give no
    // value.
    EXPECT_EQ(parseHive("HKCU"), Hive::CurrentUser);
    EXPECT_EQ(parseHive("hkey_current_user"), Hive::CurrentUser);
    EXPECT_EQ(parseHive("hklm"), Hive::LocalMachine);
    EXPECT_EQ(parseHive("HKEY_LOCAL_MACHINE"), Hive::LocalMachine);
    EXPECT_FALSE(parseHive("HKCR").has_value());
    EXPECT_FALSE(parseHive("").has_value());
}

}  // namespace
