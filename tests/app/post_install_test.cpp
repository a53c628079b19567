// The post-install tasks' logic: the runtime check against substituted system answers, and the start-menu
// shortcut as a real desktop entry.
#include "app/post_install.h"
#include "platform/posix/posix_platform.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Answers the runtime questions a Linux system cannot: bitness and the two registry keys.
class RuntimeAnswers : public k4m::posix::PosixPlatform {
public:
    // The answer is64BitSystem gives, which decides which bitness the runtime check looks for.
    bool x64 = true;
    // uninstallKey and runtimeKey are what the two registry lookups answer, whatever code or
    // bitness they are asked about.
    bool uninstallKey = false;
    bool runtimeKey = false;
    // Every query in the order it came: the uninstall code, or "x64"/"x86" for the runtime key. It
    // is mutable because the overrides are const.
    mutable std::vector<std::string> asked;

    bool is64BitSystem() const override { return x64; }
    bool vcRuntimeUninstallKeyExists(const std::string& code) const override {
        asked.push_back(code);
        return uninstallKey;
    }
    bool vcRuntimeKeyExists(bool forX64) const override {
        asked.push_back(forX64 ? "x64" : "x86");
        return runtimeKey;
    }
};

// url is the expected download, empty when nothing is to be fetched. log and asked are the exact
// log lines and queries, in order. name becomes the test's suffix, so each name must be unique and
// a valid identifier.
struct RuntimeCase {
    const char* name;
    bool x64, uninstallKey, runtimeKey;
    const char* url;
    std::vector<std::string> log;
    std::vector<std::string> asked;
    const char* source = nullptr; // the server's installer path for both bitnesses, when not the default
};

class RuntimeCheck : public testing::TestWithParam<RuntimeCase> {};

TEST_P(RuntimeCheck, DownloadsOnlyWhatIsMissing) {
    const RuntimeCase& c = GetParam();
    RuntimeAnswers system;
    system.x64 = c.x64;
    system.uninstallKey = c.uninstallKey;
    system.runtimeKey = c.runtimeKey;
    k4m::RedistributableSettings settings;
    // Both sources get the same path, since each case is one bitness and only that bitness's
    // source is used.
    if (c.source != nullptr) settings.source32 = settings.source64 = c.source;
    const auto check = k4m::checkRuntime(system, settings, "https://vendor.example");
    EXPECT_EQ(check.downloadUrl, c.url);
    EXPECT_EQ(check.logLines, c.log);
    // Every case makes both lookups, the uninstall code first and then the runtime key, even when
    // the first one already answers yes.
    EXPECT_EQ(system.asked, c.asked);
}

// The uninstall codes the check must ask about, on a 64-bit and on a 32-bit system.
const std::string k64 = "{0D3E9E15-DE7A-300B-96F1-B4AF12B96488}";
const std::string k32 = "{A2563E55-3BEC-3828-8D67-E5E8B9E8B675}";

// The rule the cases show: no download when the runtime key exists, and no download and no log
// line when only the uninstall key exists. A missing uninstall key is logged even when the runtime
// key then makes the download unneeded. The default path begins with a slash, so base + "/" + path
// gives the double slash in the first two URLs.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeCheck,
    testing::Values(
        RuntimeCase{"Missing64",
                    true,
                    false,
                    false,
                    "https://vendor.example//Hq7Wn2Zk5Vb9Xc3M/vcredist_x64.exe",
                    {"64-bit VCRT SP is not present"},
                    {k64, "x64"}},
        RuntimeCase{"Missing32",
                    false,
                    false,
                    false,
                    "https://vendor.example//Hq7Wn2Zk5Vb9Xc3M/vcredist_x86.exe",
                    {"32-bit VCRT SP is not present"},
                    {k32, "x86"}},
        // The server's path is joined with a "/" of its own, so a path without one still names a file there.
        RuntimeCase{"Missing64PathWithoutSlash",
                    true,
                    false,
                    false,
                    "https://vendor.example/Hq7Wn2Zk5Vb9Xc3M/vcredist_x64.exe",
                    {"64-bit VCRT SP is not present"},
                    {k64, "x64"},
                    "Hq7Wn2Zk5Vb9Xc3M/vcredist_x64.exe"},
        RuntimeCase{"Missing32PathWithoutSlash",
                    false,
                    false,
                    false,
                    "https://vendor.example/Hq7Wn2Zk5Vb9Xc3M/vcredist_x86.exe",
                    {"32-bit VCRT SP is not present"},
                    {k32, "x86"},
                    "Hq7Wn2Zk5Vb9Xc3M/vcredist_x86.exe"},
        RuntimeCase{"NewerRuntimeWithoutTheUninstallKey",
                    true,
                    false,
                    true,
                    "",
                    {"64-bit VCRT SP is not present", "Newer VC++ RT is present"},
                    {k64, "x64"}},
        RuntimeCase{"BothPresent", true, true, true, "", {"Newer VC++ RT is present"}, {k64, "x64"}},
        RuntimeCase{"UninstallKeyAlone", false, true, false, "", {}, {k32, "x86"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first create removes a stale file in the product's menu folder, and the second create
// replaces the entry rather than adding one. Remove takes only the product's folder and keeps the
// menu folder itself.
TEST(StartMenu, CreatingTwiceLeavesExactlyOneShortcutAndRemovingTakesTheFolder) {
    k4m::test::IsolatedHome home;
    k4m::test::TempDir dir;
    k4m::posix::PosixPlatform platform;
    const fs::path menu = dir / "applications";
    k4m::test::writeFile(menu / "Kandoro4/stale.desktop", "old");
    k4m::createMenu(platform, menu.string(), "/data folder/Kandoro4Manager.exe");
    k4m::createMenu(platform, menu.string(), "/data folder/Kandoro4Manager.exe");
    // directory_iterator has no set order, which does not matter here because exactly one file is
    // expected.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(menu / "Kandoro4"))
        files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"Kandoro 4 Manager.desktop"});
    const std::string entry = k4m::test::readFile(menu / "Kandoro4/Kandoro 4 Manager.desktop");
    EXPECT_NE(entry.find("Comment=Description ...\n"), std::string::npos);
    // Path is the program's own folder, with its space kept as it is.
    EXPECT_NE(entry.find("Path=/data folder\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Kandoro4Manager.exe"), std::string::npos);

    k4m::removeMenu(menu.string());
    EXPECT_FALSE(fs::exists(menu / "Kandoro4"));
    EXPECT_TRUE(fs::exists(menu));
    EXPECT_NO_THROW(k4m::removeMenu(menu.string())); // nothing left to remove
}

// During the call the working folder is the temporary one, so a folder made from the empty menu
// path would show up here. The old working folder is restored afterwards, which still runs because
// EXPECT does not stop the test.
TEST(StartMenu, AnUnknownStartMenuIsAnErrorNotAFolderElsewhere) {
    k4m::test::TempDir dir;
    k4m::posix::PosixPlatform platform;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_THROW(k4m::createMenu(platform, "", "/data/Kandoro4Manager.exe"), std::exception);
    EXPECT_FALSE(fs::exists(dir / "Kandoro4"));
    fs::current_path(before);
}

} // namespace
