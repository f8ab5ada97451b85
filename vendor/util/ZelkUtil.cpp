// The utility library on virtual keys and PKCS#11 tokens: finds the plugged key, reads names from certificates
// and registers key certificates in the user's "MY" store. Callable from any thread: the live key information blocks
// are kept under one lock, and the key images and stores carry their own file locks.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>

#include "keyimage/CallGate.h"
#include "keyimage/CertFacts.h"
#include "keyimage/Codes.h"
#include "keyimage/KeyImage.h"
#include "keyimage/UsbPorts.h"
#include "plat/cert.h"
#include "plat/text.h"
#include "token/Pkcs11Module.h"
#include "token/TokenKeys.h"
#include "zelk_util.h"

static_assert(AU_ERR_NO_DEVICE == vkey::kNoDevice && AU_ERR_PARAMETER == vkey::kBadParameter &&
                  AU_ERR_BAD_CERT == vkey::kBadCert && AU_ERR_DAMAGED == vkey::kDamaged &&
                  AU_ERR_BUFFER_TOO_SMALL == vkey::kBufferTooSmall && AU_ERR_STORE == vkey::kStoreFailure &&
                  AU_ERR_NOT_IN_STORE == vkey::kNotInStore && AU_ERR_DEVICE_REMOVED == vkey::kDeviceRemoved &&
                  AU_ERR_TOKEN == vkey::kTokenFailure,
              "the published codes are the libraries' codes");
static_assert(sizeof(AU_DEVICE_INFO) == 4 + AU_DEVICE_ID_SIZE + AU_DEVICE_NAME_SIZE, "the block has no padding");

namespace {

using vkey::CallKind;
using vkey::gateCall;
using vkey::PluggedKey;

constexpr int kFirstKind = 1;
constexpr int kLastKind = 6;
constexpr size_t kMaxWideText = 4096;
constexpr uint32_t kAtKeyExchange = 1;
constexpr uint32_t kAtSignature = 2;
constexpr uint32_t kProvRsaFull = 1;
constexpr const char* kMyStore = "MY";
constexpr size_t kMaxKeyText = AU_DEVICE_ID_SIZE - 1;

void copyText(char* field, size_t size, const std::string& text) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// A key of either kind: a plugged virtual key, or a token.
struct KeyRef {
    bool isToken = false;
    PluggedKey key;
    vtoken::TokenRef token;
};

struct LiveBlock {
    AU_DEVICE_INFO* block;
    KeyRef key;
};

std::mutex g_mutex;
std::vector<LiveBlock> g_blocks;  // in order of acquisition

// The key a call is about: the one of the latest block still held, else the first plugged virtual key.
std::optional<KeyRef> currentKey() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_blocks.empty()) return g_blocks.back().key;
    }
    auto keys = vkey::pluggedKeys();
    if (keys.empty()) return std::nullopt;
    return KeyRef{false, keys.front(), {}};
}

// Tokens have no injected faults; a call that needs the key still needs the token present.
int gateKey(const std::optional<KeyRef>& key, const char* call, CallKind kind) {
    if (key && key->isToken) return kind == CallKind::Key ? vtoken::checkPresent(key->token) : vkey::kOk;
    return gateCall(key ? &key->key : nullptr, call, kind);
}

int gateCurrent(const char* call, CallKind kind) {
    return gateKey(currentKey(), call, kind);
}

AU_DEVICE_INFO* newBlock(int deviceType, const std::string& keyId, const std::string& keyName, const KeyRef& key) {
    auto* block = static_cast<AU_DEVICE_INFO*>(std::calloc(1, sizeof(AU_DEVICE_INFO)));
    if (!block) return nullptr;
    block->devType = deviceType;
    copyText(block->keyId, sizeof block->keyId, keyId);
    copyText(block->keyName, sizeof block->keyName, keyName);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_blocks.push_back({block, key});
    return block;
}

