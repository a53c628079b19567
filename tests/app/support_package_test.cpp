// The support archive: its entries and their order, made anew each time, what is left out, and the mail link.
#include "app/support_package.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace fs = std::filesystem;
using k4m::test::readFile;
using k4m::test::writeFile;

namespace {

// One archive entry as read back: its name, its whole uncompressed content, and whether it was
// stored with deflate.
struct Entry {
    std::string name;
    std::string text;
    bool deflated = false;
};

// Opens the archive read-only with a consistency check and reads every entry whole, in index
// order, which is the order the tests check. If the archive cannot be opened, this records a
// failure and returns an empty list, so the size asserts fail instead of the loop using a null
// handle.
std::vector<Entry> entriesOf(const std::string& archive) {
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(z, nullptr) << archive;
    std::vector<Entry> entries;
    if (z == nullptr) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        // Sized to the uncompressed size zip_stat_index reports, so zip_fread fills it exactly.
        std::string text(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, text.data(), st.size);
        zip_fclose(f);
        entries.push_back({st.name, text, st.comp_method == ZIP_CM_DEFLATE});
    }
    zip_close(z);
    return entries;
}

class SupportZip : public testing::Test {
protected:
    // Lines end in CRLF. Besides the real plug-in log, logs holds a folder named like a text file
    // and a .dmp file, and in the tests below neither ends up in the archive.
    void SetUp() override {
        writeFile(installer / "installer.ini", "[General]\r\nCID=KEY-1234\r\nDataFolder=/data\r\n");
        writeFile(product / "kandoro4.ini", "[General]\r\nGUIScale=5\r\n");
        writeFile(product / "logs/Kandoro Plugin Log.txt", "Host Path: C:\\reaper.exe\r\n");
        fs::create_directories(product / "logs/old.txt"); // a folder named like a log
        writeFile(product / "logs/crash.dmp", "binary");
    }
    k4m::test::TempDir dir;
    fs::path product = dir / "Kandoro4";
    fs::path installer = product / "Installer";
};

TEST_F(SupportZip, HoldsProfileLogPluginLogsAndSettingsInThatOrder) {
    const std::string path =
        k4m::buildSupportZip((installer / "installer.ini").string(), {"first", "second"}, product.string());
    // The archive is written next to the profile as support.zip.
    EXPECT_EQ(path, (installer / "support.zip").string());
    const auto entries = entriesOf(path);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "installer.ini");
    EXPECT_EQ(entries[0].text, "[General]\r\nDataFolder=/data\r\n"); // the customer key stays at home
    EXPECT_EQ(entries[1].name, "log.txt");
    // Each log line gets a CRLF, the last one included; log.bak holds the same text.
    EXPECT_EQ(entries[1].text, "first\r\nsecond\r\n");
    EXPECT_EQ(entries[2].name, "Kandoro Plugin Log.txt");
    EXPECT_EQ(entries[3].name, "kandoro4.ini");
    EXPECT_EQ(entries[3].text, "[General]\r\nGUIScale=5\r\n");
    for (const Entry& e : entries)
        EXPECT_TRUE(e.deflated) << e.name;
    EXPECT_EQ(readFile(installer / "log.bak"), "first\r\nsecond\r\n");
}

// The plug-in has written its log folder as "Logs" and as "logs": both are collected, the folder the manager
// makes first.
TEST_F(SupportZip, CollectsThePluginLogsFromEitherSpellingOfTheirFolder) {
    writeFile(product / "Logs/Kandoro Crash Log.txt", "crash");
    const auto entries =
        entriesOf(k4m::buildSupportZip((installer / "installer.ini").string(), {"first"}, product.string()));
    // The file from Logs comes after the one from logs and before the settings.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[2].name, "Kandoro Plugin Log.txt");
    EXPECT_EQ(entries[3].name, "Kandoro Crash Log.txt");
    EXPECT_EQ(entries[3].text, "crash");
    EXPECT_EQ(entries[4].name, "kandoro4.ini");

    // With the manager's own folder gone, the plug-in's spelling alone.
    fs::remove_all(product / "logs");
    const auto alone =
        entriesOf(k4m::buildSupportZip((installer / "installer.ini").string(), {"first"}, product.string()));
    ASSERT_EQ(alone.size(), 4u);
    EXPECT_EQ(alone[2].name, "Kandoro Crash Log.txt");
}

