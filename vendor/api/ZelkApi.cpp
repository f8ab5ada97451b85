// The key device library on virtual keys and on PKCS#11 tokens. Each thread has its own open state (device
// type and open key), so the loading thread and a PIN change on the GUI thread never see each other's state;
// the key image itself is shared through the image's lock, a token through its module.
#include <openssl/crypto.h>

#include <cstring>
#include <optional>
#include <string>

#include "keyimage/CallGate.h"
#include "keyimage/CertFacts.h"
#include "keyimage/Codes.h"
#include "keyimage/KeyFactory.h"
#include "keyimage/KeyImage.h"
#include "keyimage/UsbPorts.h"
#include "token/Pkcs11Module.h"
#include "token/TokenKeys.h"
#include "zelk_api.h"

static_assert(ZELK_ERR_PIN_LOCKED == vkey::kPinLocked && ZELK_ERR_NOT_OPEN == vkey::kNotOpen &&
                  ZELK_ERR_PARAMETER == vkey::kBadParameter && ZELK_ERR_LABEL_NOT_FOUND == vkey::kLabelNotFound &&
                  ZELK_ERR_FILE_NOT_FOUND == vkey::kFileNotFound && ZELK_ERR_BAD_CERT == vkey::kBadCert &&
                  ZELK_ERR_BAD_ITEM == vkey::kBadItem && ZELK_ERR_NO_EXTENSION == vkey::kNoExtension &&
                  ZELK_ERR_DAMAGED == vkey::kDamaged && ZELK_ERR_OUT_OF_RANGE == vkey::kOutOfRange &&
                  ZELK_ERR_DEVICE_REMOVED == vkey::kDeviceRemoved && ZELK_ERR_PIN_RULE == vkey::kPinRule &&
                  ZELK_ERR_TOKEN == vkey::kTokenFailure && ZELK_ERR_PIN_INCORRECT == vkey::kPinWrongNoCount,
              "the published codes are the libraries' codes");

