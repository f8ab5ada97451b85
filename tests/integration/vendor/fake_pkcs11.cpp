// A PKCS#11 module with one token whose answers a test scripts: it stands at the boundary where a real token
// would say what SoftHSM2 never says (one try left, locked, pulled out during a call, a failing module).
//
// <$ZELK_SYSROOT>/fake-p11.txt holds "name=decimal" lines, read at every call:
//   initialize, slotlist, login, setpin   the result of that call (0 by default)
//   flags                                 token flags besides CKF_TOKEN_INITIALIZED
//   wait                                  1: the module waits for slot events (not supported otherwise);
//                                         2: it answers a look without blocking, not a blocking wait (as
//                                         p11-kit's proxy does)
// <$ZELK_SYSROOT>/fake-p11.der is the token's certificate; it comes with a private key of the same CKA_ID.
// <$ZELK_SYSROOT>/fake-p11.events, a FIFO the test makes, carries slot events to a waiting C_WaitForSlotEvent: 'a'
// the token arrived, 'r' it was removed. C_Finalize writes 'x' to it, which ends the wait.
#include <fcntl.h>
#include <p11-kit/pkcs11.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

constexpr CK_SLOT_ID kSlot = 7;
constexpr CK_OBJECT_HANDLE kCert = 1;
constexpr CK_OBJECT_HANDLE kKey = 2;
constexpr unsigned char kId[] = {0x4A, 0x01};

std::string rootFile(const char* name) {
    const char* root = std::getenv("ZELK_SYSROOT");
    return std::string(root ? root : ".") + "/" + name;
}

unsigned long scripted(const std::string& name) {
    std::ifstream in(rootFile("fake-p11.txt"));
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos && line.substr(0, eq) == name) return std::stoul(line.substr(eq + 1));
    }
    return 0;
}

std::string certificate() {
    std::ifstream in(rootFile("fake-p11.der"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool g_initialized = false;
CK_OBJECT_CLASS g_findClass = 0;
bool g_found = false;

void pad(CK_UTF8CHAR* field, size_t size, const char* text) {
    std::memset(field, ' ', size);
    std::memcpy(field, text, std::min(size, std::strlen(text)));
}

CK_RV Initialize(CK_VOID_PTR) {
    if (g_initialized) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    const CK_RV rv = scripted("initialize");
    g_initialized = rv == CKR_OK;
    return rv;
}

bool g_present = true;

CK_RV Finalize(CK_VOID_PTR) {
    if (!g_initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    g_initialized = false;
    // Wakes a thread waiting for slot events (nobody reads: nobody waits, and the open fails).
    int fd = ::open(rootFile("fake-p11.events").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
        ssize_t n = ::write(fd, "x", 1);
        (void)n;
        ::close(fd);
    }
    return CKR_OK;
}

CK_RV WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR) {
    const unsigned long wait = scripted("wait");
    if (!wait) return CKR_FUNCTION_NOT_SUPPORTED;
    if (flags & CKF_DONT_BLOCK) return CKR_NO_EVENT;
    if (wait == 2) return CKR_FUNCTION_NOT_SUPPORTED;
    int fd = ::open(rootFile("fake-p11.events").c_str(), O_RDONLY);
    if (fd < 0) return CKR_GENERAL_ERROR;
    char event = 0;
    ssize_t n = ::read(fd, &event, 1);
    ::close(fd);
    if (n != 1 || event == 'x') return CKR_CRYPTOKI_NOT_INITIALIZED;
    g_present = event == 'a';
    *slot = kSlot;
    return CKR_OK;
}

CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    if (slot != kSlot) return CKR_SLOT_ID_INVALID;
    std::memset(info, 0, sizeof *info);
    info->flags = CKF_REMOVABLE_DEVICE | (g_present ? CKF_TOKEN_PRESENT : 0);
    return CKR_OK;
}

CK_RV GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    if (!g_initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (CK_RV rv = scripted("slotlist")) return rv;
    if (list) {
        if (*count < 1) return CKR_BUFFER_TOO_SMALL;
        list[0] = kSlot;
    }
    *count = 1;
    return CKR_OK;
}

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    if (slot != kSlot) return CKR_SLOT_ID_INVALID;
    std::memset(info, 0, sizeof *info);
    pad(info->label, sizeof info->label, "fake");
    pad(info->serialNumber, sizeof info->serialNumber, "FAKE0001");
    info->flags = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | scripted("flags");
    return CKR_OK;
}

CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session) {
    if (slot != kSlot) return CKR_SLOT_ID_INVALID;
    *session = 1;
    return CKR_OK;
}

CK_RV CloseSession(CK_SESSION_HANDLE) {
    return CKR_OK;
}

CK_RV FindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR tmpl, CK_ULONG count) {
    g_findClass = CKO_DATA;
    for (CK_ULONG i = 0; i < count; ++i) {
        if (tmpl[i].type == CKA_CLASS) std::memcpy(&g_findClass, tmpl[i].pValue, sizeof g_findClass);
    }
    g_found = false;
    return CKR_OK;
}

CK_RV FindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max, CK_ULONG_PTR count) {
    *count = 0;
    if (g_found || max < 1) return CKR_OK;
    g_found = true;
    if (g_findClass == CKO_CERTIFICATE) objects[(*count)++] = kCert;
    if (g_findClass == CKO_PRIVATE_KEY) objects[(*count)++] = kKey;
    return CKR_OK;
}

CK_RV FindObjectsFinal(CK_SESSION_HANDLE) {
    return CKR_OK;
}

CK_RV GetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attrs, CK_ULONG count) {
    const std::string der = certificate();
    for (CK_ULONG i = 0; i < count; ++i) {
        std::string value;
        if (attrs[i].type == CKA_ID) {
            value.assign(reinterpret_cast<const char*>(kId), sizeof kId);
        } else if (attrs[i].type == CKA_VALUE && object == kCert) {
            value = der;
        } else {
            attrs[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            return CKR_ATTRIBUTE_TYPE_INVALID;
        }
        if (attrs[i].pValue) {
            if (attrs[i].ulValueLen < value.size()) return CKR_BUFFER_TOO_SMALL;
            std::memcpy(attrs[i].pValue, value.data(), value.size());
        }
        attrs[i].ulValueLen = value.size();
    }
    return CKR_OK;
}

CK_RV Login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR_PTR, CK_ULONG) {
    return scripted("login");
}
CK_RV Logout(CK_SESSION_HANDLE) {
    return CKR_OK;
}
CK_RV SetPIN(CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR, CK_ULONG) {
    return scripted("setpin");
}

CK_FUNCTION_LIST makeList() {
    CK_FUNCTION_LIST list{};
    list.version = {2, 40};
    list.C_Initialize = Initialize;
    list.C_Finalize = Finalize;
    list.C_GetSlotList = GetSlotList;
    list.C_GetTokenInfo = GetTokenInfo;
    list.C_GetSlotInfo = GetSlotInfo;
    list.C_WaitForSlotEvent = WaitForSlotEvent;
    list.C_OpenSession = OpenSession;
    list.C_CloseSession = CloseSession;
    list.C_FindObjectsInit = FindObjectsInit;
    list.C_FindObjects = FindObjects;
    list.C_FindObjectsFinal = FindObjectsFinal;
    list.C_GetAttributeValue = GetAttributeValue;
    list.C_Login = Login;
    list.C_Logout = Logout;
    list.C_SetPIN = SetPIN;
    return list;
}

CK_FUNCTION_LIST g_list = makeList();

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    *list = &g_list;
    return CKR_OK;
}
