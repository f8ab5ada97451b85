/*
 * Checks the message text that XException builds. It is the trace-log prefix chosen by the option
 * bits, then the module and context fields, the formatted text, and " Code:n" with a newline. The
 * constructor takes context, options, file, line, severity, module, code and a printf-style
 * format, in that order. XTHROW fills in an error severity and a prefix that has the date, file
 * and line. what() gives the same text as message().
 */
#include <gtest/gtest.h>

#include <regex>

#include "LogTestSupport.h"
#include "tessel/Clock.h"
#include "tessel/XException.h"

using namespace tessel;

namespace {

class XExceptionTest : public ::testing::Test {
protected:
    void SetUp() override { logtest::useChinaTime(); }
    FixedClock clock_{logtest::kMarch2014};
};

TEST_F(XExceptionTest, RegistryFailureMessageCarriesEveryStandardField) {
    // The +2 points at the XTHROW line inside the try block.
    const int line = __LINE__ + 2;
    try {
        XTHROW(module::kWinReg, 5, "RegOpenKeyEx regPath = %s", "SOFTWARE\\Zelk");
        FAIL() << "not thrown";
    } catch (const XException& e) {
        const std::string expected = std::string("[ERR]") + logtest::kMarch2014Field + "[\"XExceptionTest.cpp\"][L-" +
                                     std::to_string(line) + "][win_reg][]==> RegOpenKeyEx regPath = SOFTWARE\\Zelk" +
                                     " Code:5\n";
        EXPECT_EQ(expected, e.message());
        EXPECT_STREQ(expected.c_str(), e.what());
        EXPECT_EQ("win_reg", e.module());
        EXPECT_EQ(5, e.code());
        EXPECT_EQ("", e.info());
    }
}

TEST_F(XExceptionTest, OptionsInfoAndNegativeCodes) {
    // With no options there is no date, file or line field; the context goes into the bracket
    // after the module.
    XException plain("ctx", 0, "a/b.cpp", 7, kSevInfo, "zelk_api", -113, "AU_AcquireDevice");
    EXPECT_EQ("[IFO][zelk_api][ctx]==> AU_AcquireDevice Code:-113\n", plain.message());

    XException withThread("", kLogThread | kLogFullPath, "/src/x/y.cpp", 9, kSevError, "sys", 0, "t");
    EXPECT_TRUE(std::regex_match(withThread.message(),
                                 std::regex(R"(\[ERR\]\["/src/x/y\.cpp"\]\[L-9\]\[T-\d+\]\[sys\]\[\]==> t Code:0\n)")))
        << withThread.message();

    // Backslashes also separate directories, so only "Reg.cpp" is kept.
    XException windowsPath("", kLogFileLine, "C:\\build\\src\\Reg.cpp", 3, kSevError, "win_reg", 2, "x");
    EXPECT_EQ("[ERR][\"Reg.cpp\"][L-3][win_reg][]==> x Code:2\n", windowsPath.message());
}

TEST_F(XExceptionTest, PrefixFieldsAreCutAt256ButTheTextIsNot) {
    const std::string longPath = "/" + std::string(400, 'p') + ".cpp";
    const std::string longText(5000, 't');
    // The path exceeds what the file field can hold, while the 5000-character text goes through
    // the format.
    XException e("", kLogFullPath, longPath.c_str(), 1, kSevError, "cpp", 0, "%s", longText.c_str());
    const std::string field = "[\"" + longPath.substr(0, 253);  // 255 characters fit into the field
    // The cut drops the closing quote and the line field, so the module field follows directly
    // after the cut path.
    EXPECT_EQ(0u, e.message().find("[ERR]" + field + "[cpp][]==> "));
    EXPECT_NE(std::string::npos, e.message().find(longText + " Code:0\n"));
}

}  // namespace