namespace {

using vkey::CallKind;
using vkey::gateCall;
using vkey::PluggedKey;

constexpr size_t kMinPinLength = 6;
constexpr size_t kMaxPinLength = 16;
constexpr int kMaxOidLength = 128;
constexpr int kMaxFileType = 0xFFFF;

// Open state of one thread: typeSet and deviceType come from ZELK_SetDeviceType; open, isToken and
// either key or token come from ZELK_Initialize, and the unused one of key and token is left
// empty.
struct Session {
    bool typeSet = false;
    int deviceType = 0;
    bool open = false;
    bool isToken = false;  // the open key is a token, not a virtual key
    PluggedKey key;
    vtoken::TokenRef token;
};

thread_local Session t_session;

// The key whose injected faults a call answers: the open key, else the first plugged one. Tokens have no
// injected faults.
std::optional<PluggedKey> faultKey() {
    // An open token suppresses injected faults; with nothing open, the first plugged virtual key
    // answers them, so offline calls can be faulted before ZELK_Initialize.
    if (t_session.open && t_session.isToken) return std::nullopt;
    if (t_session.open) return t_session.key;
    auto keys = vkey::pluggedKeys();
    if (keys.empty()) return std::nullopt;
    return keys.front();
}

int gateOffline(const char* call) {
    auto key = faultKey();
    return gateCall(key ? &*key : nullptr, call, CallKind::Offline);
}

int gateOpenKey(const char* call) {
    // A token is only checked for presence; a virtual key goes through the gate as a Key call,
    // which may count towards an injected pull-out.
    if (!t_session.open) return vkey::kNotOpen;
    if (t_session.isToken) return vtoken::checkPresent(t_session.token);
    return gateCall(&t_session.key, call, CallKind::Key);
}

// The user data file of a token: the medium identifier file holds its serial, padded with NULs.
std::optional<std::string> tokenUserData(int fileType) {
    if (fileType != vkey::kUserDataFileMediumId) return std::nullopt;
    // Only the medium identifier file exists on a token. The serial is cut to kUserDataFileSize -
    // 1 bytes, so the padded content always ends with at least one NUL.
    std::string content = t_session.token.serial.substr(0, vkey::kUserDataFileSize - 1);
    content.resize(vkey::kUserDataFileSize, '\0');
    return content;
}

// A token's labels: its signing and its encryption certificate under the names and types of the main pair.
std::optional<std::string> tokenLabel(const std::string& name, int type, int& rc) {
    vtoken::Usage usage;
    // Name and type must both match: the signing name with the encryption type is not found.
    if (name == vkey::kLabelSign && type == vkey::kLabelTypeSign) {
        usage = vtoken::Usage::Signing;
    } else if (name == vkey::kLabelEnc && type == vkey::kLabelTypeEnc) {
        usage = vtoken::Usage::Encryption;
    } else {
        rc = vkey::kLabelNotFound;
        return std::nullopt;
    }
    std::string der;
    rc = vtoken::readCertificate(t_session.token, usage, der);
    if (rc != vkey::kOk) return std::nullopt;
    return der;
}

// Copies `content` into the caller's area when it fits; reports its length either way.
void deliver(const std::string& content, unsigned char* out, int* outLen, bool terminate) {
    int room = *outLen;
    // A null area, or one too small, gets nothing written. With room 10, a 10-byte content is
    // copied without a NUL; with room 9 nothing is copied and *outLen becomes 10.
    if (out && room >= 0 && content.size() <= static_cast<size_t>(room)) {
        std::memcpy(out, content.data(), content.size());
        // The NUL is written only when a byte is to spare, and it is never counted in the reported
        // length.
        if (terminate && content.size() < static_cast<size_t>(room)) out[content.size()] = '\0';
    }
    *outLen = static_cast<int>(content.size());
}

bool isPinChar(char c) {
    // ASCII letters and digits only; any other byte, spaces included, breaks the rule.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool followsPinRule(const std::string& pin) {
    if (pin.size() < kMinPinLength || pin.size() > kMaxPinLength) return false;
    for (char c : pin) {
        if (!isPinChar(c)) return false;
    }
    return true;
}

// PIN copies are wiped when they go out of scope.
struct Secret {
    std::string text;
    // Takes exactly n bytes, embedded NULs included; OPENSSL_cleanse is used because a plain
    // overwrite before freeing may be optimised away.
    Secret(const char* p, int n) : text(p, static_cast<size_t>(n)) {}
    ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
};

int changePin(const std::string& oldPin, const std::string& newPin) {
    // The image lock is held across load, change and save, so two PIN changes on the same key
    // cannot lose a decrement.
    vkey::ImageLock lock(t_session.key.name);
    vkey::KeyImage image;
    if (vkey::loadImage(t_session.key.name, image) != vkey::LoadResult::Ok) return vkey::kDamaged;
    // Checked in this order: a locked key answers kPinLocked whatever the PINs, and a new PIN that
    // breaks the rule is refused before the old one is compared, so it costs no try.
    if (image.triesLeft <= 0) return vkey::kPinLocked;
    if (!followsPinRule(newPin)) return vkey::kPinRule;
    int result = vkey::kOk;
    if (oldPin != image.pin) {
        --image.triesLeft;
        // A positive result is the number of tries left: from 3, a wrong PIN answers 2; from 1 it
        // reaches 0 and answers kPinLocked.
        result = image.triesLeft > 0 ? image.triesLeft : vkey::kPinLocked;
    } else {
        image.pin = newPin;
        image.triesLeft = image.maxTries;
    }
    bool saved = vkey::saveImage(image);
    OPENSSL_cleanse(image.pin.data(), image.pin.size());
    // A failed save answers kDamaged even when the old PIN was right; the image's copy of the PIN
    // is wiped before that.
    return saved ? result : vkey::kDamaged;
}

}  // namespace

