/*
 * Formats certificate data for display: DER as line-wrapped base64, validity periods and status
 * notices, and field lookup in distinguished-name text. Dates come from tessel::Clock local time
 * and go through a printf-style helper that measures the result before writing it. The Chinese
 * texts are written in UTF-8 and converted with plat::utf8ToGbk before return. The status texts
 * read a Cert's status() and dayCount(), so they reflect the last updateValidity call.
 */
#include "bean/CertHelper.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "plat/certdialog.h"
#include "plat/text.h"
#include "tessel/Clock.h"
#include "tessel/XException.h"

namespace bean {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupsPerLine = 19;  // 76 characters

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Measures with a copy of the arguments first, because a va_list can be walked only once. A
// formatting error or an empty result gives an empty string.
std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> area(static_cast<size_t>(n) + 1);
        std::vsnprintf(area.data(), area.size(), pattern, args);
        out.assign(area.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

std::string dateText(std::time_t t) {
    const std::tm local = tessel::Clock::localTime(t);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    return format("%d年%02d月%02d日", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string dateTimeText(std::time_t t) {
    const std::tm local = tessel::Clock::localTime(t);
    return format("%d年%02d月%02d日 %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Pieces of a name text between "," and ";". A GBK lead byte takes its trail byte along, so a character is
// never cut in two.
std::vector<std::string> splitName(const std::string& name) {
    std::vector<std::string> pieces;
    std::string piece;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // A lead byte in the last position has no trail byte, so it is kept as an ordinary byte.
        if (c >= 0x81 && c <= 0xFE && i + 1 < name.size()) {
            piece += name[i];
            piece += name[++i];
        } else if (c == ',' || c == ';') {
            // Empty pieces, as from ",,", are dropped.
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += name[i];
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

}  // namespace

std::string derToBase64Lines(std::string_view der) {
    std::string out;
    // Reserves four characters per started 3-byte group plus two per line break every 57 input
    // bytes. For example, 114 bytes reserve 152 + 4.
    out.reserve((der.size() + 2) / 3 * 4 + der.size() / 57 * 2);
    int groupsOnLine = 0;
    size_t i = 0;
    for (; i + 3 <= der.size(); i += 3) {
        const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(der[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(der[i + 1])) << 8 |
                           static_cast<unsigned char>(der[i + 2]);
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += kBase64Alphabet[(v >> 6) & 0x3F];
        out += kBase64Alphabet[v & 0x3F];
        // A break follows every 19 groups, including the last full line: exactly 57 bytes end with
        // "\r\n".
        if (++groupsOnLine == kGroupsPerLine) {
            out += "\r\n";
            groupsOnLine = 0;
        }
    }
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=".
    const size_t rest = der.size() - i;
    if (rest > 0) {
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(der[i])) << 16;
        if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(der[i + 1])) << 8;
        out += kBase64Alphabet[(v >> 18) & 0x3F];
        out += kBase64Alphabet[(v >> 12) & 0x3F];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string validityPeriodText(const Cert& cert) {
    // Without a parsed context there are no dates to show.
    if (!cert.context()) return {};
    return plat::utf8ToGbk(dateText(cert.context()->notBefore()) + " 到 " + dateText(cert.context()->notAfter()));
}

std::string validityStatusText(const Cert& cert) {
    const int d = cert.dayCount();
    switch (cert.status()) {
        case kValidityValid:
            return plat::utf8ToGbk(format(" 证书有效期还有%d天", d));
        case kValidityNotYet:
            return plat::utf8ToGbk(format(" 证书还有%d天开始生效!", d));
        case kValidityExpired:
            return plat::utf8ToGbk(format(" 证书已过期%d天，请及时更新证书!", d));
        default:
            return {};
    }
}

std::string registeredNoticeText(const Cert& cert) {
    std::string text = plat::utf8ToGbk("已注册《") + cert.subjectCN() + plat::utf8ToGbk("》证书");
    std::string rest;
    if (cert.context()) {
        rest += "\r\n\r\n证书有效期始：" + dateTimeText(cert.context()->notBefore());
        rest += "\r\n证书有效期止：" + dateTimeText(cert.context()->notAfter());
    }
    const int d = cert.dayCount();
    switch (cert.status()) {
        case kValidityValid:
            // With fewer than kRenewSoonDays left, the notice adds the renewal prompt and
            // kServiceHallUrl.
            rest += d >= kRenewSoonDays
                        ? format("\r\n\r\n证书有效期还有%d天", d)
                        : format("\r\n\r\n证书有效期还有%d天，请尽快更新\r\n网办服务大厅：", d) + kServiceHallUrl;
            break;
        case kValidityNotYet:
            rest += format("\r\n\r\n证书还有%d天开始生效", d);
            break;
        case kValidityExpired:
            rest += format("\r\n\r\n证书已过期%d天，请点击证书更新按钮更新证书", d);
            break;
        default:
            break;
    }
    // The whole tail is converted at once, including the date texts and the URL.
    return text + plat::utf8ToGbk(rest);
}

void viewCertificate(const plat::CertContextPtr& context, const std::string& title, void* ownerWindow) {
    const plat::ErrorCode rc = plat::viewCertificateDialog(ownerWindow, context.get(), title);
    // Closing the dialog by cancelling is not an error.
    if (rc != plat::kOk && rc != plat::kErrCancelled) {
        XTHROW(tessel::module::kWinApi, static_cast<int32_t>(rc), "CryptUIDlgViewContext");
    }
}

// Finds key in a name such as "CN=a; O = b ". It trims blanks around the key, then returns the
// value after "=" with leading blanks removed but trailing ones kept, so key "O" gives "b ".
// Returns 0 on the first match, or -1 with an empty value. The key comparison is exact and
// case-sensitive.
int dnField(const std::string& name, const std::string& key, std::string& value) {
    value.clear();
    for (const std::string& piece : splitName(name)) {
        const size_t eq = piece.find('=');
        // Pieces without "=" are skipped.
        if (eq == std::string::npos) continue;
        size_t begin = 0;
        size_t end = eq;
        while (begin < end && isBlank(piece[begin])) ++begin;
        while (end > begin && isBlank(piece[end - 1])) --end;
        if (piece.compare(begin, end - begin, key) != 0) continue;
        size_t v = eq + 1;
        while (v < piece.size() && isBlank(piece[v])) ++v;
        value = piece.substr(v);
        return 0;
    }
    return -1;
}

}  // namespace bean
