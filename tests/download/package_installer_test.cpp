/*
 * Runs installPackage end to end. Each test writes a package built with the pack helpers into a
 * temporary folder and installs it into targets under that same folder. It then checks the files
 * left on disk, the log lines, actions and errors the RecordingHost kept, the profile and the
 * flags in WorkerShared. The cases cover entry order, inflation across threads, broken or cut
 * streams, routing by slot, plugin copies, elevation requests, path errors, mono derivatives,
 * manifest encoding, hostile paths, the damage flag and the size limit of an entry.
 */
#include "core/ini_file.h"
#include "download/entry_inflater.h"
#include "download/package_installer.h"
#include "download/worker_shared.h"
#include "package_writer.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unistd.h>
#include <zlib.h>

namespace k4m {
namespace {

namespace fs = std::filesystem;
using pack::entry;
using pack::lineOnly;
using pack::RawEntry;
using pack::rawPackage;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Keeps every host callback in call order, so a test can compare whole sequences or look for one
// line with logged.
class RecordingHost : public InstallerHost {
public:
    void log(const std::string& line) override { lines.push_back(line); }
    void setLastAction(const std::string& text) override { actions.push_back(text); }
    void addError(const std::string& line) override { errors.push_back(line); }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    std::vector<std::string> lines;
    std::vector<std::string> actions;
    std::vector<std::string> errors;
};

// Every regular file and link under `root` with its bytes (a link with its target), by path relative to root.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Directories get a key ending in "/" with no bytes, so empty folders also show up in a
    // comparison.
    std::map<std::string, std::string> files;
    // The link test comes first, so a planted link is recorded as its target and not read through.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            files[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            files[rel] = test::readFile(it->path());
        else if (it->is_directory())
            files[rel + "/"] = "";
    }
    return files;
}

// Files of the manager's own making that must never be left behind.
std::vector<std::string> leftovers(const fs::path& root) {
    std::vector<std::string> found;
    // Any file ending in ".tmp", at any depth, counts as left behind.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".tmp")) found.push_back(e.path().string());
    }
    return found;
}

class PackageInstallerTest : public ::testing::Test {
protected:
    // Every target lies under the temporary folder and all three formats are on. The profile is
    // attached so plugin copies can record their paths. The packages folder is made up front so
    // install can write there.
    PackageInstallerTest() {
        InstallTargets& t = shared.installTargets;
        t.commonAppDataFolder = (dir / "common").string();
        t.productFolder = (dir / "common" / "Kandoro4").string();
        t.installerFolder = t.productFolder + "/Installer";
        t.soundDataFolder = (dir / "data").string();
        t.cacheFolder = (dir / "data" / "cache").string();
        t.proToolsFolder = (dir / "aax").string();
        t.vst64Folder = (dir / "vst64").string();
        t.vst32Folder = (dir / "vst32").string();
        t.installAAX = t.installVST64 = t.installVST32 = true;
        shared.profile = &profile;
        fs::create_directories(dir / "packages");
    }

    // Writes the package and installs it.
    bool install(const std::string& bytes, PackageSlot slot = {"MAIN", "pkg", false},
                 const std::string& name = "pkg.cxp4", InstallerTuning tuning = {}) {
        // The path is kept in packagePath because the first log line names it.
        packagePath = (dir / "packages" / name).string();
        test::writeFile(packagePath, bytes);
        return installPackage(packagePath, slot, shared, host, tuning);
    }

    // Both helpers take paths with forward slashes, relative to the product folder or the sound
    // data folder.
    fs::path product(const std::string& rel) const { return fs::path(shared.installTargets.productFolder) / rel; }
    fs::path sounds(const std::string& rel) const { return fs::path(shared.installTargets.soundDataFolder) / rel; }

    test::TempDir dir{"k4m-installer"};
    WorkerShared shared;
    IniFile profile;
    RecordingHost host;
    std::string packagePath;
};

// A style entry goes under the product folder and a sample entry under the sound data folder; the
// order of both entries is checked.
TEST_F(PackageInstallerTest, InstallsEntriesInManifestOrderWithEveryLogLineAndAction) {
    const RawEntry style = entry("data\\styles\\Rock.sty", "style bytes");
    const RawEntry sample = entry("data\\sounds\\kit\\snare.wav", std::string(5000, 's'));
    ASSERT_TRUE(install(rawPackage({style, sample})));

    EXPECT_EQ(test::readFile(product("data/styles/Rock.sty")), "style bytes");
    EXPECT_EQ(test::readFile(sounds("data/sounds/kit/snare.wav")), std::string(5000, 's'));
    const std::string stylePath = product("data/styles/Rock.sty").string();
    const std::string samplePath = sounds("data/sounds/kit/snare.wav").string();
    // The log is framed by two empty lines. Each entry gives a "Decompress" line with its manifest
    // line, then an "Installing" line with its target path.
    EXPECT_THAT(host.lines, ElementsAreArray({std::string(), "Installing package [" + packagePath + "]",
                                              "Decompress " + style.line, "Installing [" + stylePath + "]",
                                              "Decompress " + sample.line, "Installing [" + samplePath + "]",
                                              std::string("Installation Completed"), std::string()}));
    // The actions carry no completion step: after "Initialize" and "Check manifest" there are only
    // one "Decompress" and one "Saving" for each entry.
    EXPECT_THAT(host.actions,
                ElementsAreArray({std::string("Initialize"), std::string("Check manifest"), "Decompress " + style.line,
                                  "Saving " + stylePath, "Decompress " + sample.line, "Saving " + samplePath}));
    EXPECT_TRUE(host.errors.empty());
    EXPECT_THAT(leftovers(dir.path()), ::testing::IsEmpty());
}

