#pragma once
// Names and defaults of the settings file's members.
#include <cstdint>

namespace settings {

constexpr const char* kFileName = "global.json";
constexpr const char* kFolderName = "config";
// The bytes of a file that could not be parsed are kept beside it under this suffix before it is rebuilt.
constexpr const char* kBadCopySuffix = ".bad";

constexpr const char* kClientSection = "ZelkCertManager";
constexpr const char* kRenewSection = "KeyRenew";

constexpr const char* kCertTreeWidth = "certtree_width";
constexpr const char* kAutoRegCert = "auto_reg_cert";
constexpr const char* kAutoUpdate = "auto_update";
constexpr const char* kAutoRunCertManager = "auto_run_certmanager";
constexpr const char* kAutoRunMessage = "auto_run_message";
constexpr const char* kHasCertShow = "has_cert_show";
constexpr const char* kSvnRevision = "svn_revision";
constexpr const char* kStaticEndpoint = "static_endpoint";
constexpr const char* kInfoSystemEndpoint = "info_system_endpoint";
constexpr const char* kDebugLog = "debuglog";
constexpr const char* kLastUpdate = "lastupdate";

constexpr int kDefaultCertTreeWidth = 293;
constexpr bool kDefaultAutoRegCert = true;
constexpr bool kDefaultAutoUpdate = true;
constexpr bool kDefaultAutoRunCertManager = true;
constexpr bool kDefaultAutoRunMessage = true;
constexpr bool kDefaultHasCertShow = false;
constexpr unsigned kDefaultSvnRevision = 2442;
// The page of application links. https, because the page gets the script bridge, which can start programs.
constexpr const char* kDefaultStaticEndpoint = "https://www.zelkca.com.cn/certmanager/app_local.html";
constexpr const char* kDefaultInfoSystemEndpoint =
    "https://service.zelkca.com.cn/services/ZelkServiceRoomOnlineService";
constexpr const char* kDefaultDebugLog = "0";
constexpr uint64_t kDefaultLastUpdate = 0;

// The deploying authority's contact data shown in the about dialog: read only, never written, so a missing
// member shows the demo authority's value.
constexpr const char* kAuthoritySection = "Authority";
constexpr const char* kSupportPhone = "support_phone";
constexpr const char* kHomePage = "home_page";
constexpr const char* kMessagingSupport = "messaging_support";
constexpr const char* kAuthorityName = "name";
constexpr const char* kRightsNotice = "rights_notice";

constexpr const char* kDefaultSupportPhone = "400-800-0000  010-80000000";
constexpr const char* kDefaultHomePage = "https://www.zelkca.com.cn";
constexpr const char* kDefaultMessagingSupport = "800000000";
constexpr const char* kDefaultAuthorityName = "ZELK演示数字证书认证中心";
constexpr const char* kDefaultRightsNotice = "版权所有 © ZELK演示数字证书认证中心";

}  // namespace settings
