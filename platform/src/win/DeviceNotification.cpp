#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "plat/devnotify.h"
#include "win/SlotEventSource.h"
#include "win/UdevUsbSource.h"
#include "win/UsbFolderSource.h"

namespace plat {
namespace {

std::mutex g_factoriesMutex;
std::vector<DeviceChangeSourceFactory>& factories() {
    static std::vector<DeviceChangeSourceFactory> list;
    return list;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

bool windowExists(WindowHandle window) {
    for (const WindowInfo& info : listWindows()) {
        if (info.handle == window) return true;
    }
    return false;
}

// Turns each change its sources report into a burst of messages posted to the window. The bursts go out
// from a thread of their own, one after another, so that a slow window never holds up a source.
class Registration : public DeviceNotification {
public:
    explicit Registration(WindowHandle window) : window_(window) {}

    ~Registration() override {
        // The sources first: afterwards nothing adds to the queue.
        for (auto& source : sources_) source->stop();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (poster_.joinable()) poster_.join();
    }

    // False when no source could start, or the first one (required) could not.
    bool start(std::vector<std::unique_ptr<DeviceChangeSource>> candidates, bool firstRequired = false) {
        for (size_t i = 0; i < candidates.size(); ++i) {
            auto& source = candidates[i];
            if (source && source->start([this](DeviceChange change) { enqueue(change); })) {
                sources_.push_back(std::move(source));
            } else if (i == 0 && firstRequired) {
                for (auto& started : sources_) started->stop();
                sources_.clear();
                return false;
            }
        }
        if (sources_.empty()) return false;
        poster_ = std::thread([this] { post(); });
        return true;
    }

private:
    void enqueue(DeviceChange change) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.push_back(change);
        }
        wake_.notify_all();
    }

    void post() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_) return;
            const DeviceChange change = pending_.front();
            pending_.pop_front();
            const uint64_t wParam = change == DeviceChange::Arrival ? kDbtDeviceArrival : kDbtDeviceRemoveComplete;
            for (int i = 0; i < kDeviceChangeBurstMessages; ++i) {
                if (i > 0) {
                    const auto gap = std::chrono::milliseconds(kDeviceChangeBurstSpacingMs);
                    if (wake_.wait_for(lock, gap, [this] { return stopping_; })) return;
                }
                lock.unlock();
                // A window that is gone simply misses the message, as on Windows.
                postMessage(window_, kWmDeviceChange, wParam, 0);
                lock.lock();
            }
        }
    }

    const WindowHandle window_;
    std::vector<std::unique_ptr<DeviceChangeSource>> sources_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<DeviceChange> pending_;
    bool stopping_ = false;
    std::thread poster_;
};

// A class no source reports on: the registration stands, nothing is ever posted.
class SilentRegistration : public DeviceNotification {};

}  // namespace

bool parseGuid(std::string_view text, Guid& out) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return false;
    Guid guid;
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        guid.bytes[byte++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    out = guid;
    return true;
}

void addDeviceChangeSource(DeviceChangeSourceFactory factory) {
    std::lock_guard<std::mutex> lock(g_factoriesMutex);
    factories().push_back(std::move(factory));
}

std::unique_ptr<DeviceNotification> registerDeviceNotification(WindowHandle window, const Guid& interfaceClass) {
    if (window == 0 || !windowExists(window)) return nullptr;
    Guid usb;
    parseGuid(kUsbDeviceInterfaceClass, usb);
    if (!(interfaceClass == usb)) return std::make_unique<SilentRegistration>();

    std::vector<std::unique_ptr<DeviceChangeSource>> sources;
    sources.push_back(std::make_unique<win::UsbFolderSource>());
    // Real keys: any USB device coming or going, and the key module's own slot events where it has them.
    sources.push_back(std::make_unique<win::UdevUsbSource>());
    sources.push_back(std::make_unique<win::SlotEventSource>());
    {
        std::lock_guard<std::mutex> lock(g_factoriesMutex);
        for (const auto& make : factories()) sources.push_back(make());
    }
    auto registration = std::make_unique<Registration>(window);
    // The plugged keys' folder is the one source that must work; the real-key sources only add to it.
    if (!registration->start(std::move(sources), true)) return nullptr;
    return registration;
}

}  // namespace plat
