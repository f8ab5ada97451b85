// The key-loading task on virtual keys: its runs, the forced re-read, reset, and what readers on the owner's
// thread see while a run fills a key in.
#include <gtest/gtest.h>

#include <vector>

#include "EventLoopWait.h"
#include "KeyFixture.h"
#include "TaskLoadDeviceInfo.h"
#include "bean/AppTask.h"
#include "bean/DeviceSteps.h"
#include "keyimage/UsbPorts.h"
#include "plat/cert.h"

namespace {

class LoadTaskTest : public zelktest::KeyFixture {
protected:
    void SetUp() override {
        QObject::connect(&task_, &TaskBase::sigStatusUpdate, [this](TaskStatus s) { statuses_.push_back(s); });
    }

    // Starts a run and waits for its end; false when it did not end.
    bool runOnce() {
        statuses_.clear();
        task_.start(false);
        return zelktest::spinUntil([&] { return !statuses_.empty() && statuses_.back() == kTaskFinished; }, 30000);
    }
    static size_t registered() {
        plat::CertStore store;
        EXPECT_EQ(plat::kOk, plat::CertStore::open(plat::StoreLocation::CurrentUser, "MY", false, store));
        return store.enumerate().size();
    }

    AppTask manager_;
    TaskLoadDeviceInfo task_{manager_, nullptr};
    std::vector<TaskStatus> statuses_;
};

TEST_F(LoadTaskTest, NewKeyIsReadAndRegisteredAndAForcedRunReadsItAgain) {
    makeKey("A", vkey::CertSet::Rsa2048);
    ASSERT_TRUE(runOnce());
    EXPECT_EQ((std::vector<TaskStatus>{kTaskRunning, kTaskFinished}), statuses_);
    EXPECT_EQ(bean::kLoadNewKey, manager_.stepStatus(bean::kStepLoadDevice));
    const DevicePtr first = manager_.currentDevice();
    ASSERT_TRUE(first);
    EXPECT_EQ(1, first->loaded());
    EXPECT_EQ(2u, first->certs().size());
    EXPECT_EQ(2u, registered());

    // Not forced: the same key is left alone.
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(bean::kLoadSameKey, manager_.stepStatus(bean::kStepLoadDevice));
    EXPECT_EQ(first, manager_.currentDevice());

    // Forced: read into a fresh device, the old one kept whole for whoever holds it.
    task_.setForced(true);
    ASSERT_TRUE(runOnce());
    EXPECT_FALSE(task_.forced());
    const DevicePtr second = manager_.currentDevice();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(2u, second->certs().size());
    EXPECT_EQ(2u, first->certs().size());

    // reset: registrations withdrawn, key forgotten; the next run finds it new.
    task_.reset();
    EXPECT_EQ(0u, registered());
    EXPECT_FALSE(manager_.currentDevice());
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(bean::kLoadNewKey, manager_.stepStatus(bean::kStepLoadDevice));
    EXPECT_EQ(2u, registered());

    ASSERT_TRUE(vkey::unplugKey("A"));
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(bean::kLoadKeyRemoved, manager_.stepStatus(bean::kStepLoadDevice));
    EXPECT_EQ(0u, registered());
    EXPECT_FALSE(manager_.currentDevice());
}

TEST_F(LoadTaskTest, ReadersSeeTheNewKeyOnlyOnceItIsComplete) {
    makeKey("A", vkey::CertSet::Rsa1024);
    ASSERT_TRUE(runOnce());
    ASSERT_TRUE(vkey::unplugKey("A"));
    makeKey("B", vkey::CertSet::Rsa2048);
    // The registration of B's second certificate takes a while: meanwhile A is gone and B not yet whole.
    editImage("B", [](vkey::KeyImage& img) { img.faults["AU_RegisterCert"] = {0, 300, -1}; });
    statuses_.clear();
    task_.start(false);
    std::vector<size_t> seen;
    ASSERT_TRUE(zelktest::spinUntil(
        [&] {
            if (const DevicePtr d = manager_.currentDevice()) {
                const std::vector<CertPtr> certs = d->certs();
                seen.push_back(certs.size());
                for (const CertPtr& c : certs) EXPECT_FALSE(c->subjectCN().empty());
            }
            return !statuses_.empty() && statuses_.back() == kTaskFinished;
        },
        30000));
    for (size_t n : seen) EXPECT_EQ(2u, n);
    EXPECT_EQ(image("B").keyId, manager_.currentDevice()->keyId());
    EXPECT_EQ(2u, registered());
}

TEST_F(LoadTaskTest, AKeyStateAskingForNoChangeReadsNothingAgain) {
    makeKey("A", vkey::CertSet::Rsa2048);
    ASSERT_TRUE(runOnce());
    const DevicePtr device = manager_.currentDevice();
    editImage("A", [](vkey::KeyImage& img) { img.faults["AU_AcquireDevice"] = {-14, 0, 1}; });
    ASSERT_TRUE(runOnce());
    // The status of the last run stands, but no second reading piles onto the key's certificates.
    EXPECT_EQ(bean::kLoadNewKey, manager_.stepStatus(bean::kStepLoadDevice));
    EXPECT_EQ(device, manager_.currentDevice());
    EXPECT_EQ(2u, device->certs().size());
    EXPECT_EQ(2u, registered());
}

TEST_F(LoadTaskTest, KeyPulledOutDuringTheRunLeavesNothingRegisteredAfterTheNextRun) {
    for (int calls : {2, 5, 9, 14}) {
        SCOPED_TRACE(calls);
        vkey::KeyRequest request;
        request.name = "P";
        request.certs = vkey::CertSet::Rsa1024;
        makeKey(request, false);
        editImage("P", [&](vkey::KeyImage& img) { img.pullAfterCalls = calls; });
        ASSERT_TRUE(vkey::plugKey("P"));
        ASSERT_TRUE(runOnce());
        vkey::unplugKey("P");
        ASSERT_TRUE(runOnce());
        EXPECT_FALSE(manager_.currentDevice());
        EXPECT_EQ(0u, registered());
        // The next run starts from nothing.
        ASSERT_TRUE(runOnce());
        EXPECT_EQ(bean::kLoadNoKey, manager_.stepStatus(bean::kStepLoadDevice));
    }
}

}  // namespace
