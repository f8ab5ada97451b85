/*
 * Tests readSettingText, which takes a default value plus a section, an optional subsection and a
 * key in a JSON file. A stored value replaces the default and leaves the file as it was. A missing
 * file, or missing pieces, get the default written in while the other members are kept. Unparsable
 * text, or an empty section or key name, changes neither the value nor any file.
 */
#include <gtest/gtest.h>

#include "SettingsFile.h"
#include "StartupSettings.h"
#include "TempSysRoot.h"
#include "plat/fileutil.h"

namespace {

class StartupSettingsTest : public ::testing::Test {
protected:
    std::string path() const { return root_.file("shared/config/global.json"); }
    std::string contents() const { return plat::readWholeFile(path()).value_or("<missing>"); }
    void write(const std::string& text) { ASSERT_TRUE(plat::writeFileAtomic(path(), text)); }

    zelktest::TempSysRoot root_;
};

TEST_F(StartupSettingsTest, MissingFileIsWrittenWithOnlyThatValue) {
    std::string value = "0";
    // An empty subsection name puts the key straight into the section.
    readSettingText(path(), "", "ZelkCertManager", "debuglog", value);
    EXPECT_EQ("0", value);
    EXPECT_EQ("{\n   \"ZelkCertManager\" : {\n      \"debuglog\" : \"0\"\n   }\n}\n", contents());

    // The settings reload then completes the section and keeps the value.
    SettingsFile file(path());
    file.reload();
    EXPECT_EQ("0", file.document()["ZelkCertManager"]["debuglog"].asString());
    // Ten members: the nine defaults plus the debuglog value kept.
    EXPECT_EQ(10u, file.document()["ZelkCertManager"].size());
}

TEST_F(StartupSettingsTest, StoredValueWinsAndTheFileIsLeftAlone) {
    const std::string text = "{ \"ZelkCertManager\" : { \"debuglog\" : \"1\" } }";
    write(text);
    std::string value = "0";
    readSettingText(path(), "", "ZelkCertManager", "debuglog", value);
    EXPECT_EQ("1", value);
    EXPECT_EQ(text, contents());
}

TEST_F(StartupSettingsTest, MissingPiecesAreAddedAndOthersKept) {
    write(R"({"A":{"sub":"not an object","x":1},"B":2})");
    std::string value = "v";
    // The string held by sub is replaced by an object holding the key.
    readSettingText(path(), "sub", "A", "key", value);
    EXPECT_EQ("v", value);
    Json::Value doc;
    ASSERT_TRUE(Json::Reader().parse(contents(), doc));
    EXPECT_EQ("v", doc["A"]["sub"]["key"].asString());
    EXPECT_EQ(1, doc["A"]["x"].asInt());
    EXPECT_EQ(2, doc["B"].asInt());
}

TEST_F(StartupSettingsTest, UnparsableFileAndEmptyNamesChangeNothing) {
    // The second nests deeper than the JSON reader goes.
    for (const std::string& broken : {std::string("{ broken"), std::string(2000, '[')}) {
        write(broken);
        std::string value = "0";
        readSettingText(path(), "", "ZelkCertManager", "debuglog", value);
        EXPECT_EQ("0", value);
        EXPECT_EQ(broken, contents());
    }
    std::string value = "0";

    readSettingText(root_.file("other.json"), "", "", "debuglog", value);
    readSettingText(root_.file("other.json"), "", "ZelkCertManager", "", value);
    // Neither call creates the file.
    EXPECT_FALSE(plat::fileExists(root_.file("other.json")));
}

}  // namespace
