/*
 * Wraps the ZELK device library in C++: each call turns a nonzero return code into an XException
 * carrying the module and code, and copies results out of fixed-size work areas. DeviceScope sets
 * the device type and initializes the library on construction and finalizes it on destruction, so
 * calls made during its lifetime find the library ready. Labels are known by number and translated
 * to a name and type through kLabels before ZELK_ReadLabel.
 */
#include "bean/zelk_api_cpp.h"

#include <cstring>
#include <exception>
#include <vector>

#include "tessel/TraceLog.h"
#include "tessel/XException.h"
#include "zelk_api.h"

namespace {

constexpr int kNoType = -1;

struct LabelRow {
    int number;
    const char* name;
    int type;  // kNoType: the caller's preset stays
};

// Numbers sharing a name differ only in type: 1, 10 and 11 all read LAB_USERCERT_ENC, with types
// 8, 5 and 48.
constexpr LabelRow kLabels[] = {
    {1, "LAB_USERCERT_ENC", 8},
    {2, "LAB_USERCERT_ENC_SN", kNoType},
    {3, "LAB_USERCERT_SIG", 7},
    {4, "LAB_USERCERT_SIG_SN", kNoType},
    {5, "CA_CERT", 9},
    {6, "LAB_DISAID", kNoType},
    {7, "LAB_OPERATORID", 3},
    {10, "LAB_USERCERT_ENC", 5},
    {11, "LAB_USERCERT_ENC", 48},
    {12, "LAB_USERCERT_SIG", 47},
};

const unsigned char* bytesOf(const tessel::ByteBuffer& der) {
    // An empty buffer is passed as a null pointer with length 0.
    return der.length() ? der.data() : nullptr;
}

}  // namespace

// Records how many exceptions are in flight at construction, so the destructor can tell whether it
// runs during unwinding.
DeviceScope::DeviceScope(int devType) : uncaughtAtEntry_(std::uncaught_exceptions()) {
    int rc = ZELK_SetDeviceType(devType);
    if (rc != 0) XTHROW(tessel::module::kZelkApi, rc, "ZELK_SetDeviceType,devType:%d ", devType);
    rc = ZELK_Initialize();
    if (rc != 0) XTHROW(tessel::module::kZelkApi, rc, "ZELK_Initialize");
}

// noexcept(false) lets a failed finalize throw when no new exception is already on its way out.
DeviceScope::~DeviceScope() noexcept(false) {
    int rc = ZELK_Finalize();
    if (rc == 0) return;
    if (std::uncaught_exceptions() > uncaughtAtEntry_) {
        // Throwing now would end the process and the exception on its way out says more about what went
        // wrong; the failed close is only written down.
        XException dropped("", tessel::kLogStandard, __FILE__, __LINE__, tessel::kSevError, tessel::module::kZelkApi,
                           rc, "ZELK_Finalize");
        tessel::traceLogWriteRaw("%s", dropped.message().c_str());
        return;
    }
    XTHROW(tessel::module::kZelkApi, rc, "ZELK_Finalize");
}

void GetLableInfo(int number, char (&name)[bean::kLabelNameField], int& type) {
    for (const auto& row : kLabels) {
        if (row.number != number) continue;
        // Copies at most the field size less one and always terminates the result, so a longer
        // name is cut short.
        std::strncpy(name, row.name, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        if (row.type != kNoType) type = row.type;
        return;
    }
    // An unknown number throws with name and type untouched.
    XTHROW("GetLableInfo", number, "Lable not exist");
}

namespace zelk_api_cpp {

void readLabel(int labelNumber, tessel::ByteBuffer& target) {
    char name[bean::kLabelNameField] = {};
    // This preset stays when the matching row has kNoType.
    int type = bean::kLabelTypePreset;
    GetLableInfo(labelNumber, name, type);
    std::vector<unsigned char> area(bean::kLabelArea);
    // The area's size goes in, so the library can never write past it; a longer label comes back as a
    // length only, which is refused below.
    int length = bean::kLabelArea;
    int rc = ZELK_ReadLabel(name, static_cast<int>(std::strlen(name)), type, area.data(), &length);
    if (rc != 0) XTHROW(tessel::module::kZelkApi, rc, "ZELK_ReadLabel lbName: %s", name);
    if (length > bean::kLabelArea) {
        XTHROW(tessel::module::kSys, 0, "Buffer overflow, buffer size: %u, write length:%u",
               static_cast<unsigned>(bean::kLabelArea), static_cast<unsigned>(length));
    }
    // A zero length leaves target as it was.
    if (length > 0) target.assign(area.data(), static_cast<size_t>(length));
}

void readUserDataFile(int fileType, tessel::ByteBuffer& target) {
    unsigned char* area = target.requireArea();
    int rc = ZELK_ReadUsrDataFile(fileType, bean::kUserDataRead, bean::kUserDataOffset,
                                  static_cast<int>(target.capacity()), area);
    if (rc != 0) XTHROW(tessel::module::kZelkApi, rc, "ZELK_ReadUsrDataFile filetype:0x%02x", fileType);
    // After a successful read, target's length is set to its whole capacity.
    target.setLength(target.capacity());
}

std::string certificateInfo(const tessel::ByteBuffer& der, int item) {
    std::vector<char> area(bean::kCertInfoArea);
    int length = bean::kCertInfoArea;
    int rc = ZELK_GetCertificateInfo(bytesOf(der), static_cast<int>(der.length()), item, area.data(), &length);
    // Any failure, including a length outside the area, gives an empty string rather than
    // throwing.
    if (rc != 0 || length <= 0 || length > bean::kCertInfoArea) return {};
    size_t n = static_cast<size_t>(length);
    const void* nul = std::memchr(area.data(), '\0', n);
    // The text stops at the first NUL within the reported length.
    if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - area.data());
    return std::string(area.data(), n);
}

// Returns the library's code without throwing. On success, value is set or cleared; on failure, it
// is left untouched.
int infoByOidQuiet(const tessel::ByteBuffer& der, const std::string& oid, std::string& value) {
    unsigned char area[bean::kOidValueArea];
    int length = bean::kOidValueArea;
    int rc = ZELK_GetInfoByOID(bytesOf(der), static_cast<int>(der.length()), bean::kOidValueContent, oid.c_str(),
                               static_cast<int>(oid.size()), bean::kOidReserved, area, &length);
    if (rc != 0) return rc;
    // A length outside 1..kOidValueArea counts as no value.
    if (length > bean::kOidValueArea || length <= 0) {
        value.clear();
    } else {
        value.assign(reinterpret_cast<const char*>(area), static_cast<size_t>(length));
    }
    return rc;
}

std::string infoByOid(const tessel::ByteBuffer& der, const std::string& oid) {
    std::string value;
    int rc = infoByOidQuiet(der, oid, value);
    if (rc != 0) XTHROW(tessel::module::kZelkApi, rc, "ZELK_GetInfoByOID Error!");
    return value;
}

void changePin(int pinType, const std::string& oldPin, const std::string& newPin) {
    int rc = ZELK_ChangePin(pinType, oldPin.data(), static_cast<int>(oldPin.size()), newPin.data(),
                            static_cast<int>(newPin.size()));
    if (rc != 0) XTHROW(tessel::module::kZelkApi, rc, "ZELK_ChangePin loginType: %d", pinType);
}

}  // namespace zelk_api_cpp
