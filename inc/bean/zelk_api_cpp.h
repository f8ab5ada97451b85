#pragma once
// Wrapper over the key device library: each call gets a fixed area, and a failure code becomes an
// XException (module "zelk_api") that carries it.
#include <string>

#include "bean/KeyLibraryConstants.h"
#include "tessel/ByteBuffer.h"

// The library's open state for one device type for the length of a call sequence. Use it as a local
// object only: leaving the scope closes the key, and a failing close raises the "ZELK_Finalize" exception,
// except while another exception is already on its way out, which then keeps going unchanged.
class DeviceScope {
public:
    // ZELK_SetDeviceType, then ZELK_Initialize; raises when either fails.
    explicit DeviceScope(int devType);
    ~DeviceScope() noexcept(false);
    DeviceScope(const DeviceScope&) = delete;
    DeviceScope& operator=(const DeviceScope&) = delete;

private:
    int uncaughtAtEntry_;
};

// The name and type stored on the key for one of the client's label numbers. The caller presets type to
// bean::kLabelTypePreset; rows without a type leave it. Raises (module "GetLableInfo", the number as code)
// for a number without a row.
void GetLableInfo(int number, char (&name)[bean::kLabelNameField], int& type);

namespace zelk_api_cpp {

// Reads a label into target (the reported bytes; a report of 0 leaves target unchanged). A report above the
// 8192-byte area raises the buffer-overflow exception (module "sys") and copies nothing.
void readLabel(int labelNumber, tessel::ByteBuffer& target);

// Fills target to its capacity from the start of the user data file; target length = its capacity.
void readUserDataFile(int fileType, tessel::ByteBuffer& target);

// The item's text (the reported bytes up to the first NUL); empty on any failure. Never raises.
std::string certificateInfo(const tessel::ByteBuffer& der, int item);

// The value of the extension with that OID; raises "ZELK_GetInfoByOID Error!" on failure. A value longer
// than 32 bytes yields an empty value.
std::string infoByOid(const tessel::ByteBuffer& der, const std::string& oid);
// Quiet form: the library's result; value is set only on success.
int infoByOidQuiet(const tessel::ByteBuffer& der, const std::string& oid, std::string& value);

// Changes the PIN of that type on the open key.
void changePin(int pinType, const std::string& oldPin, const std::string& newPin);

}  // namespace zelk_api_cpp
