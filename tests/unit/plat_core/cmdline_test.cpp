/*
 * Checks the command-line helpers. splitArguments follows the Windows rules for quotes and
 * backslashes. splitCommandLine reads the first word as a program name in which backslashes are
 * plain. desktopExecLine joins words into a desktop-file Exec line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline.h"

using plat::detail::desktopExecLine;
using plat::detail::splitArguments;
using plat::detail::splitCommandLine;
using Words = std::vector<std::string>;

namespace {

TEST(CommandLine, SplitsArgumentsLikeWindowsPrograms) {
    struct Case {
        const char* line;
        Words words;
    };
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a\\\\b", {"a\\\\b"}},                // backslashes not before a quote stand for themselves
        {"a\\\"b", {"a\"b"}},                  // \" is a literal quote
        {"a\\\\\"b c\"", {"a\\b c"}},          // \\" is one backslash and opens a group
        {"a\\\\\\\"b", {"a\\\"b"}},            // \\\" is a backslash and a literal quote
        {"\"a \"\"b\"\" c\"", {"a \"b\" c"}},  // "" inside a group is a literal quote
        {"\"unterminated group", {"unterminated group"}},
        {"-slient", {"-slient"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitArguments(c.line), c.words) << c.line;
}

TEST(CommandLine, ProgramNameTakesNoEscapes) {
    // The backslash before the closing quote stays in the program name and does not escape the
    // quote.
    EXPECT_EQ(splitCommandLine("\"C:\\Program Files\\x\\\" -silent"), (Words{"C:\\Program Files\\x\\", "-silent"}));
    EXPECT_EQ(splitCommandLine("  /usr/bin/prog  \"a b\""), (Words{"/usr/bin/prog", "a b"}));
    EXPECT_EQ(splitCommandLine(""), Words{});
}

TEST(CommandLine, DesktopExecQuotesReservedCharacters) {
    // Plain words pass unchanged. Empty words, words with = and words with line breaks are quoted,
    // with the break written as \n, while % is doubled.
    EXPECT_EQ(desktopExecLine({"/bin/prog", "-silent"}), "/bin/prog -silent");
    EXPECT_EQ(desktopExecLine({"/bin/prog", ""}), "/bin/prog \"\"");
    EXPECT_EQ(desktopExecLine({"/bin/prog", "a=b"}), "/bin/prog \"a=b\"");
    EXPECT_EQ(desktopExecLine({"/bin/prog", "%f"}), "/bin/prog %%f");
    EXPECT_EQ(desktopExecLine({"/bin/prog", "line\nbreak"}), "/bin/prog \"line\\nbreak\"");
}

}  // namespace
