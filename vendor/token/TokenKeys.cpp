/*
 * Finds PKCS#11 tokens that are keys and reads their certificates, PIN changes included. Each
 * public function runs its work through withModule, which holds the module's shared lock, runs the
 * work once more after reinitialising a module that answered CKR_CRYPTOKI_NOT_INITIALIZED, and
 * maps the final CK_RV to a vendor code. Tokens are found again by serial and label through
 * findSlot. keyCertificates opens a read-only session and keeps only the certificates whose CKA_ID
 * matches a private or public key object, and classify marks each one for signing or encryption.
 */
#include "token/TokenKeys.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <optional>

#include "keyimage/Codes.h"
#include "token/Pkcs11Module.h"

namespace vtoken {
namespace {

constexpr CK_ULONG kMaxSlots = 256;
constexpr CK_ULONG kMaxObjects = 64;
// A longer value answers CKR_ATTRIBUTE_VALUE_INVALID, which keyCertificates treats as an
// unreadable object and skips.
constexpr CK_ULONG kMaxAttributeLength = 64 * 1024;

// A module answer that means the token (or its slot) is not there any more.
bool isGone(CK_RV rv) {
    return rv == CKR_DEVICE_REMOVED || rv == CKR_TOKEN_NOT_PRESENT || rv == CKR_SLOT_ID_INVALID ||
           rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_SESSION_CLOSED || rv == CKR_TOKEN_NOT_RECOGNIZED;
}

// Any other answer, including a CKR_CRYPTOKI_NOT_INITIALIZED that remains after the second run,
// becomes kTokenFailure.
int codeOf(CK_RV rv) {
    if (rv == CKR_OK) return vkey::kOk;
    return isGone(rv) ? vkey::kDeviceRemoved : vkey::kTokenFailure;
}

// A fixed-size blank-padded text field of the token information.
std::string fieldText(const CK_UTF8CHAR* field, size_t size) {
    // A 32-byte label "MyKey" followed by 27 blanks gives "MyKey"; trailing NULs go too, and inner
    // blanks stay.
    std::string text(reinterpret_cast<const char*>(field), size);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// Secret copies are wiped when they go out of scope.
struct Secret {
    std::string text;
    explicit Secret(std::string_view t) : text(t) {}
    // Only this copy is wiped; the caller's string_view data is left as it is.
    ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
    CK_UTF8CHAR* data() { return reinterpret_cast<CK_UTF8CHAR*>(text.data()); }
    CK_ULONG size() const { return static_cast<CK_ULONG>(text.size()); }
};

class Session {
public:
    // The function list must stay valid for the session's lifetime; the caller's ModuleCall keeps
    // the module loaded.
    Session(CK_FUNCTION_LIST* f) : f_(f) {}
    ~Session() {
        if (open_) {
            // Closing can only fail for a token that is gone, which leaves nothing to close.
            const CK_RV rv = f_->C_CloseSession(handle_);
            (void)rv;
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    CK_RV open(CK_SLOT_ID slot, bool readWrite) {
        CK_FLAGS flags = CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0);
        const CK_RV rv = f_->C_OpenSession(slot, flags, nullptr, nullptr, &handle_);
        // The destructor closes the session only when it was opened, so a failed open leaves
        // nothing to close.
        open_ = rv == CKR_OK;
        return rv;
    }
    CK_SESSION_HANDLE handle() const { return handle_; }

private:
    CK_FUNCTION_LIST* f_;
    CK_SESSION_HANDLE handle_ = 0;
    bool open_ = false;
};

CK_RV tokenSlots(CK_FUNCTION_LIST* f, std::vector<CK_SLOT_ID>& slots) {
    slots.clear();
    // CK_TRUE limits the list to slots that hold a token. After three answers of
    // CKR_BUFFER_TOO_SMALL the function gives up with that code, which becomes kTokenFailure.
    for (int attempt = 0; attempt < 3; ++attempt) {
        CK_ULONG count = 0;
        CK_RV rv = f->C_GetSlotList(CK_TRUE, nullptr, &count);
        if (rv != CKR_OK) return rv;
        if (count > kMaxSlots) count = kMaxSlots;
        slots.resize(count);
        // With no slots, the second call is skipped.
        if (count == 0) return CKR_OK;
        rv = f->C_GetSlotList(CK_TRUE, slots.data(), &count);
        // A token that arrived between the two calls: ask again.
        if (rv == CKR_BUFFER_TOO_SMALL) continue;
        if (rv != CKR_OK) return rv;
        // The second answer may count fewer slots than the first when a token left in between.
        slots.resize(std::min(count, kMaxSlots));
        return CKR_OK;
    }
    return CKR_BUFFER_TOO_SMALL;
}

// The token in that slot: kOk with its reference, or the failure. Uninitialised tokens (SoftHSM2's free slot, a
// blank card) are no keys and answer CKR_TOKEN_NOT_RECOGNIZED.
CK_RV tokenIn(CK_FUNCTION_LIST* f, CK_SLOT_ID slot, TokenRef& ref, CK_FLAGS* flags = nullptr) {
    CK_TOKEN_INFO info{};
    const CK_RV rv = f->C_GetTokenInfo(slot, &info);
    if (rv != CKR_OK) return rv;
    if (!(info.flags & CKF_TOKEN_INITIALIZED)) return CKR_TOKEN_NOT_RECOGNIZED;
    ref.serial = fieldText(info.serialNumber, sizeof info.serialNumber);
    ref.label = fieldText(info.label, sizeof info.label);
    if (flags) *flags = info.flags;
    return CKR_OK;
}

// A slot whose token cannot be read is passed over rather than ending the search. With two equal
// serial and label pairs, the first slot wins. No match gives CKR_TOKEN_NOT_PRESENT, so the caller
// sees kDeviceRemoved.
CK_RV findSlot(CK_FUNCTION_LIST* f, const TokenRef& wanted, CK_SLOT_ID& slot) {
    std::vector<CK_SLOT_ID> slots;
    if (const CK_RV rv = tokenSlots(f, slots); rv != CKR_OK) return rv;
    for (CK_SLOT_ID s : slots) {
        TokenRef ref;
        if (tokenIn(f, s, ref) == CKR_OK && ref == wanted) {
            slot = s;
            return CKR_OK;
        }
    }
    return CKR_TOKEN_NOT_PRESENT;
}

CK_RV attribute(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                std::string& out) {
    // The first call only asks for the length, and the second fills a buffer of that size.
    CK_ATTRIBUTE attr{type, nullptr, 0};
    CK_RV rv = f->C_GetAttributeValue(s, object, &attr, 1);
    if (rv != CKR_OK) return rv;
    if (attr.ulValueLen == CK_UNAVAILABLE_INFORMATION || attr.ulValueLen > kMaxAttributeLength) {
        return CKR_ATTRIBUTE_VALUE_INVALID;
    }
    out.assign(attr.ulValueLen, '\0');
    attr.pValue = out.data();
    rv = f->C_GetAttributeValue(s, object, &attr, 1);
    if (rv != CKR_OK) return rv;
    // A module may report a shorter length on the second call; the result never grows beyond the
    // buffer.
    out.resize(std::min<CK_ULONG>(attr.ulValueLen, out.size()));
    return CKR_OK;
}

CK_RV findObjects(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_ATTRIBUTE* tmpl, CK_ULONG count,
                  std::vector<CK_OBJECT_HANDLE>& out) {
    out.clear();
    // Only the first kMaxObjects matches are collected. C_FindObjectsFinal runs even after a
    // failed C_FindObjects so that no search stays active on the session, but the C_FindObjects
    // failure is the one returned.
    CK_RV rv = f->C_FindObjectsInit(s, tmpl, count);
    if (rv != CKR_OK) return rv;
    CK_OBJECT_HANDLE found[kMaxObjects];
    CK_ULONG n = 0;
    rv = f->C_FindObjects(s, found, kMaxObjects, &n);
    const CK_RV final = f->C_FindObjectsFinal(s);
    if (rv != CKR_OK) return rv;
    if (final != CKR_OK) return final;
    out.assign(found, found + std::min(n, kMaxObjects));
    return CKR_OK;
}

CK_RV hasKeyObject(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls, std::string& id, bool& has) {
    // The template matches objects of that class whose CKA_ID has exactly these bytes.
    CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_ID, id.data(), static_cast<CK_ULONG>(id.size())}};
    std::vector<CK_OBJECT_HANDLE> objects;
    const CK_RV rv = findObjects(f, s, tmpl, 2, objects);
    // Any failure leaves `has` false.
    has = rv == CKR_OK && !objects.empty();
    return rv;
}

void classify(TokenCert& cert) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(cert.der.data());
    // DER that does not parse leaves both flags false, and the certificate is still kept.
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(cert.der.size()));
    if (!x) return;
    // X509_get_key_usage answers every bit for a certificate without the extension.
    const uint32_t usage = X509_get_key_usage(x);
    X509_free(x);
    cert.signing = usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION);
    // Signing wins: a certificate without the extension has every bit and is marked signing only,
    // while one with just keyEncipherment is encryption only.
    cert.encryption = !cert.signing && (usage & (KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT));
}