// The same package gives the same files and the same lines whichever inflater runs and however many threads
// inflate ahead, including a broken stream among them.
TEST_F(PackageInstallerTest, ParallelInflationKeepsTheSequentialOutcome) {
    std::vector<RawEntry> entries;
    // There are 40 entries of growing size, from 1000 to 118000 bytes. Every seventh byte is
    // varied so the streams are not alike.
    for (int i = 0; i < 40; ++i) {
        std::string data(1000 + i * 3000, static_cast<char>('a' + i % 26));
        for (size_t j = 0; j < data.size(); j += 7)
            data[j] = static_cast<char>(j * 31 + i);
        entries.push_back(entry("data\\sounds\\s" + std::to_string(i) + ".wav", data));
    }
    // One stream broken midway gives every run the same single failure, hence the false results
    // and 39 files instead of 40.
    entries[17].stream[entries[17].stream.size() / 2] ^= 0x55;
    const std::string package = rawPackage(entries);

    std::vector<std::string> firstLines;
    std::map<std::string, std::string> firstFiles;
    // The runs vary the thread count, a second setting and the inflater; the first run is the
    // reference the others must match.
    const InstallerTuning tunings[] = {
        {1, 1, Inflater::Zlib}, {1, 8, Inflater::Fastest}, {4, 3, Inflater::Fastest}, {2, 16, Inflater::Zlib}};
    for (const InstallerTuning& tuning : tunings) {
        // The sound folder is cleared and the host reset, so each run starts from nothing.
        fs::remove_all(shared.installTargets.soundDataFolder);
        host = {};
        EXPECT_FALSE(install(package, {"MAIN", "pkg", false}, "pkg.cxp4", tuning));
        const auto files = snapshot(shared.installTargets.soundDataFolder);
        if (firstLines.empty()) {
            firstLines = host.lines;
            firstFiles = files;
            EXPECT_EQ(files.size(), 39u + 2u); // 39 samples and the folders data/ and data/sounds/
            continue;
        }
        EXPECT_EQ(host.lines, firstLines) << "threads " << tuning.threads;
        EXPECT_EQ(files, firstFiles) << "threads " << tuning.threads;
    }
}

// A broken stream fails only its own entry: the entries before and after it are installed, the run
// is still logged as completed, and the result is false.
TEST_F(PackageInstallerTest, ACorruptMiddleStreamFailsOnlyItsEntry) {
    RawEntry bad = entry("data\\b.txt", std::string(20000, 'b'));
    bad.stream[bad.stream.size() / 2] ^= 0xff;
    EXPECT_FALSE(install(rawPackage({entry("data\\a.txt", "aaa"), bad, entry("data\\c.txt", "ccc")})));

    EXPECT_EQ(test::readFile(product("data/a.txt")), "aaa");
    EXPECT_EQ(test::readFile(product("data/c.txt")), "ccc");
    EXPECT_FALSE(fs::exists(product("data/b.txt")));
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_THAT(host.errors[0], ::testing::StartsWith("[pkg.cxp4] Decompression error! "));
    // The error line is the logged line with the package file's name in brackets put in front.
    EXPECT_TRUE(host.logged(host.errors[0].substr(std::string("[pkg.cxp4] ").size())));
    EXPECT_TRUE(host.logged("Installation Completed"));
    EXPECT_THAT(leftovers(dir.path()), ::testing::IsEmpty());
}

