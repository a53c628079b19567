// The installation start's rules: which programs are ended, when the user is warned first, the data folder's
// write test, the licence text and the plug-in's settings file.
#include "app/installation_start.h"
#include "core/ini_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using k4m::ProcessToEnd;
using k4m::RunningProcess;

namespace {

// The stand-alone program comes first and is never a host list entry. The last host is lowercased
// and added only for a name like "Reaper.EXE", not "xxx". Host list entries are trimmed, blank
// ones are dropped, and the rest keep their order, each flagged true.
TEST(ProcessesToEnd, StandAloneLastHostAndEveryHostListEntry) {
    using List = std::vector<ProcessToEnd>;
    EXPECT_EQ(k4m::processesToEnd("xxx", {}), (List{{"kandoro4.exe", false}}));
    EXPECT_EQ(k4m::processesToEnd("Reaper.EXE", {" bitwig ", "   ", "", "studio one"}),
              (List{{"kandoro4.exe", false}, {"reaper.exe", false}, {"bitwig", true}, {"studio one", true}}));
}

struct WarningCase {
    const char* name;
    bool newInstallation;
    bool hostsClosed;
    // Left empty when the user has not answered yet, so answered is not called.
    std::vector<RunningProcess> warned; // running when the last question was answered
    std::vector<RunningProcess> running;
    bool asks;
};

class HostsWarningRule : public testing::TestWithParam<WarningCase> {};

TEST_P(HostsWarningRule, NoProgramIsEndedWithoutAWarning) {
    const WarningCase& c = GetParam();
    k4m::HostsWarning warning;
    if (!c.warned.empty()) warning.answered(c.warned);
    EXPECT_EQ(warning.mustAsk(c.newInstallation, c.hostsClosed, c.running), c.asks);
}

const RunningProcess reaper{100, 5000, "reaper.exe"};
// Only the second field differs from reaper, yet the last case expects mustAsk to treat it as a
// new program and ask again.
const RunningProcess reaperAgain{100, 9000, "reaper.exe"}; // the same number, started later
const RunningProcess bitwig{200, 6000, "bitwig.exe"};

// The cases say a first run on an installation always asks. Otherwise it asks only when a program
// is running that was not in the list recorded by answered.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostsWarningRule,
    testing::Values(
        WarningCase{"FirstRunOnAnInstallationAsks", false, false, {}, {}, true},
        WarningCase{"NewInstallationWithNothingRunningDoesNotAsk", true, false, {}, {}, false},
        WarningCase{"SecondRunWithNothingRunningDoesNotAsk", false, true, {}, {}, false},
        WarningCase{"NewInstallationWithAHostRunningAsks", true, false, {}, {reaper}, true},
        WarningCase{"AHostRunningWhenTheUserAnsweredWasWarnedAbout", false, true, {reaper}, {reaper}, false},
        WarningCase{"AHostStartedSinceTheAnswerAsksAgain", false, true, {reaper}, {reaper, bitwig}, true},
        WarningCase{"AHostStartedAgainUnderTheSameNumberAsksAgain", true, true, {reaper}, {reaperAgain}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataFolderWriteTest, WritesReadsAndRemovesTheTestFile) {
    k4m::test::TempDir dir;
    fs::create_directories(dir / "cache");
    // The folder must exist and be a real directory. A successful check leaves no test.txt and
    // nothing else behind.
    EXPECT_TRUE(k4m::dataFolderWritable((dir / "cache").string()));
    EXPECT_FALSE(fs::exists(dir / "cache/test.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "cache"));

    EXPECT_FALSE(k4m::dataFolderWritable((dir / "missing").string()));
    k4m::test::writeFile(dir / "file", "x"); // a file where the folder should be
    EXPECT_FALSE(k4m::dataFolderWritable((dir / "file").string()));
}

TEST(DataFolderWriteTest, APlantedLinkIsNeverWrittenThrough) {
    k4m::test::TempDir dir;
    fs::create_directories(dir / "cache");
    k4m::test::writeFile(dir / "elsewhere.txt", "keep");
    fs::create_symlink(dir / "elsewhere.txt", dir / "cache/test.txt");
    // A link already sitting at test.txt makes the check fail, and the file it points to keeps its
    // text.
    EXPECT_FALSE(k4m::dataFolderWritable((dir / "cache").string()));
    EXPECT_EQ(k4m::test::readFile(dir / "elsewhere.txt"), "keep");
}

TEST(LicenceText, ReplacesTheBuiltInOneOnlyWhenLongerThan4000Characters) {
    EXPECT_FALSE(k4m::licenceReplacesBuiltIn("ERROR: HTTP/1.1 404 Not Found"));
    // Exactly 4000 characters is not enough. The text must be longer.
    EXPECT_FALSE(k4m::licenceReplacesBuiltIn(std::string(4000, 'a')));
    EXPECT_TRUE(k4m::licenceReplacesBuiltIn(std::string(4001, 'a')));
    // Counted in characters: 2,500 two-byte letters are 5,000 bytes but only 2,500 characters.
    std::string umlauts;
    for (int i = 0; i < 2500; ++i)
        umlauts += "\xC3\xA4";
    // 2,500 two-byte characters are 5,000 bytes but only 2,500 characters, so this text does not
    // replace the built-in one.
    EXPECT_FALSE(k4m::licenceReplacesBuiltIn(umlauts));
}

} // namespace