// The certificates of the token in that slot that come with their key.
CK_RV keyCertificates(CK_FUNCTION_LIST* f, CK_SLOT_ID slot, std::vector<TokenCert>& certs) {
    certs.clear();
    // The session is read-only and closes on every return through the destructor.
    Session session(f);
    if (const CK_RV rv = session.open(slot, false); rv != CKR_OK) return rv;
    CK_OBJECT_CLASS certClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &certClass, sizeof certClass}, {CKA_CERTIFICATE_TYPE, &x509, sizeof x509}};
    std::vector<CK_OBJECT_HANDLE> objects;
    if (const CK_RV rv = findObjects(f, session.handle(), tmpl, 2, objects); rv != CKR_OK) return rv;
    for (CK_OBJECT_HANDLE object : objects) {
        TokenCert cert;
        CK_RV rv = attribute(f, session.handle(), object, CKA_VALUE, cert.der);
        // A token that is gone ends the whole read so the caller sees the removal; other failures
        // skip just this object.
        if (isGone(rv)) return rv;
        if (rv != CKR_OK || cert.der.empty()) continue;
        rv = attribute(f, session.handle(), object, CKA_ID, cert.id);
        if (isGone(rv)) return rv;
        // Without an identifier nothing ties the certificate to a key.
        if (rv != CKR_OK || cert.id.empty()) continue;
        bool has = false;
        rv = hasKeyObject(f, session.handle(), CKO_PRIVATE_KEY, cert.id, has);
        if (isGone(rv)) return rv;
        if (!has) {
            rv = hasKeyObject(f, session.handle(), CKO_PUBLIC_KEY, cert.id, has);
            if (isGone(rv)) return rv;
        }
        if (!has) continue;
        classify(cert);
        certs.push_back(std::move(cert));
    }
    return CKR_OK;
}

