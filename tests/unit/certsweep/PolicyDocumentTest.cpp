/*
 * Tests the PolicyDocument parser: how it normalizes line ends, which Status it gives a text, and
 * which entries it reads. A document must be well-formed XML with script as its top-level element.
 * In every case below, a check value starting with 0 switches the filter off; otherwise each
 * standard child becomes an entry in document order, a CA unless its type is exactly user.
 */
#include <gtest/gtest.h>

#include <string>

#include "PolicyDocument.h"

using certsweep::PolicyDocument;
using Status = certsweep::PolicyDocument::Status;

namespace {

TEST(PolicyDocument, LineEndsBecomeLineFeeds) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb", "a\nb"},   {"a\rb", "a\nb"},     {"a\r\r\nb", "a\n\nb"}, {"\r", "\n"},
        {"a\n\rb", "a\n\nb"}, {"\r\n\r\n", "\n\n"}, {"plain\n", "plain\n"}, {"", ""},
    };
    // CRLF and a lone CR each become one LF, so "\n\r" counts as two line ends.
    for (const auto& [in, out] : cases) EXPECT_EQ(PolicyDocument::normalizeLineEnds(in), out);
}

TEST(PolicyDocument, ScriptAndCheckDecideTheOutcome) {
    // Only the check value's first character counts for NoFilter: 00 and 0x qualify, while a
    // leading space, an empty value or 1 do not. After that, any standard child of script gives
    // Entries, with or without attributes.
    const std::pair<std::string, Status> cases[] = {
        {"", Status::Unreadable},
        {"   \n", Status::Unreadable},
        {"not xml at all", Status::Unreadable},
        {"<script><standard cert=\"AAAA\"></script>", Status::Unreadable},  // unclosed element
        {"<policy><script check=\"0\"/></policy>", Status::NoScript},       // script must be top level
        {"<other/>", Status::NoScript},
        {"<script check=\"0\"/>", Status::NoFilter},
        {"<script check=\"0\"><standard cert=\"AAAA\"/></script>", Status::NoFilter},
        {"<script check=\"00\"/>", Status::NoFilter},
        {"<script check=\"0x\"><standard cert=\"AAAA\"/></script>", Status::NoFilter},
        {"<script check=\" 0\"/>", Status::NoEntries},
        {"<script check=\"\"/>", Status::NoEntries},
        {"<script check=\"1\"/>", Status::NoEntries},
        {"<script/>", Status::NoEntries},
        {"<script check=\"1\"><other/></script>", Status::NoEntries},
        {"<script check=\"10\"><standard cert=\"AAAA\"/></script>", Status::Entries},
        {"<script><standard/></script>", Status::Entries},
    };
    for (const auto& [text, status] : cases) EXPECT_EQ(PolicyDocument::parse(text).status(), status) << text;
}

TEST(PolicyDocument, EntriesInDocumentOrderWithTheirType) {
    // Mixed CR, LF and CRLF line ends and a non-standard child between entries do not change what
    // is read.
    const auto doc = PolicyDocument::parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!-- issuers -->\r\n"
        "<script check=\"1\">\r\n"
        "  <standard type=\"user\" cert=\"QUFB\"/>\r"
        "  <note>between</note>\n"
        "  <standard type=\"USER\" cert=\"QkJC\"/>\r\n"
        "  <standard type=\"ca\" cert=\"Q0ND\"/>\r\n"
        "  <standard cert=\"RERE\"/>\r\n"
        "  <standard type=\"user\"/>\r\n"
        "</script>\r\n");
    ASSERT_EQ(doc.status(), Status::Entries);
    const auto& e = doc.entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_TRUE(e[0].user);
    EXPECT_EQ(e[0].certBase64, "QUFB");
    EXPECT_FALSE(e[1].user);  // "user" is case-sensitive
    EXPECT_EQ(e[1].certBase64, "QkJC");
    EXPECT_FALSE(e[2].user);
    EXPECT_FALSE(e[3].user);  // no type: a CA certificate
    EXPECT_EQ(e[3].certBase64, "RERE");
    EXPECT_TRUE(e[4].user);
    EXPECT_EQ(e[4].certBase64, "");  // no cert: an empty text, which no decoder accepts
}

TEST(PolicyDocument, DetectsByteOrderMarkAndDeclaredEncoding) {
    // A UTF-8 byte order mark and a declared GBK encoding are both accepted for this ASCII
    // content.
    EXPECT_EQ(PolicyDocument::parse("\xEF\xBB\xBF<script check=\"0\"/>").status(), Status::NoFilter);
    EXPECT_EQ(PolicyDocument::parse("<?xml version=\"1.0\" encoding=\"GBK\"?><script check=\"0\"/>").status(),
              Status::NoFilter);
}

}  // namespace
