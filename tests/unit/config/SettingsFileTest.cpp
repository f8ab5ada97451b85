/*
 * Tests the settings file wrapper on a file inside a temporary system root. Each test writes raw
 * text or leaves the file out, drives the wrapper through reload, getters and setters, then parses
 * the file again to see what was stored. The tests rely on getters rereading and repairing the
 * file, so an edit by another writer shows at the next read. Unparsable text is expected to
 * survive as a .bad copy beside the rebuilt file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "SettingsFile.h"
#include "SettingsKeys.h"
#include "TempSysRoot.h"
#include "plat/fileutil.h"
#include "tessel/TraceLog.h"

namespace {

// Exact text of a freshly made file: three-space indents, members in alphabetical order and a
// trailing newline. It has nine members, with no debug log or last update among them.
const std::string kFreshFile =
    "{\n"
    "   \"ZelkCertManager\" : {\n"
    "      \"auto_reg_cert\" : true,\n"
    "      \"auto_run_certmanager\" : true,\n"
    "      \"auto_run_message\" : true,\n"
    "      \"auto_update\" : true,\n"
    "      \"certtree_width\" : 293,\n"
    "      \"has_cert_show\" : false,\n"
    "      \"info_system_endpoint\" : \"https://service.zelkca.com.cn/services/ZelkServiceRoomOnlineService\",\n"
    "      \"static_endpoint\" : \"https://www.zelkca.com.cn/certmanager/app_local.html\",\n"
    "      \"svn_revision\" : 2442\n"
    "   }\n"
    "}\n";

class SettingsFileTest : public ::testing::Test {
protected:
    std::string path() const { return root_.file("shared/config/global.json"); }
    // "<missing>" makes a missing file fail a text comparison instead of matching empty text.
    std::string contents() const { return plat::readWholeFile(path()).value_or("<missing>"); }
    // ASSERT in a helper returns only from the helper, so after a failed write the test goes on.
    void write(const std::string& text) { ASSERT_TRUE(plat::writeFileAtomic(path(), text)); }
    Json::Value section() const {
        Json::Value doc;
        // The parse result is ignored: unparsable text leaves a null section, whose member checks
        // then fail.
        Json::Reader().parse(contents(), doc);
        return doc[settings::kClientSection];
    }

    zelktest::TempSysRoot root_;
    // Declared after root_, because members are built in declaration order and path() needs the
    // root.
    SettingsFile file_{path()};
};

TEST_F(SettingsFileTest, MissingFileAndFolderGiveTheStyledDefaultFile) {
    file_.reload();
    EXPECT_EQ(kFreshFile, contents());
    EXPECT_FALSE(plat::fileExists(path() + ".bad"));
    EXPECT_TRUE(file_.document()[settings::kClientSection].isMember(settings::kSvnRevision));
}

TEST_F(SettingsFileTest, PartialSectionIsCompletedAndKeepsItsValues) {
    // Only one member is stored; the getter call below fills in the rest on disk.
    write(R"({"ZelkCertManager":{"has_cert_show":true}})");
    EXPECT_TRUE(file_.hasCertShow());
    const Json::Value s = section();
    // Nine members: the stored true plus the missing defaults, such as width 293.
    EXPECT_EQ(9u, s.size());
    EXPECT_TRUE(s[settings::kHasCertShow].asBool());
    EXPECT_EQ(293, s[settings::kCertTreeWidth].asInt());
    EXPECT_FALSE(s.isMember(settings::kDebugLog));
    EXPECT_FALSE(s.isMember(settings::kLastUpdate));
}

TEST_F(SettingsFileTest, UnusableSectionOrDocumentIsRebuilt) {
    struct Case {
        std::string text;
        bool keptAsBad;
        bool otherMemberKept;
    };
    // A section of the wrong type, or none, inside an object is replaced alone, so Other stays and
    // no .bad copy appears. Truncated text, a top-level array and too-deep nesting replace the
    // whole document and keep the old text as .bad. Empty text is rebuilt with nothing to keep.
    const std::vector<Case> cases = {
        {R"({"ZelkCertManager":[1,2],"Other":{"a":1}})", false, true},
        {R"({"ZelkCertManager":"text","Other":{"a":1}})", false, true},
        {R"({"Other":{"a":1}})", false, true},
        {"{\"ZelkCertManager\": {\"has_cert_show\": tr", true, false},
        {"[1,2]", true, false},
        {"", false, false},
        {std::string(2000, '['), true, false},  // deeper than the JSON reader goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each case so that a copy from the previous case is not taken for this one's.
        std::filesystem::remove(path() + ".bad");
        write(c.text);
        EXPECT_FALSE(file_.hasCertShow());
        Json::Value doc;
        ASSERT_TRUE(Json::Reader().parse(contents(), doc));
        // Both sides go through render, so any difference shows as text.
        EXPECT_EQ(SettingsFile::render(SettingsFile::defaultClientSection()),
                  SettingsFile::render(doc[settings::kClientSection]));
        EXPECT_EQ(c.otherMemberKept, doc.isMember("Other"));
        EXPECT_EQ(c.keptAsBad, plat::fileExists(path() + ".bad"));
        if (c.keptAsBad) {
            EXPECT_EQ(c.text, plat::readWholeFile(path() + ".bad").value_or(""));
        }
    }
}

TEST_F(SettingsFileTest, ForeignSectionsAndCommentsSurviveEveryRewrite) {
    write(
        "// kept by hand\n"
        "{\n"
        "   \"KeyRenew\" : { \"T-1\" : { \"lastupdate\" : 77 } },\n"
        "   \"Vendor\" : [ 1, \"two\" ],\n"
        "   \"ZelkCertManager\" : { \"auto_run_message\" : false }\n"
        "}\n");
    file_.reload();
    file_.setHasCertShow(true);
    file_.setLastUpdate(5);
    const std::string text = contents();
    // The hand-written comment must sit at offset 1 with the document's brace right after it.
    EXPECT_EQ(1u, text.find("// kept by hand\n{")) << text;
    // Rewriting again changes nothing: comments neither get lost nor pile up.
    file_.setHasCertShow(true);
    EXPECT_EQ(text, contents());
    Json::Value doc;
    ASSERT_TRUE(Json::Reader().parse(text, doc));
    // The foreign holder entry, the Vendor array and the stored false all come through both setter
    // rewrites.
    EXPECT_EQ(77u, doc["KeyRenew"]["T-1"]["lastupdate"].asUInt());
    EXPECT_EQ(1u, doc["KeyRenew"].size());
    EXPECT_EQ("two", doc["Vendor"][1].asString());
    EXPECT_FALSE(doc[settings::kClientSection][settings::kAutoRunMessage].asBool());
}

TEST_F(SettingsFileTest, SettersWriteAndAnotherProgramsEditIsSeenAtTheNextRead) {
    file_.setAutoRunCertManager(false);
    EXPECT_FALSE(section()[settings::kAutoRunCertManager].asBool());
    // The setter has already written the file, so nothing is left pending.
    EXPECT_FALSE(file_.dirty());
    file_.setAutoRunMessage(false);
    EXPECT_FALSE(file_.autoRunMessage());

    Json::Value doc;
    ASSERT_TRUE(Json::Reader().parse(contents(), doc));
    // Edited as another program would, through render, without the wrapper.
    doc[settings::kClientSection][settings::kAutoRunMessage] = true;
    doc[settings::kClientSection][settings::kStaticEndpoint] = "https://example.test/app_local.html";
    write(SettingsFile::render(doc));
    EXPECT_TRUE(file_.autoRunMessage());
    EXPECT_EQ("https://example.test/app_local.html", file_.staticEndpoint());
    EXPECT_FALSE(file_.autoRunCertManager());
    EXPECT_EQ(2442u, file_.svnRevision());
}

TEST_F(SettingsFileTest, MemberNameWithNulNeitherShadowsTheSectionNorLosesWrites) {
    // A member whose name starts like the section name, up to an escaped NUL.
    write(R"({"ZelkCertManager\u0000x":[1,2]})");
    file_.setHasCertShow(true);
    EXPECT_TRUE(file_.hasCertShow());
    Json::Value doc;
    ASSERT_TRUE(Json::Reader().parse(contents(), doc));
    EXPECT_TRUE(doc[settings::kClientSection][settings::kHasCertShow].asBool());
    // "ZelkCertManager" is 15 bytes; the NUL and x make 17, so the name must be built with its
    // length.
    EXPECT_EQ(Json::Value(2), doc[std::string("ZelkCertManager\0x", 17)][1]);
}

TEST_F(SettingsFileTest, UpdateTimeIsCreatedOnFirstReadAndHolds64Bits) {
    file_.reload();
    // The reload does not add the member; the first lastUpdate() call below writes it as 0.
    EXPECT_FALSE(section().isMember(settings::kLastUpdate));
    EXPECT_EQ(0u, file_.lastUpdate());
    EXPECT_EQ(0u, section()[settings::kLastUpdate].asUInt64());
    // 0x100000005 is 4294967301, beyond 32 bits, and must come back whole.
    const uint64_t big = 0x1'0000'0005ULL;
    file_.setLastUpdate(big);
    EXPECT_EQ(big, file_.lastUpdate());
}

TEST_F(SettingsFileTest, RenewalTimeMembers) {
    file_.reload();
    // Without a renewal section a read answers 0 and creates nothing; a write creates section and member.
    EXPECT_EQ(0u, file_.renewalTime("T-1"));
    EXPECT_EQ(std::string::npos, contents().find("KeyRenew"));
    file_.setRenewalTime("T-1", 1400000000);
    EXPECT_EQ(1400000000u, file_.renewalTime("T-1"));

    // With the section, the first read for another holder creates its member with 0.
    EXPECT_EQ(0u, file_.renewalTime("T-2"));
    Json::Value doc;
    ASSERT_TRUE(Json::Reader().parse(contents(), doc));
    ASSERT_TRUE(doc["KeyRenew"]["T-2"].isMember("lastupdate"));
    EXPECT_EQ(0u, doc["KeyRenew"]["T-2"]["lastupdate"].asUInt64());
    EXPECT_EQ(1400000000u, doc["KeyRenew"]["T-1"]["lastupdate"].asUInt64());

    // A holder member that is not an object reads as 0 and is replaced by the next write.
    doc["KeyRenew"]["T-3"] = "junk";
    // Writes the document back with T-3 holding text instead of an object.
    write(SettingsFile::render(doc));
    EXPECT_EQ(0u, file_.renewalTime("T-3"));
    file_.setRenewalTime("T-3", 9);
    EXPECT_EQ(9u, file_.renewalTime("T-3"));
}

TEST_F(SettingsFileTest, ValueOfTheWrongTypeReadsAsItsDefaultWithOneWarning) {
    const std::string log = root_.file("trace.log");
    // Logs into the temporary root so that the warnings can be counted afterwards.
    ASSERT_EQ(tessel::kTraceOk, tessel::traceLogInit(log.c_str(), tessel::kLogStandard, false));
    Json::Value doc(Json::objectValue);
    doc[settings::kClientSection] = SettingsFile::defaultClientSection();
    doc[settings::kClientSection][settings::kAutoRunMessage] = "abc";
    doc[settings::kClientSection][settings::kHasCertShow] = Json::Value(Json::arrayValue);
    doc[settings::kClientSection][settings::kSvnRevision] = -3;
    doc[settings::kClientSection][settings::kAutoRunCertManager] = 0;  // a number converts as the library does
    write(SettingsFile::render(doc));
    const std::string before = contents();

    EXPECT_TRUE(file_.autoRunMessage());
    EXPECT_FALSE(file_.hasCertShow());
    EXPECT_EQ(2442u, file_.svnRevision());
    EXPECT_FALSE(file_.autoRunCertManager());
    // Reading wrong-typed values must not rewrite the file.
    EXPECT_EQ(before, contents());
    const std::string text = plat::readWholeFile(log).value_or("");
    EXPECT_NE(std::string::npos, text.find("==> Settings value ZelkCertManager.auto_run_message has the wrong type"));
    size_t warnings = 0;
    for (size_t p = text.find("[WAR]"); p != std::string::npos; p = text.find("[WAR]", p + 1)) ++warnings;
    // There is one warning each for the text, the array and the negative revision; the converted
    // number gives none.
    EXPECT_EQ(3u, warnings);
    tessel::traceLogShutdown();
}

TEST_F(SettingsFileTest, WritesLeaveNoTemporaryFiles) {
    file_.reload();
    for (int i = 0; i < 5; ++i) file_.setHasCertShow(i % 2 == 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_.file("shared/config"))) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    // Only the file and its lock file may remain.
    EXPECT_EQ((std::vector<std::string>{"global.json", "global.json.lock"}), names);
}

}  // namespace
