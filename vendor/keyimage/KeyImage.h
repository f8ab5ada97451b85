#pragma once
// A virtual key: <root>/keys/<NAME>/ holds key.json (device type, key identifier, key name, containers, PIN
// and tries, injected faults), the labels as labels/<label name>.<type>.der and the user data files as
// usrdata/<TYPE in 4 hex digits>.bin. Several processes read and change an image: every write is atomic and
// every read-modify-write holds the image's lock (ImageLock).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/fileutil.h"

namespace vkey {

constexpr int kUserDataFileMediumId = 0xFFEA;
constexpr int kUserDataFileSize = 1024;
constexpr int kDeviceTypeNoMediumId = 15;
constexpr const char* kMediumIdNone = "NO_SN";
constexpr size_t kMaxLabelNameLength = 31;  // the client copies label names into a 32-byte field
constexpr size_t kMaxKeyTextLength = 255;   // key identifier and key name fields are 256 bytes

// A failure injected into the libraries for one named call (for example "ZELK_ReadLabel").
struct CallFault {
    int code = 0;     // answered instead of doing the call; 0 only delays
    int delayMs = 0;  // waited before answering
    int times = -1;   // the number of calls it still applies to; -1 for every call
};

struct KeyImage {
    std::string name;  // folder name under keys/
    int deviceType = 1;
    std::string keyId;
    std::string keyName;
    std::vector<std::string> containers;  // signing container first, then the encryption container
    std::string pin;
    int triesLeft = 10;
    int maxTries = 10;
    std::map<std::string, CallFault> faults;
    int pullAfterCalls = 0;  // > 0: the key is pulled out after that many more key calls
};

enum class LoadResult { Ok, Missing, Damaged };

// Image names are file names: 1 to 64 characters of A-Z a-z 0-9 . _ -, not starting with a dot.
bool isValidImageName(std::string_view name);
// Label names: 1 to 31 characters of A-Z a-z 0-9 _.
bool isValidLabelName(std::string_view name);

// The system root as the environment names it now (tests switch roots within one process).
std::string currentRoot();
std::string imageDir(std::string_view name);

LoadResult loadImage(std::string_view name, KeyImage& out);
// Writes key.json; hold the ImageLock when the image was read first.
bool saveImage(const KeyImage& image);
bool imageExists(std::string_view name);

// Serialises read-modify-write of one image across threads and processes.
class ImageLock {
public:
    explicit ImageLock(std::string_view name);

private:
    plat::FileLock lock_;
};

std::optional<std::string> readLabel(std::string_view image, std::string_view label, int type);
bool writeLabel(std::string_view image, std::string_view label, int type, std::string_view bytes);
bool removeLabel(std::string_view image, std::string_view label, int type);

std::optional<std::string> readUserData(std::string_view image, int fileType);
bool writeUserData(std::string_view image, int fileType, std::string_view bytes);

// key.json text of an image, and back (Damaged for text that is not a key description).
std::string imageToJson(const KeyImage& image);
LoadResult imageFromJson(std::string_view json, KeyImage& out);

}  // namespace vkey