// An entry installs when its stream inflates whole within its declared size, bytes after the stream's end
// included; a stream cut short or broken is a decompression error, whatever the inflater: a small entry is
// inflated whole, a large one (over a mebibyte of stream) in pieces.
TEST_F(PackageInstallerTest, AnEntryInstallsWhenItsStreamEndsWholeWithinItsSize) {
    // Noise of 1.5 MiB barely deflates, so its stream stays above the mebibyte that decides the
    // piecewise path.
    std::string noise(1536 * 1024, '\0');
    uint32_t x = 12345;
    for (char& c : noise)
        c = static_cast<char>((x = x * 1103515245 + 12345) >> 23);
    for (const std::string& data : {std::string(3000, 'x'), noise}) {
        const std::string stream = pack::zlibStream(data);
        struct Case {
            const char* name;
            std::string bytes; // the entry's declared bytes
        };
        // Each case is the exact byte run stored for the entry, and the manifest declares its full
        // length.
        const Case cases[] = {
            {"whole", stream},
            {"trailing bytes", stream + "junk"},
            {"a second stream after it", stream + pack::zlibStream("more")},
            {"cut short", stream.substr(0, stream.size() - 3)},
            {"wrong check value", stream.substr(0, stream.size() - 1) + static_cast<char>(stream.back() ^ 1)},
            {"broken in the middle", stream.substr(0, stream.size() / 2) +
                                         static_cast<char>(~stream[stream.size() / 2]) +
                                         stream.substr(stream.size() / 2 + 1)},
            {"not zlib at all", std::string(64, 'z')},
            {"empty", std::string()},
        };
        for (const Inflater inflater : {Inflater::Zlib, Inflater::Fastest}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (inflater == Inflater::Zlib ? ", zlib" : ", fastest") + ", " +
                             std::to_string(data.size()) + " bytes");
                host = {};
                fs::remove_all(dir / "common");
                const std::string name = c.name;
                // Only the first three cases count as whole: bytes after the stream's end, even a
                // second stream, are ignored when they lie within the declared size.
                const bool whole = name == "whole" || name == "trailing bytes" || name == "a second stream after it";
                const std::string package =
                    rawPackage({{"data\\x.txt~" + std::to_string(c.bytes.size()), c.bytes}, entry("data\\y.txt", "y")});
                EXPECT_EQ(install(package, {"MAIN", "pkg", false}, "pkg.cxp4", {0, 8, inflater}), whole);
                EXPECT_EQ(fs::exists(product("data/x.txt")), whole);
                if (whole && fs::exists(product("data/x.txt"))) {
                    // The comparison is made as one boolean so a mismatch does not print a
                    // megabyte and a half of bytes.
                    EXPECT_TRUE(test::readFile(product("data/x.txt")) == data);
                }
                EXPECT_EQ(test::readFile(product("data/y.txt")), "y");
                ASSERT_EQ(host.errors.size(), whole ? 0u : 1u);
                if (!whole) {
                    EXPECT_THAT(host.errors[0], HasSubstr("Decompression error! "));
                }
            }
        }
    }
}

// Paths in written and notWritten are relative to the temporary folder. aax, vst32 and
// createOffline set the switches for one case.
struct EdgeCase {
    const char* name;
    PackageSlot slot;
    std::string packageName;
    std::vector<RawEntry> entries;
    std::vector<std::string> written;    // under the test folder
    std::vector<std::string> notWritten; // under the test folder
    std::vector<std::string> logLines;   // among the log lines
    bool aax = true;
    bool vst32 = true;
    bool createOffline = false;
};

TEST_F(PackageInstallerTest, EdgeCasesOfTargetsOverridesAndSkippedEntries) {
    // The product folder, relative to the temporary folder.
    const std::string p = "common/Kandoro4/";
    const std::vector<EdgeCase> cases = {
        {"sounds-only: other entries skipped, no payload read",
         {"MAIN", "snd", true},
         "snd.cxp3",
         {lineOnly("data\\styles\\x.sty~999"), entry("data\\sounds\\k.wav", "kick")},
         {"data/data/sounds/k.wav"},
         {p + "data/styles/x.sty"},
         {"Skipping data\\styles\\x.sty~999"}},
        {"finder store file: no payload read",
         {"MAIN", "p", false},
         "p.cxp4",
         {lineOnly("data\\.DS_Store~12345"), entry("data\\a.txt", "a")},
         {p + "data/a.txt"},
         {p + "data/.DS_Store"},
         {"Skipped finder store file"}},
        {"zip entries in any letter case are not written",
         {"MAIN", "p", false},
         "p.cxp4",
         {entry("extra\\a.ZiP", "zip"), entry("extra\\b.zip", "zip"), entry("extra\\c.txt", "c")},
         {p + "extra/c.txt"},
         {p + "extra/a.ZiP", p + "extra/a.zip", p + "extra/b.zip"},
         {"Ignoring ZIP file"}},
        {"upper-case extension written in lower case, the name keeps its case",
         {"MAIN", "p", false},
         "p.cxp4",
         {entry("Data\\Kick.WAV", "k")},
         {p + "Data/Kick.wav"},
         {p + "Data/Kick.WAV"},
         {}},
        {"AAX package with the AAX format on unpacks into the cache",
         {"AAX", "kd4_AAX", false},
         "kd4_AAX.cxp4",
         {entry("Kandoro4.aaxplugin\\Contents\\x64\\Kandoro4.aaxplugin", "aax")},
         {"data/cache/Kandoro4.aaxplugin/Contents/x64/Kandoro4.aaxplugin"},
         {"aax/Kandoro4.aaxplugin"},
         {}},
        {"AAX package with the AAX format off writes nothing",
         {"AAX", "kd4_AAX", false},
         "kd4_AAX.cxp4",
         {entry("Kandoro4.aaxplugin\\x.bin", "aax"), entry("data\\sounds\\s.wav", "s")},
         {},
         {"data/cache/Kandoro4.aaxplugin", "aax/Kandoro4.aaxplugin", "data/data/sounds/s.wav"},
         {},
         false},
        {"AAX target without AAX in the name goes to the Pro Tools folder",
         {"AAX", "kd4_pt", false},
         "kd4_pt.cxp4",
         {entry("K.aaxplugin\\x.bin", "aax")},
         {"aax/K.aaxplugin/x.bin"},
         {},
         {}},
        {"MACVST writes only its sound entries",
         {"MACVST", "mac", false},
         "mac.cxp4",
         {entry("Kandoro4.vst\\bin", "mac"), entry("data\\sounds\\m.wav", "m")},
         {"data/data/sounds/m.wav"},
         {p + "Kandoro4.vst/bin", "Kandoro4.vst/bin"},
         {}},
        {"TOP goes to the common application data folder",
         {"TOP", "top", false},
         "top.cxp4",
         {entry("Shared\\t.txt", "t")},
         {"common/Shared/t.txt"},
         {},
         {}},
        {"kandoro4.dll of a 32-bit package with the 32-bit format off stays in the product folder",
         {"WINVST32", "vst32", false},
         "vst32.cxp4",
         {entry("bin\\32\\kandoro4.dll", "dll32")},
         {p + "bin/32/kandoro4.dll"},
         {"vst32/kandoro4.dll"},
         {},
         true,
         false},
        {"kandoro4.dll and soundK7.dll of a 64-bit package are copied to the 64-bit folder",
         {"WINVST64", "vst64", false},
         "vst64.cxp4",
         {entry("bin\\64\\kandoro4.dll", "dll64"), entry("bin\\64\\soundK7.dll", "sk7")},
         {p + "bin/64/kandoro4.dll", "vst64/kandoro4.dll", "vst64/soundK7.dll"},
         {"vst32/kandoro4.dll"},
         {"64-bit VST plugin copied to: " + (dir / "vst64").string()}},
        {"offline package creation writes nothing but the archives",
         {"MAIN", "p", false},
         "p.cxp4",
         {entry("data\\a.txt", "a"), entry("data\\sounds\\b.wav", "b")},
         {},
         {p + "data/a.txt", "data/data/sounds/b.wav"},
         {},
         true,
         true,
         true},
        {"MACPL stores the whole package as the plug-in archive",
         {"MACPL", "mpl", false},
         "mpl.cxp4",
         {entry("x", "x")},
         {p + "Installer/kd4_plugins.zip"},
         {p + "x"},
         {"Copying plugin archive"},
         true,
         true,
         true},
    };
    // Every target folder is cleared and the switches set for each case; every case must succeed
    // with no error line.
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "common");
        fs::remove_all(dir / "data");
        fs::remove_all(dir / "aax");
        fs::remove_all(dir / "vst64");
        fs::remove_all(dir / "vst32");
        host = {};
        shared.installTargets.installAAX = c.aax;
        shared.installTargets.installVST32 = c.vst32;
        shared.createOffline = c.createOffline;
        EXPECT_TRUE(install(rawPackage(c.entries), c.slot, c.packageName));
        for (const std::string& f : c.written)
            EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
        for (const std::string& f : c.notWritten)
            EXPECT_FALSE(fs::exists(dir / f)) << f;
        for (const std::string& l : c.logLines)
            EXPECT_THAT(host.lines, Contains(l));
        EXPECT_TRUE(host.errors.empty());
    }
}

