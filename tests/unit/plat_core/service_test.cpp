/*
 * Checks the service emulation, where each service's state is a file in the root's services
 * folder. serviceState gives 1 for an absent service, 2 for running, 3 for stopped and 0 without
 * the folder. Names ignore case, and bad states or names are refused without creating files
 * outside the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "plat/service.h"
#include "plat/sysroot.h"

using namespace plat;

namespace {

constexpr const char* kService = "ZelkSvrFramework";

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { sysRoot(); }
    zelktest::TempSysRoot root_;
};

TEST_F(ServiceTest, StatesFollowTheServiceFolder) {
    EXPECT_EQ(serviceState(kService), 1) << "a fresh machine has no such service";
    ASSERT_EQ(setServiceState(kService, "running"), kOk);
    EXPECT_EQ(serviceState(kService), 2);
    EXPECT_EQ(serviceState("zelksvrframework"), 2) << "service names ignore case";
    ASSERT_EQ(setServiceState(kService, "stopped"), kOk);
    EXPECT_EQ(serviceState(kService), 3);
    // A state word that is written straight into the file and not known reads like stopped.
    ASSERT_TRUE(writeFileAtomic(root_.file("services/ZelkSvrFramework"), "paused\n"));
    EXPECT_EQ(serviceState(kService), 3);
    ASSERT_EQ(setServiceState(kService, "absent"), kOk);
    EXPECT_EQ(serviceState(kService), 1);
    // Setting absent when the service is already absent still succeeds.
    EXPECT_EQ(setServiceState(kService, "absent"), kOk);

    std::filesystem::remove_all(root_.file("services"));
    // Without the folder, the service manager cannot be opened.
    EXPECT_EQ(openServiceManager(), kErrAccessDenied);
    EXPECT_EQ(serviceState(kService), 0);
}

TEST_F(ServiceTest, StatusQueryAndBadInput) {
    ServiceStatus status = ServiceStatus::Stopped;
    // A service that was never set is reported missing.
    EXPECT_EQ(queryServiceStatus(kService, status), kErrServiceDoesNotExist);
    ASSERT_EQ(setServiceState("ZELKSVRFRAMEWORK", "running"), kOk);
    ASSERT_EQ(setServiceState(kService, "stopped"), kOk);  // updates the same service, not a second one
    ASSERT_EQ(queryServiceStatus("ZelkSvrFramework", status), kOk);
    EXPECT_EQ(status, ServiceStatus::Stopped);
    // Only one file exists, so names that differ only in case share it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_.file("services")),
                            std::filesystem::directory_iterator()),
              1);

    EXPECT_EQ(setServiceState(kService, "paused"), kErrInvalidParameter);
    // Names that are empty, are dot paths, or contain a slash or backslash are refused and read as
    // absent.
    for (const char* bad : {"", ".", "..", "../escape", "a/b", "a\\b"}) {
        EXPECT_EQ(setServiceState(bad, "running"), kErrInvalidParameter) << bad;
        EXPECT_EQ(serviceState(bad), 1) << bad;
    }
    // Nothing was written outside the services folder.
    EXPECT_FALSE(fileExists(root_.file("escape")));
}

}  // namespace
