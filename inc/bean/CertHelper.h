#pragma once
// Texts about a certificate for the windows and the tray, the certificate dialog, and name lookups.
#include <string>
#include <string_view>

#include "bean/Cert.h"

namespace bean {

// The service hall named in the notice for a certificate that ends soon.
constexpr const char* kServiceHallUrl = "https://www.zelkca.com.cn/CA";
// Below this many days the registered notice asks the user to renew.
constexpr int kRenewSoonDays = 60;
// Title every caller gives the certificate dialog.
constexpr const char* kCertDialogTitle = "证书信息";

// Base64 of the bytes with "\r\n" after every full line of 76 characters; a last, shorter line has none.
std::string derToBase64Lines(std::string_view der);

// The three texts are GBK, the code page the windows expect of them.
// "2020年01月02日 到 2021年01月02日" in local time.
std::string validityPeriodText(const Cert& cert);
// " 证书有效期还有%d天" and the like by status; empty while the status is unknown.
std::string validityStatusText(const Cert& cert);
// The balloon shown once the key's certificates are registered.
std::string registeredNoticeText(const Cert& cert);

// Shows the certificate dialog modally. Closing it is normal; any other failure raises an XException
// (module "win_api", "CryptUIDlgViewContext").
void viewCertificate(const plat::CertContextPtr& context, const std::string& title, void* ownerWindow);

// The value of the first attribute of type key in a name text ("CN=Li,O=Org,C=CN"): 0 and the value, or -1
// and an empty value.
int dnField(const std::string& name, const std::string& key, std::string& value);

}  // namespace bean