// A log folder that is a link leads out of the product folder (on Windows every account may write there): what
// lies where it leads is not the plug-in's log and stays out of the archive.
TEST_F(SupportZip, TakesNothingThroughALogFolderThatIsALink) {
    writeFile(dir / "elsewhere/private notes.txt", "private");
    // A link at Logs is passed over, so only the real logs folder's file is taken. The same then
    // holds for a link at logs.
    fs::create_directory_symlink(dir / "elsewhere", product / "Logs");
    const auto entries =
        entriesOf(k4m::buildSupportZip((installer / "installer.ini").string(), {"first"}, product.string()));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2].name, "Kandoro Plugin Log.txt");

    fs::remove_all(product / "logs");
    fs::create_directory_symlink(dir / "elsewhere", product / "logs");
    for (const Entry& e :
         entriesOf(k4m::buildSupportZip((installer / "installer.ini").string(), {"first"}, product.string())))
        EXPECT_NE(e.name, "private notes.txt");
}

// The second build replaces the first archive. With the profile and the logs folder gone, only
// log.txt and the settings remain.
TEST_F(SupportZip, IsMadeAnewEachTimeAndLeavesOutWhatIsMissing) {
    const std::string profile = (installer / "installer.ini").string();
    k4m::buildSupportZip(profile, {"one"}, product.string());
    fs::remove(installer / "installer.ini");
    fs::remove_all(product / "logs");
    const auto entries = entriesOf(k4m::buildSupportZip(profile, {"one", "two", "three"}, product.string()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "log.txt");
    EXPECT_EQ(entries[0].text, "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(entries[1].name, "kandoro4.ini");
}

TEST_F(SupportZip, AnArchiveThatCannotBeMadeIsAnError) {
    // A folder standing where the archive goes and an empty profile path each make the build throw
    // instead of returning a path.
    fs::create_directories(installer / "support.zip/in-the-way");
    EXPECT_THROW(k4m::buildSupportZip((installer / "installer.ini").string(), {}, product.string()),
                 std::runtime_error);
    EXPECT_THROW(k4m::buildSupportZip("", {}, product.string()), std::runtime_error);
}

// Traced, the third case: both CID lines under General and the Cid line under Edition go, while
// the section headers and the comment stay. The key matches in any case and with spaces around the
// equals sign.
TEST(SupportZipProfile, LeavesOutEveryCopyOfTheKeyAndKeepsTheRest) {
    struct Case {
        const char* profile;
        const char* sent;
    } cases[] = {
        {"[General]\r\nCID=KEY-1234\r\n", "[General]\r\n"},
        {"[general]\r\ncid = KEY-1234\r\nLastStatus=ok\r\n", "[general]\r\nLastStatus=ok\r\n"},
        // a repeated key and the key in another section
        {"[General]\r\nCID=A\r\nCID=B\r\n[Edition]\r\nCid=C\r\n;comment\r\n", "[General]\r\n[Edition]\r\n;comment\r\n"},
        {"[Packages]\r\nsoundset1=1002\r\n", "[Packages]\r\nsoundset1=1002\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(k4m::profileWithoutKey(c.profile), c.sent) << c.profile;
}

TEST(SupportMailLink, CarriesTheAddressAndThePreparedText) {
    // Spaces become %20 while square and angle brackets stay as they are. An empty address gives
    // an empty string, not a link without an address.
    EXPECT_EQ(k4m::supportMailLink("help@vendor.example"),
              "mailto:help@vendor.example?Subject=[TECH SUPPORT NEEDED]%20Corvane%20Kandoro%204&Body=<Give%20a%20brief%"
              "20description%20of%20the%20problem%20and%20make%20sure%20to%20drop%20the%20log%20files%20onto%20the%"
              "20email%20from%20the%20manager%20tool>");
    EXPECT_EQ(k4m::supportMailLink(""), "");
}

} // namespace