// Runs `op` with the module's functions; a module that someone else finalised meanwhile is initialised again
// and `op` runs once more. No module: kDeviceRemoved (there are no tokens).
int withModule(const std::function<CK_RV(CK_FUNCTION_LIST*)>& op, CK_RV* last = nullptr) {
    // The same ModuleCall covers both runs, so refresh cannot swap the module between them.
    ModuleCall call;
    CK_FUNCTION_LIST* f = call.functions();
    if (!f) return vkey::kDeviceRemoved;
    CK_RV rv = op(f);
    // Because `op` may run twice, each operation clears or resets its outputs at its start.
    if (rv == CKR_CRYPTOKI_NOT_INITIALIZED && call.reinitialize()) rv = op(f);
    if (last) *last = rv;
    return codeOf(rv);
}

std::string hexUpper(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        // For the bytes 0x0A 0xFF the result is "0AFF".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

CK_RV certsOf(CK_FUNCTION_LIST* f, const TokenRef& token, std::vector<TokenCert>& certs) {
    CK_SLOT_ID slot = 0;
    if (const CK_RV rv = findSlot(f, token, slot); rv != CKR_OK) return rv;
    return keyCertificates(f, slot, certs);
}

}  // namespace

std::vector<TokenKey> presentKeys() {
    std::vector<TokenKey> keys;
    // The code withModule returns is dropped, and no module gives an empty list.
    withModule([&](CK_FUNCTION_LIST* f) {
        keys.clear();
        std::vector<CK_SLOT_ID> slots;
        if (const CK_RV rv = tokenSlots(f, slots); rv != CKR_OK) return rv;
        for (CK_SLOT_ID slot : slots) {
            TokenKey key;
            const CK_RV rv = tokenIn(f, slot, key.ref);
            // Only this answer stops the loop, so that withModule can reinitialise; other failures
            // skip the slot.
            if (rv == CKR_CRYPTOKI_NOT_INITIALIZED) return rv;
            if (rv != CKR_OK) continue;
            const CK_RV read = keyCertificates(f, slot, key.certs);
            if (read == CKR_CRYPTOKI_NOT_INITIALIZED) return read;
            // A token that cannot be read (pulled out meanwhile, a locked card) is not a key now.
            if (read == CKR_OK && !key.certs.empty()) keys.push_back(std::move(key));
        }
        return CKR_OK;
    });
    return keys;
}

