// Tokens coming and going as the key module reports them through C_WaitForSlotEvent reach a registered window as
// the same bursts of device-change messages that a USB key makes.
#include <dlfcn.h>
#include <fcntl.h>
#include <p11-kit/pkcs11.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "EventLoopWait.h"
#include "ProcessRunner.h"
#include "TempSysRoot.h"
#include "plat/devnotify.h"
#include "plat/fileutil.h"
#include "plat/registry.h"
#include "plat/window.h"

namespace {

class SlotEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RegKey key;
        ASSERT_EQ(plat::RegKey::create(plat::Hive::LocalMachine, "SOFTWARE\\Zelk\\keyMiddleware", key), plat::kOk);
        ASSERT_EQ(key.setText("Pkcs11Module", FAKE_PKCS11), plat::kOk);
        ASSERT_EQ(::mkfifo(root_.file("fake-p11.events").c_str(), 0600), 0);
        window_.setHandler([this](const plat::WinMessage& m) { received_.push_back(m.wParam); });
    }

    void script(const std::string& lines) { ASSERT_TRUE(plat::writeFileAtomic(root_.file("fake-p11.txt"), lines)); }

    // Hands one slot event to the module's waiting thread (the FIFO opens once that thread reads it).
    void slotEvent(char event) {
        int fd = -1;
        ASSERT_TRUE(zelktest::waitFor(
            [&] { return (fd = ::open(root_.file("fake-p11.events").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 20000));
        ASSERT_EQ(::write(fd, &event, 1), 1);
        ::close(fd);
    }

    std::unique_ptr<plat::DeviceNotification> registerUsb() {
        plat::Guid usb;
        EXPECT_TRUE(plat::parseGuid(plat::kUsbDeviceInterfaceClass, usb));
        return plat::registerDeviceNotification(window_.handle(), usb);
    }

    zelktest::TempSysRoot root_;
    plat::WindowEndpoint window_{"QWidget", "数字证书客户端"};
    std::vector<uint64_t> received_;
};

TEST_F(SlotEventTest, ArrivalAndRemovalAreBursts) {
    script("wait=1\n");
    auto registration = registerUsb();
    ASSERT_TRUE(registration);
    slotEvent('a');
    ASSERT_TRUE(zelktest::spinUntil([&] { return received_.size() >= 3; }, 20000));
    slotEvent('r');
    ASSERT_TRUE(zelktest::spinUntil([&] { return received_.size() >= 6; }, 20000));
    const std::vector<uint64_t> expected = {plat::kDbtDeviceArrival,        plat::kDbtDeviceArrival,
                                            plat::kDbtDeviceArrival,        plat::kDbtDeviceRemoveComplete,
                                            plat::kDbtDeviceRemoveComplete, plat::kDbtDeviceRemoveComplete};
    EXPECT_EQ(received_, expected);
    // Ending the registration wakes the waiting thread: this returns.
    registration.reset();
}

TEST_F(SlotEventTest, AModuleThatCannotWaitLeavesTheOtherSources) {
    script("");
    auto registration = registerUsb();
    ASSERT_TRUE(registration);
    ASSERT_TRUE(plat::writeFileAtomic(root_.file("usb/alice"), "t"));
    ASSERT_TRUE(zelktest::spinUntil([&] { return received_.size() >= 3; }, 20000));
    EXPECT_EQ(received_.front(), plat::kDbtDeviceArrival);
}

TEST_F(SlotEventTest, AModuleThatAnswersTheLookButCannotWaitIsNotKeptInitialised) {
    // p11-kit's proxy initialises its modules afresh only when nobody holds it; a source that kept it would
    // hide every token plugged in again from the key libraries.
    script("wait=2\n");
    auto registration = registerUsb();
    ASSERT_TRUE(registration);
    void* module = ::dlopen(FAKE_PKCS11, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(module, "C_GetFunctionList"));
    CK_FUNCTION_LIST* f = nullptr;
    ASSERT_TRUE(getList && getList(&f) == CKR_OK && f);
    EXPECT_TRUE(zelktest::spinUntil([&] { return f->C_Initialize(nullptr) == CKR_OK; }, 20000));
    EXPECT_EQ(CKR_OK, f->C_Finalize(nullptr));
    registration.reset();
    ::dlclose(module);
}

}  // namespace