extern "C" {

int ZELK_SetDeviceType(int devType) {
    // A fault injected for this call leaves the earlier device type in place.
    if (int rc = gateOffline("ZELK_SetDeviceType")) return rc;
    t_session.typeSet = true;
    t_session.deviceType = devType;
    return vkey::kOk;
}

int ZELK_Initialize(void) {
    if (!t_session.typeSet) return vkey::kBadParameter;
    std::optional<PluggedKey> found;
    bool damaged = false;
    // The first plugged virtual key whose image loads and has the set device type is chosen; a
    // damaged image is remembered only to choose the failure code.
    for (const auto& key : vkey::pluggedKeys()) {
        vkey::KeyImage image;
        auto loaded = vkey::loadImage(key.name, image);
        if (loaded == vkey::LoadResult::Damaged) damaged = true;
        if (loaded == vkey::LoadResult::Ok && image.deviceType == t_session.deviceType) {
            found = key;
            break;
        }
    }
    if (!found) {
        // Virtual keys first, then the tokens in slot order.
        if (vtoken::configuredDeviceType() == t_session.deviceType) {
            auto tokens = vtoken::presentKeys();
            if (!tokens.empty()) {
                t_session.open = true;
                t_session.isToken = true;
                t_session.key = PluggedKey{};
                t_session.token = tokens.front().ref;
                return vkey::kOk;
            }
        }
        return damaged ? vkey::kDamaged : vkey::kDeviceRemoved;
    }
    // A fault here leaves the thread's earlier open state unchanged.
    if (int rc = gateCall(&*found, "ZELK_Initialize", CallKind::Key)) return rc;
    t_session.open = true;
    t_session.isToken = false;
    t_session.key = *found;
    return vkey::kOk;
}

int ZELK_Finalize(void) {
    int rc = gateOffline("ZELK_Finalize");
    // When nothing is open, an injected fault code takes precedence over kNotOpen.
    if (!t_session.open) return rc ? rc : vkey::kNotOpen;
    // Closed whatever the answer: the caller does not try again.
    t_session.open = false;
    t_session.isToken = false;
    t_session.key = PluggedKey{};
    t_session.token = vtoken::TokenRef{};
    return rc;
}

int ZELK_ReadLabel(const char* name, int nameLen, int type, unsigned char* out, int* outLen) {
    // A *outLen of 0 is accepted and only asks for the length.
    if (!name || nameLen <= 0 || !outLen || *outLen < 0) return vkey::kBadParameter;
    if (int rc = gateOpenKey("ZELK_ReadLabel")) return rc;
    std::string label(name, static_cast<size_t>(nameLen));
    if (t_session.isToken) {
        int rc = vkey::kOk;
        auto content = tokenLabel(label, type, rc);
        if (!content) return rc;
        deliver(*content, out, outLen, false);
        return vkey::kOk;
    }
    auto content = vkey::readLabel(t_session.key.name, label, type);
    if (!content) return vkey::kLabelNotFound;
    deliver(*content, out, outLen, false);
    return vkey::kOk;
}

int ZELK_ReadUsrDataFile(int fileType, int mode, int offset, int count, unsigned char* out) {
    if (fileType < 0 || fileType > kMaxFileType || mode != ZELK_USRDATA_READ || offset < 0 || count <= 0 || !out) {
        return vkey::kBadParameter;
    }
    if (int rc = gateOpenKey("ZELK_ReadUsrDataFile")) return rc;
    auto content = t_session.isToken ? tokenUserData(fileType) : vkey::readUserData(t_session.key.name, fileType);
    if (!content) return vkey::kFileNotFound;
    // The sum is computed in size_t, so a large offset plus count cannot overflow int; offset 10
    // with count 5 needs a file of at least 15 bytes.
    if (static_cast<size_t>(offset) + static_cast<size_t>(count) > content->size()) return vkey::kOutOfRange;
    std::memcpy(out, content->data() + offset, static_cast<size_t>(count));
    return vkey::kOk;
}

int ZELK_GetCertificateInfo(const unsigned char* der, int derLen, int item, char* out, int* outLen) {
    if (!der || derLen <= 0 || !outLen || *outLen < 0) return vkey::kBadParameter;
    if (int rc = gateOffline("ZELK_GetCertificateInfo")) return rc;
    auto cert = vkey::parseCertificate(std::string_view(reinterpret_cast<const char*>(der), derLen));
    if (!cert) return vkey::kBadCert;
    std::string text;
    switch (item) {
        case ZELK_CERT_ITEM_SERIAL:
            text = vkey::serialHex(cert.get());
            break;
        case ZELK_CERT_ITEM_PUBLIC_KEY:
            text = vkey::publicKeyHex(cert.get());
            break;
        default:
            return vkey::kBadItem;
    }
    // Item text is NUL-terminated when room allows, unlike labels and extension values.
    deliver(text, reinterpret_cast<unsigned char*>(out), outLen, true);
    return vkey::kOk;
}

int ZELK_GetInfoByOID(const unsigned char* der, int derLen, int format, const char* oid, int oidLen, int reserved,
                      unsigned char* out, int* outLen) {
    if (!der || derLen <= 0 || format != ZELK_OID_VALUE_CONTENT || !oid || oidLen <= 0 || oidLen > kMaxOidLength ||
        reserved != 0 || !outLen || *outLen < 0) {
        return vkey::kBadParameter;
    }
    if (int rc = gateOffline("ZELK_GetInfoByOID")) return rc;
    auto cert = vkey::parseCertificate(std::string_view(reinterpret_cast<const char*>(der), derLen));
    if (!cert) return vkey::kBadCert;
    std::string oidText(oid, static_cast<size_t>(oidLen));
    // The OID is cut at its first NUL, so a length that counts the terminator still works.
    if (oidText.find('\0') != std::string::npos) oidText.resize(oidText.find('\0'));
    auto value = vkey::extensionValue(cert.get(), oidText);
    if (!value) return vkey::kNoExtension;
    deliver(*value, out, outLen, false);
    return vkey::kOk;
}

int ZELK_ChangePin(int pinType, const char* oldPin, int oldLen, const char* newPin, int newLen) {
    if (pinType != ZELK_PIN_USER || !oldPin || !newPin || oldLen < 0 || newLen < 0) return vkey::kBadParameter;
    if (int rc = gateOpenKey("ZELK_ChangePin")) return rc;
    Secret oldText(oldPin, oldLen);
    Secret newText(newPin, newLen);
    // Both PIN copies are wiped when the Secrets go out of scope, after either path returns.
    if (t_session.isToken) return vtoken::changePin(t_session.token, oldText.text, newText.text);
    return changePin(oldText.text, newText.text);
}

}  // extern "C"