int checkPresent(const TokenRef& token) {
    // Any failure other than a gone token, such as a failed slot listing, answers kTokenFailure.
    return withModule([&](CK_FUNCTION_LIST* f) {
        CK_SLOT_ID slot = 0;
        return findSlot(f, token, slot);
    });
}

int readCertificate(const TokenRef& token, Usage usage, std::string& der) {
    std::vector<TokenCert> certs;
    const int rc = withModule([&](CK_FUNCTION_LIST* f) { return certsOf(f, token, certs); });
    if (rc != vkey::kOk) return rc;
    for (const auto& cert : certs) {
        // The first certificate of that usage in token order wins. On failure `der` is left
        // untouched.
        if ((usage == Usage::Signing && cert.signing) || (usage == Usage::Encryption && cert.encryption)) {
            der = cert.der;
            return vkey::kOk;
        }
    }
    return vkey::kLabelNotFound;
}

int containerOf(const TokenRef& token, std::string_view der, std::string& container) {
    std::vector<TokenCert> certs;
    const int rc = withModule([&](CK_FUNCTION_LIST* f) { return certsOf(f, token, certs); });
    if (rc != vkey::kOk) return rc;
    for (const auto& cert : certs) {
        // The comparison is byte for byte on the whole DER.
        if (cert.der == der) {
            container = hexUpper(cert.id);
            return vkey::kOk;
        }
    }
    return vkey::kBadParameter;
}

int changePin(const TokenRef& token, std::string_view oldPin, std::string_view newPin) {
    Secret oldText(oldPin);
    Secret newText(newPin);
    // The operation must answer a CK_RV, so the PIN outcome is passed out here. The operation
    // returns CKR_OK for it, rc is kOk, and wrongOld becomes the result.
    int wrongOld = vkey::kOk;  // set when the login refused the old PIN
    const int rc = withModule([&](CK_FUNCTION_LIST* f) {
        wrongOld = vkey::kOk;
        CK_SLOT_ID slot = 0;
        if (const CK_RV rv = findSlot(f, token, slot); rv != CKR_OK) return rv;
        Session session(f);
        // The session is read-write because C_SetPIN needs one.
        if (const CK_RV rv = session.open(slot, true); rv != CKR_OK) return rv;
        CK_RV rv = f->C_Login(session.handle(), CKU_USER, oldText.data(), oldText.size());
        if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_INVALID) {
            // The token tells no count, at best that one try is left or that it is locked now.
            TokenRef ref;
            CK_FLAGS flags = 0;
            const CK_RV info = tokenIn(f, slot, ref, &flags);
            if (info != CKR_OK) return info;
            if (flags & CKF_USER_PIN_LOCKED) {
                wrongOld = vkey::kPinLocked;
            } else if (flags & CKF_USER_PIN_FINAL_TRY) {
                // 1 means one try is left.
                wrongOld = 1;
            } else {
                wrongOld = vkey::kPinWrongNoCount;
            }
            return CKR_OK;
        }
        if (rv == CKR_PIN_LOCKED) {
            wrongOld = vkey::kPinLocked;
            return CKR_OK;
        }
        // An already logged-in user goes on to C_SetPIN with the old PIN.
        if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) return rv;
        rv = f->C_SetPIN(session.handle(), oldText.data(), oldText.size(), newText.data(), newText.size());
        // Logging out fails only for a token that is gone, and closing the session logs out all the same.
        const CK_RV logout = f->C_Logout(session.handle());
        (void)logout;
        if (rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_INVALID) {
            wrongOld = vkey::kPinRule;
            return CKR_OK;
        }
        // Any other refusal by C_SetPIN, CKR_PIN_INCORRECT among them, becomes kTokenFailure
        // through codeOf.
        return rv;
    });
    // A failure of the module call wins over any PIN outcome.
    if (rc != vkey::kOk) return rc;
    return wrongOld;
}

}  // namespace vtoken