// The first token that is a key, with the module initialised afresh so that tokens that came since are seen.
int acquireToken(AU_DEVICE_INFO** device) {
    vtoken::refresh();
    auto tokens = vtoken::presentKeys();
    if (tokens.empty()) return vkey::kNoDevice;
    const vtoken::TokenKey& token = tokens.front();
    KeyRef ref{true, {}, token.ref};
    AU_DEVICE_INFO* block = newBlock(vtoken::configuredDeviceType(), token.ref.serial.substr(0, kMaxKeyText),
                                     plat::utf8ToGbk(token.ref.label), ref);
    if (!block) return vkey::kBadParameter;
    *device = block;
    return vkey::kOk;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// NUL-terminated UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. nullopt past kMaxWideText units.
std::optional<std::string> wideToUtf8(const AU_WCHAR* text) {
    std::string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        if (i >= kMaxWideText) return std::nullopt;
        uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

bool isStoreName(const char* name) {
    size_t n = std::strlen(name);
    if (n == 0 || n > 64) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

int nameOf(ZELK_CERT_CONTEXT cert, bool subject, char* out, int outSize, const char* call) {
    if (!cert || !out || outSize <= 0) return vkey::kBadParameter;
    if (int rc = gateCurrent(call, CallKind::Offline)) return rc;
    X509* x509 = cert->x509();
    if (!x509) return vkey::kBadCert;
    std::string text =
        plat::utf8ToGbk(vkey::nameText(subject ? X509_get_subject_name(x509) : X509_get_issuer_name(x509)));
    if (text.size() + 1 > static_cast<size_t>(outSize)) return vkey::kBufferTooSmall;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return vkey::kOk;
}

}  // namespace

extern "C" {

int AU_AcquireDevice(AU_DEVICE_INFO** device) {
    if (!device) return vkey::kBadParameter;
    // Virtual keys first, then tokens.
    auto keys = vkey::pluggedKeys();
    if (keys.empty()) return acquireToken(device);
    const PluggedKey& key = keys.front();
    if (int rc = gateCall(&key, "AU_AcquireDevice", CallKind::Key)) return rc;
    vkey::KeyImage image;
    if (vkey::loadImage(key.name, image) != vkey::LoadResult::Ok) return vkey::kDamaged;
    AU_DEVICE_INFO* block = newBlock(image.deviceType, image.keyId, image.keyName, KeyRef{false, key, {}});
    if (!block) return vkey::kBadParameter;
    *device = block;
    return vkey::kOk;
}

int AU_ReleaseDevice(AU_DEVICE_INFO* device) {
    if (!device) return vkey::kOk;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_blocks.begin(); it != g_blocks.end(); ++it) {
        if (it->block == device) {
            std::free(device);
            g_blocks.erase(it);
            return vkey::kOk;
        }
    }
    // Not a block of ours (or released twice): freeing it would corrupt the caller's memory.
    return vkey::kBadParameter;
}

int AU_GetCertSubject(ZELK_CERT_CONTEXT cert, char* out, int outSize) {
    return nameOf(cert, true, out, outSize, "AU_GetCertSubject");
}

int AU_GetCertIssuer(ZELK_CERT_CONTEXT cert, char* out, int outSize) {
    return nameOf(cert, false, out, outSize, "AU_GetCertIssuer");
}

int AU_RegisterCert(ZELK_CERT_CONTEXT cert, int kind, const AU_WCHAR* friendlyName, const AU_WCHAR* providerName) {
    if (!cert || kind < kFirstKind || kind > kLastKind || !providerName) return vkey::kBadParameter;
    auto provider = wideToUtf8(providerName);
    std::optional<std::string> friendly;
    if (friendlyName) {
        friendly = wideToUtf8(friendlyName);
        if (!friendly) return vkey::kBadParameter;
    }
    if (!provider) return vkey::kBadParameter;
    auto key = currentKey();
    if (int rc = gateKey(key, "AU_RegisterCert", CallKind::Key)) return rc;

    // Signing kinds are even: a virtual key keeps their key in the first container, the encryption key in the
    // second; a token's container is named after the CKA_ID of the certificate and its key.
    bool signing = kind % 2 == 0;
    plat::KeyProvInfo info;
    if (key->isToken) {
        if (int rc = vtoken::containerOf(key->token, cert->der(), info.container)) return rc;
    } else {
        vkey::KeyImage image;
        if (vkey::loadImage(key->key.name, image) != vkey::LoadResult::Ok || image.containers.empty()) {
            return vkey::kDamaged;
        }
        info.container = signing || image.containers.size() < 2 ? image.containers[0] : image.containers[1];
    }
    info.providerName = *provider;
    info.provType = kProvRsaFull;
    info.keySpec = signing ? kAtSignature : kAtKeyExchange;

    plat::CertContextPtr context;
    if (plat::CertContext::create(cert->der(), context) != plat::kOk) return vkey::kBadCert;
    plat::CertStore store;
    if (plat::CertStore::open(plat::StoreLocation::CurrentUser, kMyStore, false, store) != plat::kOk) {
        return vkey::kStoreFailure;
    }
    if (store.add(context, plat::AddDisposition::ReplaceExisting, &info, friendly ? &*friendly : nullptr) !=
        plat::kOk) {
        return vkey::kStoreFailure;
    }
    return vkey::kOk;
}

int AU_UnRegisterCert(ZELK_CERT_CONTEXT cert, const char* storeName) {
    if (!cert || !storeName || !isStoreName(storeName)) return vkey::kBadParameter;
    if (int rc = gateCurrent("AU_UnRegisterCert", CallKind::Offline)) return rc;
    plat::CertStore store;
    plat::ErrorCode opened = plat::CertStore::open(plat::StoreLocation::CurrentUser, storeName, true, store);
    if (opened == plat::kErrFileNotFound) return vkey::kNotInStore;
    if (opened != plat::kOk) return vkey::kStoreFailure;
    plat::ErrorCode removed = store.remove(*cert);
    if (removed == plat::kCryptENotFound) return vkey::kNotInStore;
    return removed == plat::kOk ? vkey::kOk : vkey::kStoreFailure;
}

}  // extern "C"