TEST_F(PackageInstallerTest, PluginCopiesRecordTheirPathsInTheProfile) {
    // Copying a 32-bit plugin writes its full path under General, as VST32 for kandoro4.dll and
    // SK7_VST32 for soundK7.dll; no 64-bit key appears.
    ASSERT_TRUE(install(rawPackage({entry("bin\\32\\kandoro4.dll", "k"), entry("bin\\32\\soundK7.dll", "s")}),
                        {"WINVST32", "v", false}, "v.cxp4"));
    EXPECT_EQ(profile.readString("General", "VST32", ""), (dir / "vst32" / "kandoro4.dll").string());
    EXPECT_EQ(profile.readString("General", "SK7_VST32", ""), (dir / "vst32" / "soundK7.dll").string());
    EXPECT_FALSE(profile.valueExists("General", "VST64"));
    EXPECT_EQ(test::readFile(dir / "vst32" / "soundK7.dll"), "s");
    EXPECT_TRUE(host.logged("32-bit VST plugin copied to: " + (dir / "vst32").string()));
}

// As root no folder refuses a write; a folder in the way of the file does, for everyone.
TEST_F(PackageInstallerTest, RefusedWritesInPluginFoldersAskForElevation) {
    // A folder planted at a file's own path makes the write fail even as root. This stands in for
    // a refused write in a plugin folder.
    fs::create_directories(dir / "aax" / "K.aaxplugin" / "x.bin" / "in-the-way");
    fs::create_directories(dir / "vst64" / "kandoro4.dll" / "in-the-way");
    // In the AAX target a refused file asks for elevation but does not fail the package: the next
    // entry is still written and the result is true.
    EXPECT_TRUE(install(rawPackage({entry("K.aaxplugin\\x.bin", "aax"), entry("K.aaxplugin\\y.bin", "y")}),
                        {"AAX", "pt", false}, "pt.cxp4"));
    EXPECT_TRUE(host.logged("Elevation needed for AAX"));
    EXPECT_TRUE(fs::is_regular_file(dir / "aax" / "K.aaxplugin" / "y.bin"));
    EXPECT_TRUE(shared.elevationNeeded);

    // The flag is cleared so the second half shows it set anew.
    shared.elevationNeeded = false;
    host = {};
    EXPECT_TRUE(install(rawPackage({entry("bin\\64\\kandoro4.dll", "k")}), {"WINVST64", "v", false}, "v.cxp4"));
    EXPECT_TRUE(host.logged("Elevation needed for " + (dir / "vst64").string()));
    EXPECT_TRUE(shared.elevationNeeded);
    // The copy in the product folder is written even though the copy to the 64-bit folder was
    // refused.
    EXPECT_TRUE(fs::is_regular_file(product("bin/64/kandoro4.dll")));
    EXPECT_THAT(leftovers(dir.path()), ::testing::IsEmpty());
}

