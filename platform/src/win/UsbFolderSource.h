#pragma once
// The plugged keys of the system root as a source of device changes: an entry appearing in usb/ is a key
// arriving, an entry going is a key leaving. Entries are written atomically (a temporary file renamed into
// place), so the temporary files are not devices.
#include <atomic>
#include <string>
#include <thread>

#include "plat/devnotify.h"

namespace plat::win {

class UsbFolderSource : public DeviceChangeSource {
public:
    UsbFolderSource();
    ~UsbFolderSource() override;

    bool start(Sink sink) override;
    void stop() override;

    // Whether an entry of this name in usb/ stands for a plugged key.
    static bool isKeyEntry(const std::string& name);

private:
    void watch(Sink sink);

    int inotifyFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace plat::win
