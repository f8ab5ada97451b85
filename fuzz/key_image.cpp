// The files of a virtual key as a hand edit may leave them: key.json, a certificate label and the user data
// file. A description that loads must survive a write and a reload unchanged, and the two key libraries
// reading the plugged key must answer codes, never end the process or write past the caller's areas.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "keyimage/KeyImage.h"
#include "keyimage/UsbPorts.h"
#include "zelk_api.h"
#include "zelk_util.h"

namespace {

constexpr const char* kName = "fuzzkey";

void readThroughLibraries(const vkey::KeyImage& image) {
    AU_DEVICE_INFO* device = nullptr;
    if (AU_AcquireDevice(&device) == AU_OK) {
        FUZZ_CHECK(device && std::memchr(device->keyId, 0, sizeof device->keyId) &&
                   std::memchr(device->keyName, 0, sizeof device->keyName));
        AU_ReleaseDevice(device);
    }
    if (ZELK_SetDeviceType(image.deviceType) != 0 || ZELK_Initialize() != 0) return;
    unsigned char label[8192];
    int labelLen = sizeof label;
    ZELK_ReadLabel("sig", 3, 1, label, &labelLen);
    unsigned char userData[1024];
    ZELK_ReadUsrDataFile(vkey::kUserDataFileMediumId, 0, 0, 32, userData);
    ZELK_ChangePin(1, image.pin.data(), static_cast<int>(image.pin.size()), "123456", 6);
    ZELK_Finalize();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::useTempSysRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::Input in(data, size);
    const std::string labelBytes(in.longPiece());
    const std::string userData(in.piece());
    const std::string json(in.rest());

    vkey::KeyImage image;
    if (vkey::imageFromJson(json, image) != vkey::LoadResult::Ok) return 0;
    vkey::KeyImage again;
    const std::string written = vkey::imageToJson(image);
    FUZZ_CHECK(vkey::imageFromJson(written, again) == vkey::LoadResult::Ok);
    FUZZ_CHECK(vkey::imageToJson(again) == written);

    // The folder name is what makes an image; delays would only slow the run down.
    image.name = kName;
    for (auto& fault : image.faults) fault.second.delayMs = 0;
    FUZZ_CHECK(vkey::saveImage(image));
    vkey::writeLabel(kName, "sig", 1, labelBytes);
    vkey::writeUserData(kName, vkey::kUserDataFileMediumId, userData);
    FUZZ_CHECK(vkey::plugKey(kName));
    readThroughLibraries(image);
    vkey::unplugKey(kName);
    return 0;
}