TEST_F(PackageInstallerTest, ARefusedWriteElsewhereEndsThePackage) {
    // A folder planted where b.txt belongs refuses that write.
    fs::create_directories(product("data/b.txt/in-the-way"));
    EXPECT_FALSE(
        install(rawPackage({entry("data\\a.txt", "a"), entry("data\\b.txt", "b"), entry("data\\c.txt", "c")})));
    EXPECT_TRUE(fs::exists(product("data/a.txt")));
    EXPECT_FALSE(fs::exists(product("data/c.txt")));
    // A refused write outside the plugin folders stops the package at once. The error line is the
    // target path, c.txt is never decompressed and no completion is logged.
    ASSERT_EQ(host.errors, std::vector<std::string>{"[pkg.cxp4] " + product("data/b.txt").string()});
    EXPECT_THAT(host.lines.back(), ::testing::StartsWith(product("data/b.txt").string() + " ["));
    EXPECT_FALSE(host.logged("Installation Completed"));
    // Deflating "c" gives the same stream whatever the entry's path, so its manifest line can be
    // rebuilt here.
    EXPECT_FALSE(host.logged("Decompress data\\c.txt~" + std::to_string(entry("x", "c").stream.size())));
}

// A folder that cannot be made for an entry (a file in its place, a name longer than the system allows) is a
// "Path Error": that entry is passed over, the later ones are still installed, and the package fails.
TEST_F(PackageInstallerTest, AFolderThatCannotBeMadeFailsThePackageAndTheRestInstalls) {
    struct Case {
        const char* name;
        std::string entryPath; // of the entry whose folder cannot be made
        std::string file;      // planted where a folder belongs, under the product folder (empty: none)
    };
    // A folder name of 300 characters, longer than common file systems allow for one name.
    const std::string tooLong(300, 'n');
    const Case cases[] = {
        {"a file where its folder belongs", "blocked\\b.txt", "blocked"},
        {"a file where a folder further up belongs", "deep\\er\\b.txt", "deep"},
        {"a folder name too long for the system", tooLong + "\\b.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "common");
        host = {};
        // The planted file sits where the entry needs a folder.
        if (!c.file.empty()) test::writeFile(product(c.file), "in the way");
        const RawEntry blocked = entry(c.entryPath, "b");
        EXPECT_FALSE(install(rawPackage({entry("data\\a.txt", "a"), blocked, entry("data\\c.txt", "c")})));

        std::string relative = c.entryPath;
        // Entry paths use backslashes, while product expects forward slashes.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const std::string full = product(relative).string();
        EXPECT_EQ(host.errors, std::vector<std::string>{"[pkg.cxp4] Path Error [" + full + "]"});
        const auto at = std::find(host.lines.begin(), host.lines.end(), "Path Error [" + full + "]");
        ASSERT_NE(at, host.lines.end());
        // The "Path Error" line comes right after the entry's "Installing" line.
        EXPECT_EQ(*(at - 1), "Installing [" + full + "]");
        EXPECT_EQ(test::readFile(product("data/a.txt")), "a");
        EXPECT_EQ(test::readFile(product("data/c.txt")), "c");
        std::error_code ec;
        // The error_code form keeps an error from the overlong name from throwing.
        EXPECT_FALSE(fs::exists(product(relative), ec));
        if (!c.file.empty()) {
            EXPECT_EQ(test::readFile(product(c.file)), "in the way");
        }
        EXPECT_THAT(leftovers(dir.path()), ::testing::IsEmpty());
    }
}

// Only a failure of the package file's own bytes counts as damage: fetching it again may help. A folder that
// refuses the files does not.
TEST_F(PackageInstallerTest, TellsWhetherAFailureLiesWithThePackageFile) {
    RawEntry corrupt = entry("data\\b.txt", std::string(20000, 'b'));
    corrupt.stream[corrupt.stream.size() / 2] ^= 0xff;
    // The second entry needs the folder "blocked", which the blocked cases fill with a file.
    const std::string whole = rawPackage({entry("data\\a.txt", "a"), entry("blocked\\b.txt", "b")});
    struct Case {
        const char* name;
        std::string package;
        bool blocked; // a file where the folder "blocked" belongs, a folder where "data/a.txt" belongs
        bool installed;
        bool damaged;
    };
    const Case cases[] = {
        {"whole", whole, false, true, false},
        {"a corrupt stream", rawPackage({entry("data\\a.txt", "a"), corrupt}), false, false, true},
        {"cut short", whole.substr(0, whole.size() - 3), false, false, true},
        {"bytes after a stream",
         rawPackage(
             {{"data\\a.txt~" + std::to_string(entry("x", "a").stream.size() + 4), entry("x", "a").stream + "junk"}}),
         false, true, false},
        {"cut inside the manifest", whole.substr(0, 9), false, false, true},
        {"a size that is no number", rawPackage({{"data\\a.txt~1x", "a"}}), false, false, true},
        {"folders in the way", whole, true, false, false},
        {"a corrupt stream and folders in the way", rawPackage({corrupt, entry("data\\a.txt", "a")}), true, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "common");
        if (c.blocked) {
            test::writeFile(product("blocked"), "in the way");
            // A folder where data/a.txt belongs refuses that file too, so no entry of the whole
            // package can be written.
            fs::create_directories(product("data/a.txt/in-the-way"));
        }
        packagePath = (dir / "packages" / "pkg.cxp4").string();
        test::writeFile(packagePath, c.package);
        // The flag starts opposite to the expected value, which proves installPackage sets it in
        // every case rather than leaving it alone.
        bool damaged = !c.damaged;
        EXPECT_EQ(installPackage(packagePath, {"MAIN", "pkg", false}, shared, host, {}, &damaged), c.installed);
        EXPECT_EQ(damaged, c.damaged);
    }
}

// The superuser makes any folder; the case runs as an ordinary user too (installer_refused_folder_as_user).
TEST_F(PackageInstallerTest, AFolderRefusedForWantOfRights) {
    // Permission bits do not stop the superuser, so the case would prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser makes any folder";
    // In the Pro Tools folder it is a write refused there: the elevated copy does it, the package has not failed.
    fs::create_directories(dir / "aax");
    // A read-only Pro Tools folder keeps the bundle folder from being made.
    fs::permissions(dir / "aax", fs::perms(0555));
    EXPECT_TRUE(install(rawPackage({entry("K.aaxplugin\\x.bin", "aax")}), {"AAX", "pt", false}, "pt.cxp4"));
    const std::string bundle = (dir / "aax" / "K.aaxplugin" / "x.bin").string();
    const auto at = std::find(host.lines.begin(), host.lines.end(), "Path Error [" + bundle + "]");
    ASSERT_NE(at, host.lines.end());
    // The path error in that folder is followed by the elevation request, with no error line.
    EXPECT_EQ(*(at + 1), "Elevation needed for AAX");
    EXPECT_TRUE(shared.elevationNeeded);
    EXPECT_TRUE(host.errors.empty());

    // Anywhere else the package fails.
    host = {};
    fs::create_directories(product(""));
    // A read-only product folder gives a "Path Error" line and a failed package.
    fs::permissions(product(""), fs::perms(0555));
    EXPECT_FALSE(install(rawPackage({entry("data\\a.txt", "a")})));
    EXPECT_EQ(host.errors, std::vector<std::string>{"[pkg.cxp4] Path Error [" + product("data/a.txt").string() + "]"});
    // The bits are set back so the contents of these folders can be deleted again.
    fs::permissions(dir / "aax", fs::perms(0755));
    fs::permissions(product(""), fs::perms(0755));
}

TEST_F(PackageInstallerTest, MonoDerivativeKeepsTheFirstChannelAndIsNotRecreated) {
    std::string stereo;
    // 300000 bytes with a repeating pattern, so each byte of the derivative can be checked.
    for (int i = 0; i < 300000; ++i)
        stereo += static_cast<char>(i % 251);
    // A sound whose name holds " CS" and " _s" gets a mono derivative, here "Kick CS _s01.wav"
    // becoming "Kick _c01.wav".
    ASSERT_TRUE(install(rawPackage({entry("data\\sounds\\Kit\\Kick CS _s01.wav", stereo)})));
    std::string mono;
    // The expected derivative keeps the first two of every four bytes, counted from the start of
    // the file.
    for (size_t i = 0; i < stereo.size(); ++i)
        if (i % 4 < 2) mono += stereo[i];
    EXPECT_EQ(test::readFile(sounds("data/sounds/Kit/Kick _c01.wav")), mono);
    EXPECT_TRUE(host.logged("Extracting Kick CS _s01.wav..."));
    EXPECT_THAT(host.actions, Contains("CSTOCM [" + sounds("data/sounds/Kit/Kick CS _s01.wav").string() + "]"));

    // The existing derivative is replaced by marker text. The second install leaves it as it is
    // and logs no extraction.
    test::writeFile(sounds("data/sounds/Kit/Kick _c01.wav"), "kept");
    host = {};
    ASSERT_TRUE(install(rawPackage({entry("data\\sounds\\Kit\\Kick CS _s01.wav", stereo)})));
    EXPECT_EQ(test::readFile(sounds("data/sounds/Kit/Kick _c01.wav")), "kept");
    EXPECT_FALSE(host.logged("Extracting Kick CS _s01.wav..."));
}

TEST_F(PackageInstallerTest, MonoDerivativesStayInsideTheirFolder) {
    // Removing " CS" can turn a folder named ". CS." into "..", and the " _c" folder of a derivative is not the
    // " _s" folder its source was written through: neither may carry the derivative out of the destination.
    fs::create_directories(dir / "outside");
    fs::create_directories(product(""));
    // The link stands where the derivative of "Kit _s" would be written, leading out of the
    // product folder.
    fs::create_directory_symlink(dir / "outside", product("Kit _c"));
    const std::string stereo(4000, 's');
    struct Case {
        const char* name;
        std::string entryPath;
    };
    const Case cases[] = {
        {"a folder that becomes ..", ". CS.\\Kick _s CS .wav"},
        {"a link where the derivative's folder is", "Kit _s\\Kick CS .wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = {};
        // Each case fails with one error line and no completion, leaves the outside folder empty
        // and writes no file named "Kick _c".
        EXPECT_FALSE(install(rawPackage({entry(c.entryPath, stereo)})));
        EXPECT_THAT(snapshot(dir / "outside"), ::testing::IsEmpty());
        EXPECT_THAT(snapshot(dir / "common"), Not(Contains(::testing::Key(::testing::HasSubstr("Kick _c")))));
        EXPECT_THAT(leftovers(dir.path()), ::testing::IsEmpty());
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_FALSE(host.logged("Installation Completed"));
    }
}

TEST(MonoDerivativePath, ReplacesTheFirstMarkersOnly) {
    // Only the first " CS" is dropped and only the first " _s" turned into " _c"; later markers
    // stay as they are.
    EXPECT_EQ(monoDerivativePath("/d/Kick CS _s1 CS _s.wav"), "/d/Kick _c1 CS _s.wav");
    EXPECT_EQ(monoDerivativePath("/d/A CS _sB"), "/d/A _cB");
}

TEST_F(PackageInstallerTest, ManifestTextIsDecodedByItsByteOrderMarkOrAsWindows1252) {
    // Without a byte order mark the byte 0xE9 is read as Windows-1252 "é" and written as its two
    // UTF-8 bytes.
    ASSERT_TRUE(install(rawPackage({entry("data\\Caf\xe9.txt", "1252")})));
    EXPECT_EQ(test::readFile(product("data/Caf\xc3\xa9.txt")), "1252");
    // With a UTF-8 byte order mark before the manifest, the UTF-8 bytes are kept as they are.
    ASSERT_TRUE(install(rawPackage({entry("data\\\xc3\xa9t\xc3\xa9.txt", "utf8")}, "\xef\xbb\xbf")));
    EXPECT_EQ(test::readFile(product("data/\xc3\xa9t\xc3\xa9.txt")), "utf8");
}

// Hostile packages: each fails as a package with its error line, and nothing outside the destination folders
// changes — neither beside them nor through a link planted in them.
TEST_F(PackageInstallerTest, HostilePackagesFailWithoutTouchingAnythingOutside) {
    fs::create_directories(dir / "outside");
    test::writeFile(dir / "outside" / "keep.txt", "keep");
    fs::create_directories(product("data"));
    // A link inside the data folder leads to the outside folder, where keep.txt must stay
    // untouched.
    fs::create_directory_symlink(dir / "outside", product("data/link"));
    const std::string good = entry("data\\ok.txt", "ok").line;
    const RawEntry ok = entry("data\\ok.txt", "ok");
    const std::string payload = pack::zlibStream("evil");
    // The stream is valid and its size correct, so only the path is at fault.
    auto evil = [&](const std::string& path) { return RawEntry{path + "~" + std::to_string(payload.size()), payload}; };
    // Writes a signed count as four bytes, least significant first. These cases use it as the
    // manifest length of packages built by hand.
    auto header = [](int32_t n) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(n) >> (8 * i)) & 0xff);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string package;
        // A package whose manifest cannot be read installs nothing, not even the good entry.
        bool okFirst = true; // the good entry comes first and is installed
    };
    const Case cases[] = {
        {"parent folder", rawPackage({ok, evil("..\\..\\..\\outside\\evil.txt")})},
        {"parent inside the path", rawPackage({ok, evil("data\\..\\..\\..\\..\\outside\\evil.txt")})},
        {"dots and blanks", rawPackage({ok, evil("... \\outside\\evil.txt")})},
        {"absolute", rawPackage({ok, evil("\\tmp\\evil.txt")})},
        {"absolute with slash", rawPackage({ok, evil("/tmp/evil.txt")})},
        {"drive letter", rawPackage({ok, evil("C:\\evil.txt")})},
        {"UNC", rawPackage({ok, evil("\\\\server\\share\\evil.txt")})},
        {"colon", rawPackage({ok, evil("data\\evil.txt:stream")})},
        {"control character", rawPackage({ok, evil("data\\ev\x01il.txt")})},
        {"through a link", rawPackage({ok, evil("data\\link\\evil.txt")})},
        {"negative size", rawPackage({ok, {"data\\x.txt~-5", payload}})},
        {"size not a number", rawPackage({ok, {"data\\x.txt~12ab", payload}})},
        {"no size", rawPackage({ok, {"data\\x.txt", payload}})},
        {"manifest length negative", header(-1) + good, false},
        {"manifest length beyond the end", header(100000) + good, false},
        {"shorter than its length", std::string("\x01\x00", 2), false},
    };
    // Taken once, so every case is compared with the same starting state.
    const auto before = snapshot(dir / "outside");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = {};
        // ok.txt is removed before each case, so the last check sees whether that case installed
        // it.
        fs::remove(product("data/ok.txt"));
        EXPECT_FALSE(install(c.package));
        EXPECT_EQ(snapshot(dir / "outside"), before);
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_THAT(host.errors[0], ::testing::StartsWith("[pkg.cxp4] "));
        EXPECT_FALSE(host.logged("Installation Completed"));
        EXPECT_FALSE(fs::exists(product("data/x.txt")));
        // No entry may make an "outside" folder inside the common folder either.
        EXPECT_FALSE(fs::exists(dir / "common" / "outside"));
        EXPECT_THAT(leftovers(dir.path()), ::testing::IsEmpty());
        EXPECT_EQ(fs::exists(product("data/ok.txt")), c.okFirst); // the entry before a refused one is installed
    }
}

