// Device notifications: a window registered for the USB interface class hears of keys plugged into and
// pulled out of the system root as bursts of device-change messages; other sources join the same bursts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "EventLoopWait.h"
#include "TempSysRoot.h"
#include "plat/devnotify.h"
#include "plat/fileutil.h"
#include "plat/sysroot.h"
#include "plat/window.h"

namespace {

constexpr uint32_t kMarker = 4242;

class DeviceNotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::sysRoot();
        window_.setHandler([this](const plat::WinMessage& m) { received_.push_back(m); });
    }

    static plat::Guid usbClass() {
        plat::Guid guid;
        EXPECT_TRUE(plat::parseGuid(plat::kUsbDeviceInterfaceClass, guid));
        return guid;
    }
    // A key entry written the way plugging writes it: a temporary file renamed into place.
    static void plug(const std::string& name) { ASSERT_TRUE(plat::writeFileAtomic(plat::sysPath("usb/" + name), "t")); }
    static void unplug(const std::string& name) { ASSERT_EQ(0, ::unlink(plat::sysPath("usb/" + name).c_str())); }

    // Waits for the marker posted now: everything posted before it has then arrived. The messages before it.
    std::vector<plat::WinMessage> untilMarker() {
        EXPECT_EQ(plat::kOk, plat::postMessage(window_.handle(), kMarker, 0, 0));
        EXPECT_TRUE(
            zelktest::spinUntil([&] { return !received_.empty() && received_.back().message == kMarker; }, 10000));
        std::vector<plat::WinMessage> before(received_.begin(), received_.end() - (received_.empty() ? 0 : 1));
        received_.clear();
        return before;
    }
    // Waits until n messages have come.
    bool receive(size_t n) {
        return zelktest::spinUntil([&] { return received_.size() >= n; }, 10000);
    }
    static std::vector<uint64_t> params(const std::vector<plat::WinMessage>& messages) {
        std::vector<uint64_t> out;
        for (const auto& m : messages) {
            EXPECT_EQ(plat::kWmDeviceChange, m.message);
            out.push_back(m.wParam);
        }
        return out;
    }

    zelktest::TempSysRoot root_;
    plat::WindowEndpoint window_{"QWidget", "数字证书客户端"};
    std::vector<plat::WinMessage> received_;
};

TEST_F(DeviceNotificationTest, EachPlugAndUnplugIsABurstOfItsOwnKind) {
    auto registration = plat::registerDeviceNotification(window_.handle(), usbClass());
    ASSERT_TRUE(registration);
    plug("alice");
    ASSERT_TRUE(receive(3));
    unplug("alice");
    ASSERT_TRUE(receive(6));
    const std::vector<uint64_t> arrival(3, plat::kDbtDeviceArrival);
    const std::vector<uint64_t> removal(3, plat::kDbtDeviceRemoveComplete);
    std::vector<uint64_t> expected = arrival;
    expected.insert(expected.end(), removal.begin(), removal.end());
    // The temporary file of the write is not a device.
    EXPECT_EQ(expected, params(untilMarker()));

    // Gone with the registration.
    registration.reset();
    plug("bob");
    unplug("bob");
    EXPECT_TRUE(untilMarker().empty());
}

TEST_F(DeviceNotificationTest, RegistrationNeedsALiveWindowAndOtherClassesHearNothing) {
    EXPECT_FALSE(plat::registerDeviceNotification(0, usbClass()));
    plat::Guid other;
    ASSERT_TRUE(plat::parseGuid("{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}", other));
    auto registration = plat::registerDeviceNotification(window_.handle(), other);
    ASSERT_TRUE(registration);
    plug("carol");
    EXPECT_TRUE(untilMarker().empty());
}

TEST_F(DeviceNotificationTest, ClassTexts) {
    plat::Guid guid;
    ASSERT_TRUE(plat::parseGuid("a5dcbf10-6530-11d2-901f-00c04fb951ed", guid));
    EXPECT_EQ(0xA5, guid.bytes[0]);
    EXPECT_EQ(0xED, guid.bytes[15]);
    EXPECT_EQ(usbClass(), guid);
    for (const char* bad : {"", "A5DCBF10-6530-11D2-901F-00C04FB951E", "A5DCBF10-6530-11D2-901F+00C04FB951ED",
                            "A5DCBF10-6530-11D2-901F-00C04FB951EG", "{A5DCBF10-6530-11D2-901F-00C04FB951ED",
                            "A5DCBF1006530-11D2-901F-00C04FB951ED0"}) {
        EXPECT_FALSE(plat::parseGuid(bad, guid)) << bad;
    }
}

// Stands for another origin of device changes (real USB hot-plug): the test fires its changes.
class TestSource : public plat::DeviceChangeSource {
public:
    static std::atomic<TestSource*> live;
    bool start(Sink sink) override {
        sink_ = std::move(sink);
        live = this;
        return true;
    }
    void stop() override { live = nullptr; }
    void fire(plat::DeviceChange change) { sink_(change); }

private:
    Sink sink_;
};
std::atomic<TestSource*> TestSource::live{nullptr};

TEST_F(DeviceNotificationTest, AddedSourcesReachTheWindowToo) {
    plat::addDeviceChangeSource([] { return std::make_unique<TestSource>(); });
    auto registration = plat::registerDeviceNotification(window_.handle(), usbClass());
    ASSERT_TRUE(registration);
    ASSERT_TRUE(TestSource::live.load());
    TestSource::live.load()->fire(plat::DeviceChange::Removal);
    ASSERT_TRUE(receive(3));
    EXPECT_EQ(std::vector<uint64_t>(3, plat::kDbtDeviceRemoveComplete), params(untilMarker()));
    registration.reset();
    EXPECT_FALSE(TestSource::live.load());
}

}  // namespace
