/*
 * Tests plat::CertStore, a certificate store kept as a folder of files in a TempSysRoot. The tests
 * open stores by location and name, add certificates under each AddDisposition, attach
 * key-provider info and friendly names, remove entries, and enumerate them in order of addition.
 * The fixture builds every certificate with one RSA key and one reference time, so certificates
 * differ only by subject, serial and start. my() reopens CurrentUser MY on each call, so results
 * show what the folder holds, not one object's memory. Later tests rewrite the .entry files
 * directly to damage them and run threads against the same folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "TempSysRoot.h"
#include "TestCerts.h"
#include "plat/cert.h"

namespace {

namespace fs = std::filesystem;
constexpr std::time_t kDay = 86400;

class CertStoreTest : public ::testing::Test {
protected:
    // A zero notBefore means one day before now_, so each certificate is already valid. Equal
    // name, serial and start give the same certificate; this lets a fresh context match a stored
    // one.
    plat::CertContextPtr cert(const std::string& cn, long serial = 1, std::time_t notBefore = 0) {
        zelktest::CertSpec spec;
        spec.cn = cn;
        spec.serial = serial;
        spec.notBefore = notBefore ? notBefore : now_ - kDay;
        spec.key = key_.get();
        plat::CertContextPtr c;
        EXPECT_EQ(plat::CertContext::create(zelktest::makeCert(spec), c), plat::kOk);
        return c;
    }

    // Passing false lets open make the store when it is missing; with true, open fails on a store
    // that does not exist yet (see the Trust case in the first test).
    plat::CertStore my() {
        plat::CertStore s;
        EXPECT_EQ(plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, s), plat::kOk);
        return s;
    }

    // Returns the thumbprints in store order, so one comparison checks both the contents and the
    // order.
    static std::vector<std::string> thumbprints(const plat::CertStore& s) {
        std::vector<std::string> out;
        for (const auto& e : s.enumerate()) out.push_back(e.cert->sha1());
        return out;
    }

    // Only files ending in .entry are listed, sorted by path. The damage test relies on this order
    // matching the order of addition, because it expects the untouched files at indices 0 and 5 to
    // be added[0] and added[5].
    static std::vector<fs::path> entryFiles(const plat::CertStore& s) {
        std::vector<fs::path> files;
        for (const auto& f : fs::directory_iterator(s.folder())) {
            if (f.path().extension() == ".entry") files.push_back(f.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    zelktest::TempSysRoot root_;
    zelktest::Pkey key_ = zelktest::rsaKey();
    // Taken once when the fixture is built, so every certificate in a test is dated from the same
    // moment.
    std::time_t now_ = std::time(nullptr);
};

// On a fresh root, the system stores MY, ROOT and CA open even when they must already exist. Trust
// opens that way only after an open with false has made it.
TEST_F(CertStoreTest, SystemStoresOpenOnAFreshRootOthersOnlyOnceCreated) {
    plat::CertStore s;
    EXPECT_EQ(plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", true, s), plat::kOk);
    EXPECT_TRUE(s.enumerate().empty());
    EXPECT_EQ(plat::CertStore::open(plat::StoreLocation::LocalMachine, "ROOT", true, s), plat::kOk);
    EXPECT_EQ(plat::CertStore::open(plat::StoreLocation::LocalMachine, "CA", true, s), plat::kOk);
    EXPECT_EQ(plat::CertStore::open(plat::StoreLocation::LocalMachine, "Trust", true, s), plat::kErrFileNotFound);
    EXPECT_EQ(plat::CertStore::open(plat::StoreLocation::LocalMachine, "Trust", false, s), plat::kOk);
    EXPECT_EQ(plat::CertStore::open(plat::StoreLocation::LocalMachine, "Trust", true, s), plat::kOk);

    // Without the stores folder (a machine whose stores cannot be reached) even the system stores fail.
    fs::remove_all(root_.file("stores"));
    EXPECT_EQ(plat::CertStore::open(plat::StoreLocation::LocalMachine, "ROOT", true, s), plat::kErrFileNotFound);
}

// Each name is refused with kErrInvalidParameter: empty, a dot directory, a path separator, a
// leading dot or a control character.
TEST_F(CertStoreTest, StoreNamesCannotLeaveTheStoresFolder) {
    plat::CertStore s;
    for (const char* name : {"", "..", "../registry", "a/b", ".hidden", "MY\n"}) {
        EXPECT_EQ(plat::CertStore::open(plat::StoreLocation::CurrentUser, name, false, s), plat::kErrInvalidParameter)
            << name;
    }
    // Names are case-insensitive, as on Windows.
    plat::CertStore lower;
    ASSERT_EQ(plat::CertStore::open(plat::StoreLocation::CurrentUser, "my", false, lower), plat::kOk);
    // Added through the lowercase name and seen through my(), so both names reach the same folder.
    ASSERT_EQ(lower.add(cert("A"), plat::AddDisposition::New), plat::kOk);
    EXPECT_EQ(my().enumerate().size(), 1u);
}

// The scope closes the first store before my() reopens it, so the list below is what was written.
// Order follows the order of the adds (c, a, b), not serial or subject. Each property is optional
// per entry and reads back empty when it was not given.
TEST_F(CertStoreTest, KeepsOrderOfAdditionAndPropertiesAcrossOpens) {
    auto a = cert("A", 1), b = cert("B", 2), c = cert("C", 3);
    plat::KeyProvInfo kp{"LAB_USERCERT_SIG", plat::kVendorProviderName, plat::kProvRsaFull, 0, 2};
    // A friendly name from a key: GBK bytes, not valid UTF-8, kept byte for byte.
    const std::string gbkName = "\xd5\xc5\xc8\xfd(\xc7\xa9\xc3\xfb\xd6\xa4\xca\xe9-1024)";
    {
        auto s = my();
        ASSERT_EQ(s.add(c, plat::AddDisposition::New, &kp, &gbkName), plat::kOk);
        ASSERT_EQ(s.add(a, plat::AddDisposition::New), plat::kOk);
        ASSERT_EQ(s.add(b, plat::AddDisposition::New, nullptr, &gbkName), plat::kOk);
    }
    auto list = my().enumerate();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].cert->sha1(), c->sha1());
    EXPECT_EQ(list[1].cert->sha1(), a->sha1());
    EXPECT_EQ(list[2].cert->sha1(), b->sha1());
    ASSERT_TRUE(list[0].keyProv);
    EXPECT_EQ(list[0].keyProv->container, "LAB_USERCERT_SIG");
    EXPECT_EQ(list[0].keyProv->providerName, plat::kVendorProviderName);
    EXPECT_EQ(list[0].keyProv->keySpec, 2u);
    EXPECT_EQ(list[0].friendlyName, gbkName);
    EXPECT_FALSE(list[1].keyProv);
    EXPECT_FALSE(list[1].friendlyName);
    EXPECT_FALSE(list[2].keyProv);
    EXPECT_EQ(list[2].friendlyName, gbkName);
    // Contexts read back give the same details as the ones added.
    EXPECT_EQ(list[1].cert->der(), a->der());
    EXPECT_EQ(list[1].cert->notAfter(), a->notAfter());
    EXPECT_EQ(list[1].cert->findExtension("2.5.29.14"), a->findExtension("2.5.29.14"));
}

// The setters change an entry in place, so a stays ahead of b. A certificate that was never added
// gets kCryptENotFound from both setters.
TEST_F(CertStoreTest, SettingPropertiesKeepsThePlaceInTheStore) {
    auto a = cert("A", 1), b = cert("B", 2);
    auto s = my();
    ASSERT_EQ(s.add(a, plat::AddDisposition::New), plat::kOk);
    ASSERT_EQ(s.add(b, plat::AddDisposition::New), plat::kOk);
    plat::KeyProvInfo kp{"C1", "Other Provider", 1, 0, 1};
    ASSERT_EQ(s.setKeyProvInfo(*a, kp), plat::kOk);
    ASSERT_EQ(s.setFriendlyName(*a, "first"), plat::kOk);
    auto list = s.enumerate();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].cert->sha1(), a->sha1());
    ASSERT_TRUE(list[0].keyProv);
    EXPECT_EQ(list[0].keyProv->providerName, "Other Provider");
    EXPECT_EQ(list[0].friendlyName, "first");

    auto absent = cert("Z", 9);
    EXPECT_EQ(s.setFriendlyName(*absent, "x"), plat::kCryptENotFound);
    EXPECT_EQ(s.setKeyProvInfo(*absent, kp), plat::kCryptENotFound);
}

TEST_F(CertStoreTest, AddDispositions) {
    // Ten days and two days back: older starts earlier than newer, and both are already valid.
    const std::time_t early = now_ - 10 * kDay;
    const std::time_t late = now_ - 2 * kDay;
    // Same subject and key, different serial and start: the older and the newer issue of one certificate.
    auto older = cert("Same", 1, early);
    auto newer = cert("Same", 2, late);
    auto other = cert("Other", 3);
    const std::string name = "given";

    {
        // Blocks share the one MY folder, so each block removes what it added, except the
        // ReplaceExisting block, whose entries the UseExisting block relies on.
        SCOPED_TRACE("Newer: the same or an older issue is refused, a newer one replaces it");
        auto s = my();
        ASSERT_EQ(s.add(newer, plat::AddDisposition::Newer), plat::kOk);
        // Adding the very same issue again under Newer is refused, like adding an older one.
        EXPECT_EQ(s.add(newer, plat::AddDisposition::Newer), plat::kCryptEExists);
        EXPECT_EQ(s.add(older, plat::AddDisposition::Newer), plat::kCryptEExists);
        EXPECT_EQ(thumbprints(s), std::vector<std::string>{newer->sha1()});
        ASSERT_EQ(s.add(other, plat::AddDisposition::Newer), plat::kOk);
        ASSERT_EQ(s.remove(*newer), plat::kOk);
        // With newer gone, older is accepted because nothing newer remains. Adding newer then
        // replaces it, so only other and newer are left.
        ASSERT_EQ(s.add(older, plat::AddDisposition::Newer), plat::kOk);
        ASSERT_EQ(s.add(newer, plat::AddDisposition::Newer), plat::kOk);
        EXPECT_EQ(thumbprints(s), (std::vector<std::string>{other->sha1(), newer->sha1()}));
        ASSERT_EQ(s.remove(*other), plat::kOk);
        ASSERT_EQ(s.remove(*newer), plat::kOk);
    }
    {
        SCOPED_TRACE("New: the same certificate is refused, another issue is not");
        auto s = my();
        ASSERT_EQ(s.add(older, plat::AddDisposition::New), plat::kOk);
        EXPECT_EQ(s.add(older, plat::AddDisposition::New), plat::kCryptEExists);
        EXPECT_EQ(s.add(newer, plat::AddDisposition::New), plat::kOk);
        EXPECT_EQ(thumbprints(s), (std::vector<std::string>{older->sha1(), newer->sha1()}));
        ASSERT_EQ(s.remove(*older), plat::kOk);
        ASSERT_EQ(s.remove(*newer), plat::kOk);
    }
    {
        // Always stores the same certificate twice. Each remove drops one entry, and a third
        // remove finds nothing.
        SCOPED_TRACE("Always: duplicates, removed one at a time");
        auto s = my();
        ASSERT_EQ(s.add(other, plat::AddDisposition::Always), plat::kOk);
        ASSERT_EQ(s.add(other, plat::AddDisposition::Always, nullptr, &name), plat::kOk);
        EXPECT_EQ(s.enumerate().size(), 2u);
        EXPECT_EQ(s.remove(*other), plat::kOk);
        EXPECT_EQ(s.enumerate().size(), 1u);
        EXPECT_EQ(s.remove(*other), plat::kOk);
        EXPECT_EQ(s.remove(*other), plat::kCryptENotFound);
    }
    {
        // ReplaceExisting drops the old entry and appends the new one. other moves from first to
        // last behind older, and with no name given it has no friendly name.
        SCOPED_TRACE("ReplaceExisting: one entry, with the new properties, now last");
        auto s = my();
        ASSERT_EQ(s.add(other, plat::AddDisposition::New, nullptr, &name), plat::kOk);
        ASSERT_EQ(s.add(older, plat::AddDisposition::New), plat::kOk);
        ASSERT_EQ(s.add(other, plat::AddDisposition::ReplaceExisting), plat::kOk);
        auto list = s.enumerate();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1].cert->sha1(), other->sha1());
        EXPECT_FALSE(list[1].friendlyName);
    }
    {
        // The store still holds older and other from the previous block. UseExisting adds no
        // second entry, so the count stays 2 and other keeps its place; it now carries the name
        // given.
        SCOPED_TRACE("UseExisting: the entry stays where it is and takes the properties given");
        auto s = my();
        ASSERT_EQ(s.add(other, plat::AddDisposition::UseExisting, nullptr, &name), plat::kOk);
        auto list = s.enumerate();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1].cert->sha1(), other->sha1());
        EXPECT_EQ(list[1].friendlyName, name);
    }
    auto s = my();
    EXPECT_EQ(s.add(other, static_cast<plat::AddDisposition>(5)), plat::kErrInvalidParameter);
    EXPECT_EQ(s.add(nullptr, plat::AddDisposition::Always), plat::kErrInvalidParameter);
}

// enumerate returns a snapshot, so removing entries while iterating it does not disturb the loop.
// Removing indices 0, 2 and 4 leaves 1, 3 and 5.
TEST_F(CertStoreTest, DeletingWhileWalkingASnapshot) {
    auto s = my();
    std::vector<plat::CertContextPtr> added;
    for (int i = 0; i < 6; ++i) {
        added.push_back(cert("C" + std::to_string(i), i + 1));
        ASSERT_EQ(s.add(added.back(), plat::AddDisposition::New), plat::kOk);
    }
    // The sweep's pattern: enumerate, and delete some of the certificates on the way.
    int index = 0;
    for (const auto& e : s.enumerate()) {
        if (index++ % 2 == 0) {
            EXPECT_EQ(s.remove(*e.cert), plat::kOk);
        }
    }
    EXPECT_EQ(thumbprints(s), (std::vector<std::string>{added[1]->sha1(), added[3]->sha1(), added[5]->sha1()}));
    // A fresh context of the same certificate (not read from the store) removes it too.
    auto fresh = cert("C3", 4);
    ASSERT_EQ(fresh->sha1(), added[3]->sha1());
    EXPECT_EQ(s.remove(*fresh), plat::kOk);
    EXPECT_EQ(s.remove(*fresh), plat::kCryptENotFound);
    EXPECT_EQ(thumbprints(s), (std::vector<std::string>{added[1]->sha1(), added[5]->sha1()}));
}

// All 20 entries are removed through a snapshot. After that, both remove and setFriendlyName
// report the certificate as not found.
TEST_F(CertStoreTest, RemovedCertificatesLeaveNothingBehindOnceMoreAreAdded) {
    auto s = my();
    std::vector<plat::CertContextPtr> added;
    for (int i = 0; i < 20; ++i) {
        added.push_back(cert("R" + std::to_string(i), i + 1));
        ASSERT_EQ(s.add(added.back(), plat::AddDisposition::Always), plat::kOk);
    }
    for (const auto& e : s.enumerate()) ASSERT_EQ(s.remove(*e.cert), plat::kOk);
    EXPECT_TRUE(s.enumerate().empty());
    EXPECT_EQ(s.remove(*added[0]), plat::kCryptENotFound);
    EXPECT_EQ(s.setFriendlyName(*added[0], "gone"), plat::kCryptENotFound);
    // Later additions clear what removals left on disk.
    ASSERT_EQ(s.add(cert("N1", 101), plat::AddDisposition::New), plat::kOk);
    ASSERT_EQ(s.add(cert("N2", 102), plat::AddDisposition::New), plat::kOk);
    size_t files = 0;
    // Names beginning with '.' are not counted; every other file counts. Two adds must leave
    // exactly two.
    for (const auto& f : fs::directory_iterator(s.folder())) files += f.path().filename().string()[0] != '.';
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(s.enumerate().size(), 2u);
}

// Entries 1, 2, 3, 4, 6, 7 and 8 are damaged in different ways, and entries 0 and 5 are left
// intact. As the slicing shows, each entry is a one-line JSON header ended by a newline, followed
// by the DER certificate.
TEST_F(CertStoreTest, DamagedEntriesArePassedOver) {
    auto s = my();
    std::vector<plat::CertContextPtr> added;
    for (int i = 0; i < 9; ++i) {
        added.push_back(cert("C" + std::to_string(i), i + 1));
        ASSERT_EQ(s.add(added.back(), plat::AddDisposition::New), plat::kOk);
    }
    auto files = entryFiles(s);
    ASSERT_EQ(files.size(), 9u);
    auto rewrite = [](const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    };
    auto content = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string whole = content(files[1]);
    // Offset of the first certificate byte, just past the header's newline.
    const size_t header = whole.find('\n') + 1;
    rewrite(files[1], whole.substr(0, whole.size() - 10));                          // cut short
    rewrite(files[2], "{\"keyProv\":7}\n" + whole.substr(header));                  // wrong JSON type
    rewrite(files[3], "{not json\n" + whole.substr(header));                        // not JSON
    rewrite(files[4], whole.substr(0, header) + "these bytes are not DER at all");  // not a certificate
    rewrite(files[6], "");                                                          // empty
    std::string changed = whole;
    // The second DER byte starts the outer length; flipping its lowest bit makes the encoded
    // length disagree with the bytes that follow.
    changed[header + 1] ^= 0x01;  // a length byte inside the certificate
    rewrite(files[7], changed);
    rewrite(files[8], std::string(2000, '[') + "\n" + whole.substr(header));  // deeper than the JSON reader goes
    // Files that are not entries (an interrupted write, a stray file) are not certificates of the store.
    rewrite(fs::path(s.folder()) / "x.entry.tmp.42", whole);
    rewrite(fs::path(s.folder()) / "notes.txt", "hello");

    // The store skips each damaged entry instead of failing, and it ignores files not ending in
    // .entry; only the two intact entries are listed, in their order.
    EXPECT_EQ(thumbprints(s), (std::vector<std::string>{added[0]->sha1(), added[5]->sha1()}));
    // The store still works around them.
    auto next = cert("Next", 99);
    ASSERT_EQ(s.add(next, plat::AddDisposition::New), plat::kOk);
    // A new entry still goes last after the damaged ones.
    EXPECT_EQ(thumbprints(s).back(), next->sha1());
}

// Four threads each open their own CertStore on the same MY folder and add ten different
// certificates. Every add must survive, for 40 entries in all. Entries from different threads may
// interleave, but each thread's own entries must keep their order.
TEST_F(CertStoreTest, ConcurrentAdditionsLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::vector<plat::CertContextPtr> certs;
    // All certificates are made before any thread starts, so the threads only read the vector.
    for (int i = 0; i < kThreads * kEach; ++i) certs.push_back(cert("T" + std::to_string(i), i + 1));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            plat::CertStore s;
            // This ASSERT only ends the lambda, not the test; the final count check catches a
            // thread that stopped early.
            ASSERT_EQ(plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, s), plat::kOk);
            for (int i = 0; i < kEach; ++i) {
                const auto& c = certs[t * kEach + i];
                EXPECT_EQ(s.add(c, plat::AddDisposition::New), plat::kOk);
                // Reading while the others write: what this thread added is there.
                auto now = s.enumerate();
                EXPECT_TRUE(std::any_of(now.begin(), now.end(),
                                        [&](const plat::StoredCert& e) { return e.cert->sha1() == c->sha1(); }));
            }
        });
    }
    for (auto& t : threads) t.join();
    auto list = my().enumerate();
    ASSERT_EQ(list.size(), static_cast<size_t>(kThreads * kEach));
    // Each thread's certificates keep the order in which that thread added them.
    for (int t = 0; t < kThreads; ++t) {
        // Position of the previous certificate of this thread; each later one must come after it.
        size_t last = 0;
        for (int i = 0; i < kEach; ++i) {
            auto it = std::find_if(list.begin(), list.end(), [&](const plat::StoredCert& e) {
                return e.cert->sha1() == certs[t * kEach + i]->sha1();
            });
            ASSERT_NE(it, list.end());
            const size_t pos = static_cast<size_t>(it - list.begin());
            if (i > 0) {
                EXPECT_GT(pos, last);
            }
            last = pos;
        }
    }
}

}  // namespace