// A package file cut short: each entry whose data it cuts fails with a decompression error and the manifest is
// walked to its end, so entries that need no data are still seen; the package fails and counts as damaged.
TEST_F(PackageInstallerTest, AnEntryCutByTheEndOfTheFileFailsAloneAndTheLoopGoesOn) {
    // Ten thousand noise bytes give a stream long enough to be cut partway through.
    std::string noise(10000, '\0');
    uint32_t x = 12345;
    for (char& c : noise)
        c = static_cast<char>((x = x * 1103515245 + 12345) >> 23);
    const RawEntry first = entry("data\\a.txt", "aaa");
    const RawEntry cutEntry = entry("data\\b.txt", noise);
    const RawEntry after = entry("data\\c.txt", "ccc");
    // A store entry of size 0 needs no data, so it is still seen after the cut.
    const RawEntry store = lineOnly("data\\.DS_Store~0");
    const std::string cutMessage = "Decompression error! the package ends inside the entry's data";
    struct Case {
        const char* name;
        std::string package;
        std::vector<std::string> failed; // the entries' lines, in order
    };
    const std::string full = rawPackage({first, cutEntry, store, after});
    const Case cases[] = {
        // the file ends inside the second stream: it and the one after it are cut
        {"cut file", full.substr(0, full.size() - after.stream.size() - 100), {cutEntry.line, after.line}},
        // a size that reaches past the end: only that entry's data is missing
        {"size past the end",
         rawPackage({first, {"data\\b.txt~999999", cutEntry.stream}, store}),
         {"data\\b.txt~999999"}},
    };
    for (const Case& c : cases) {
        for (const Inflater inflater : {Inflater::Zlib, Inflater::Fastest}) {
            SCOPED_TRACE(std::string(c.name) + (inflater == Inflater::Zlib ? ", zlib" : ", fastest"));
            host = {};
            fs::remove_all(dir / "common");
            packagePath = (dir / "packages" / "pkg.cxp4").string();
            test::writeFile(packagePath, c.package);
            bool damaged = false;
            EXPECT_FALSE(installPackage(packagePath, {"MAIN", "pkg", false}, shared, host, {0, 8, inflater}, &damaged));
            // Data missing from the file counts as damage, with either inflater.
            EXPECT_TRUE(damaged);
            EXPECT_EQ(test::readFile(product("data/a.txt")), "aaa");
            EXPECT_FALSE(fs::exists(product("data/b.txt")));
            EXPECT_FALSE(fs::exists(product("data/c.txt")));
            std::vector<std::string> errors;
            for (const std::string& line : c.failed) {
                errors.push_back("[pkg.cxp4] " + cutMessage);
                // each failed entry's own error line follows its own "Decompress" line
                const auto at = std::find(host.lines.begin(), host.lines.end(), "Decompress " + line);
                ASSERT_NE(at, host.lines.end()) << line;
                ASSERT_NE(at + 1, host.lines.end());
                EXPECT_EQ(*(at + 1), cutMessage);
            }
            // One error line per cut entry, in manifest order, each with the package name in
            // front.
            EXPECT_EQ(host.errors, errors);
            EXPECT_TRUE(host.logged("Skipped finder store file"));
            // Completion is still logged even though the package fails.
            EXPECT_TRUE(host.logged("Installation Completed"));
            EXPECT_THAT(leftovers(dir.path()), ::testing::IsEmpty());
        }
    }
}

