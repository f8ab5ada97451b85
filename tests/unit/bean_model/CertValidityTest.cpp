// Validity of a certificate against the settable clock, and the texts the windows show for it.
#include <gtest/gtest.h>

#include "ModelCerts.h"
#include "bean/CertHelper.h"
#include "plat/text.h"
#include "tessel/Clock.h"
#include "tessel/XException.h"

namespace beantest {
namespace {

constexpr std::time_t kNow = 1709294400;  // 2024-03-01 12:00:00 UTC, 20:00 in the users' zone
// Offsets are fractional days. For example, 59.2 days is 5114880 seconds.
constexpr double kDay = 86400.0;

// The cast truncates toward zero, so -0.3 days becomes -25920 seconds.
std::time_t daysFromNow(double days) {
    return kNow + static_cast<std::time_t>(days * kDay);
}

std::string gbk(const std::string& utf8) {
    return plat::utf8ToGbk(utf8);
}

// Returns the last n bytes, or the whole text when it is shorter. This lets a notice be compared
// by its ending alone.
std::string tail(const std::string& text, size_t n) {
    return text.size() < n ? text : text.substr(text.size() - n);
}

// Holds the offsets from kNow in days, and the expected status (0 valid, 1 not yet valid, 2
// expired in these cases). It also holds the fractional days, the whole-day count rounded up, and
// UTF-8 texts that are converted to GBK before comparison.
struct ValidityCase {
    const char* name;
    double notBeforeDays;
    double notAfterDays;
    int status;
    float days;
    int dayCount;
    const char* statusText;
    const char* noticeEnding;  // what the registered notice ends with
};

class CertValidity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(CertValidity, StatusDaysAndTexts) {
    const ValidityCase& c = GetParam();
    // Fixes the clock at kNow, so status and days follow from the offsets alone.
    tessel::FixedClock clock(kNow);
    CertPtr cert = certValid(daysFromNow(c.notBeforeDays), daysFromNow(c.notAfterDays));
    // certValid only sets the DER, so no context exists yet.
    ASSERT_FALSE(cert->context());
    cert->updateValidity();  // makes the context itself
    ASSERT_TRUE(cert->context());
    EXPECT_EQ(c.status, cert->status());
    // days is a float, so it is compared with a small tolerance.
    EXPECT_NEAR(c.days, cert->days(), 1e-4);
    EXPECT_EQ(c.dayCount, cert->dayCount());
    EXPECT_EQ(gbk(c.statusText), bean::validityStatusText(*cert));
    const std::string ending = gbk(c.noticeEnding);
    EXPECT_EQ(ending, tail(bean::registeredNoticeText(*cert), ending.size()));
}

// The cases straddle the 60-day renewal threshold and the exact boundaries. Starting now counts as
// valid with 30 days left. Ending now counts as expired with 0 days.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, CertValidity,
    ::testing::Values(
        // 59.2 days left reads as 60, which is not below 60: no request to renew.
        ValidityCase{"Ends_in_59_2_days", -10, 59.2, 0, 59.2f, 60, " 证书有效期还有60天", "\r\n\r\n证书有效期还有60天"},
        ValidityCase{"Ends_in_58_5_days", -10, 58.5, 0, 58.5f, 59, " 证书有效期还有59天",
                     "\r\n\r\n证书有效期还有59天，请尽快更新\r\n网办服务大厅：https://www.zelkca.com.cn/CA"},
        ValidityCase{"Expired_0_3_days_ago", -300, -0.3, 2, 0.3f, 1, " 证书已过期1天，请及时更新证书!",
                     "\r\n\r\n证书已过期1天，请点击证书更新按钮更新证书"},
        ValidityCase{"Starts_in_3_5_days", 3.5, 400, 1, 3.5f, 4, " 证书还有4天开始生效!",
                     "\r\n\r\n证书还有4天开始生效"},
        ValidityCase{"First_moment_of_validity", 0, 30, 0, 30.0f, 30, " 证书有效期还有30天",
                     "\r\n\r\n证书有效期还有30天，请尽快更新\r\n网办服务大厅：https://www.zelkca.com.cn/CA"},
        ValidityCase{"Last_moment_of_validity", -30, 0, 2, 0.0f, 0, " 证书已过期0天，请及时更新证书!",
                     "\r\n\r\n证书已过期0天，请点击证书更新按钮更新证书"}),
    [](const ::testing::TestParamInfo<ValidityCase>& info) { return std::string(info.param.name); });

// The whole notice once, with its dates in the users' local time.
TEST(CertTexts, RegisteredNoticeAndPeriodInLocalTime) {
    // The dates follow the UTC+8 zone set in main. The end is 59.2 days after kNow: 0.2 day is 4 h
    // 48 min, so 20:00 becomes 00:48 the next day.
    tessel::FixedClock clock(kNow);
    CertPtr cert = certValid(daysFromNow(-10), daysFromNow(59.2));
    cert->setSubjectCN(gbk("张三"));
    cert->updateValidity();
    EXPECT_EQ(
        gbk("已注册《张三》证书\r\n\r\n证书有效期始：2024年02月20日 20:00:00\r\n证书有效期止：2024年04月30日 00:48:00"
            "\r\n\r\n证书有效期还有60天"),
        bean::registeredNoticeText(*cert));
    // The period text shows the same two dates without times.
    EXPECT_EQ(gbk("2024年02月20日 到 2024年04月30日"), bean::validityPeriodText(*cert));
}

// Before updateValidity, the status is -1, days is 0 and the status text is empty. With only a
// context made, the notice ends at the end-date line, with no day count after it.
TEST(CertTexts, NothingAboutValidityBeforeItIsComputed) {
    tessel::FixedClock clock(kNow);
    CertPtr cert = certValid(daysFromNow(-1), daysFromNow(1));
    EXPECT_EQ(-1, cert->status());
    EXPECT_EQ(0.0f, cert->days());
    EXPECT_EQ("", bean::validityStatusText(*cert));
    cert->createContext();
    const std::string notice = bean::registeredNoticeText(*cert);
    EXPECT_EQ(gbk("证书有效期止：2024年03月02日 20:00:00"),
              tail(notice, gbk("证书有效期止：2024年03月02日 20:00:00").size()));
}

TEST(CertTexts, KindNames) {
    const char* names[] = {
        "", "加密证书-1024", "签名证书-1024", "加密证书-2048", "签名证书-2048", "加密证书-SM2", "签名证书-SM2", ""};
    // Kinds 1 to 6 alternate between encryption and signing names for 1024, 2048 and SM2. Kinds 0
    // and 7 give an empty string, not a null pointer.
    for (int kind = 0; kind <= 7; ++kind) EXPECT_STREQ(names[kind], bean::certKindName(kind)) << kind;
}

}  // namespace
}  // namespace beantest