TEST_F(PackageInstallerTest, AnEntryBeyondFourGibibytesFails) {
    // One mebibyte of zeros deflated from a fresh state and flushed to a byte boundary can be repeated at will;
    // the stream then ends with an empty final block and the Adler-32 of that many zeros.
    z_stream z{};
    // Raw deflate at level 9; a full flush after the mebibyte leaves the output on a byte boundary
    // and resets the state, so the same bytes can be repeated.
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string zeros(1 << 20, '\0');
    // 64 KiB is ample room for one deflated mebibyte of zeros.
    std::string block(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    ASSERT_EQ(z.avail_in, 0u);
    block.resize(block.size() - z.avail_out);
    deflateEnd(&z);
    // One mebibyte more than kMaxEntryBytes holds, so the inflated size passes the limit.
    const uint64_t blocks = (kMaxEntryBytes >> 20) + 1;
    // A zlib header starts the stream.
    std::string stream = "\x78\x01";
    for (uint64_t i = 0; i < blocks; ++i)
        stream += block;
    stream += std::string("\x03\x00", 2);
    // For n zeros the Adler-32 low sum stays 1 and the high sum becomes n mod 65521, so the value
    // is (n mod 65521) << 16 | 1.
    const uint32_t adler = static_cast<uint32_t>(((blocks << 20) % 65521) << 16 | 1);
    // The check value goes most significant byte first, as zlib stores it.
    for (int shift = 24; shift >= 0; shift -= 8)
        stream += static_cast<char>((adler >> shift) & 0xff);
    // A target without a folder: the entry is inflated and checked but never written.
    EXPECT_FALSE(install(rawPackage({{"big.bin~" + std::to_string(stream.size()), stream}}), {"MACVST", "m", false}));
    ASSERT_EQ(host.errors.size(), 1u);
    // The error names the 4 GiB limit.
    EXPECT_THAT(host.errors[0], HasSubstr("4 GiB"));
}

} // namespace
} // namespace k4m
