// The installation record: its line format read back and its hostile lines refused, the recorder that appends
// before every file takes its name, and a run killed at real moments that never leaves a written file out.
#include "child_process.h"
#include "core/content_hash.h"
#include "core/ini_file.h"
#include "download/install_record.h"
#include "download/package_installer.h"
#include "download/worker_shared.h"
#include "package_writer.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

namespace k4m {
namespace {

namespace fs = std::filesystem;
using pack::entry;
using pack::rawPackage;
using test::readFile;
using test::writeFile;

// A record line with a correct check, whatever its fields.
std::string withCheck(const std::string& fields) {
    // The check is the content hash of all the fields before it, appended after one more tab, so
    // editing any field after the check was made leaves a line that fails, as the "a field changed
    // after the check" case relies on.
    return fields + '\t' + hashText(ContentHash::of(fields));
}

// One fixed digest shared by every test; its values only need to come back unchanged. The good
// line below carries the same negative second value and parses, while a negative size is refused.
const FileDigest kDigest{5, -123456789, 0x0123456789abcdefull};

TEST(InstallRecordLine, NamesOfEveryKindReadBackAsWritten) {
    // Each path carries names a tab-separated, line-based format has to escape or keep intact:
    // tabs, line feeds, backslashes, percent signs, a control byte, non-Latin letters and a
    // leading dot.
    const std::vector<std::vector<std::string>> paths = {
        {"data", "sounds", "Kit", "Kick CS _s01.wav"},
        {"tab\there", "100%", "back\\slash", "line\nbreak", "del\x7f"},
        {"Дми Müller", "日本.wav"},
        {"cache", ".k4m hidden"},
    };
    for (const auto& names : paths) {
        // The package field itself holds a tab and a percent sign, so escaping has to cover the
        // package, not only the path names.
        const RecordedFile file{"pkg\t%id", RecordRoot::Kd3Data, names, kDigest};
        const std::string line = recordLine(file);
        SCOPED_TRACE(line);
        // Exactly one line feed, at the end, and six tabs (package, root, path, size, time, hash
        // and check as seven fields) prove every tab and line feed inside the names was escaped.
        ASSERT_TRUE(line.ends_with('\n'));
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6);
        // parseRecordLine takes a line without its line feed, so it is cut off first; the parsed
        // file must equal the written one field by field.
        EXPECT_EQ(parseRecordLine(std::string_view(line).substr(0, line.size() - 1)), file);
    }
}

TEST(InstallRecordLine, ABrokenOrHostileLineNamesNothing) {
    const std::string good = "pkg\tdata\tdata/sounds/kick.wav\t5\t-123456789\t0123456789abcdef";
    ASSERT_TRUE(parseRecordLine(withCheck(good)));
    // A trailing carriage return after the check is tolerated rather than read as part of the
    // check.
    ASSERT_TRUE(parseRecordLine(withCheck(good) + "\r")) << "a record edited on Windows";
    struct Case {
        const char* name;
        std::string line;
    };
    // Every case except the two about the check itself carries a valid check, so its refusal has
    // to come from the field rules. Escapes are decoded before a name is judged: "%2E%2E" is
    // refused as a climb, and a lower-case or cut-short escape is refused outright.
    const Case cases[] = {
        {"wrong check", good + "\t0000000000000000"},
        {"no check", good},
        {"a field changed after the check", withCheck(good).replace(good.find("kick"), 4, "kock")},
        {"unknown root", withCheck("pkg\tetc\tpasswd\t5\t1\t0123456789abcdef")},
        {"climbs out", withCheck("pkg\tdata\t../../etc/x\t5\t1\t0123456789abcdef")},
        {"climbs in the middle", withCheck("pkg\tdata\tdata/../../x\t5\t1\t0123456789abcdef")},
        {"escaped climb", withCheck("pkg\tdata\t%2E%2E/x\t5\t1\t0123456789abcdef")},
        {"absolute", withCheck("pkg\tdata\t/etc/passwd\t5\t1\t0123456789abcdef")},
        {"escaped separator", withCheck("pkg\tdata\tx%2F..%2F..%2Fetc\t5\t1\t0123456789abcdef")},
        {"empty name", withCheck("pkg\tdata\tdata//x\t5\t1\t0123456789abcdef")},
        {"dot name", withCheck("pkg\tdata\t./x\t5\t1\t0123456789abcdef")},
        {"no path", withCheck("pkg\tdata\t\t5\t1\t0123456789abcdef")},
        {"bad escape", withCheck("pkg\tdata\tx%2\t5\t1\t0123456789abcdef")},
        {"lower-case escape", withCheck("pkg\tdata\tx%2e\t5\t1\t0123456789abcdef")},
        {"no package", withCheck("\tdata\tx\t5\t1\t0123456789abcdef")},
        {"negative size", withCheck("pkg\tdata\tx\t-5\t1\t0123456789abcdef")},
        {"size not a number", withCheck("pkg\tdata\tx\t5k\t1\t0123456789abcdef")},
        {"time not a number", withCheck("pkg\tdata\tx\t5\t1.5\t0123456789abcdef")},
        {"short hash", withCheck("pkg\tdata\tx\t5\t1\t0123456789abcde")},
        {"a field too many", withCheck(good + "\textra")},
        {"a field too few", withCheck("pkg\tdata\tx\t5\t0123456789abcdef")},
    };
    // parseRecordLine yields something that tests false for every one of these lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseRecordLine(c.line));
    }
}

TEST(InstallRecordText, OnlyWholeValidLinesCount) {
    const RecordedFile a{"a", RecordRoot::Data, {"data", "a.wav"}, kDigest};
    const RecordedFile b{"b", RecordRoot::Common, {"b.txt"}, kDigest};
    const std::string lineB = recordLine(b);
    // The text holds a header, a, a comment, a garbage line, b, and a second copy of b without its
    // line feed. Only a and b come back: comment and garbage lines are skipped, and the
    // unterminated copy is dropped although its fields are valid.
    const std::string text = std::string(kInstallRecordHeader) + recordLine(a) + "# a comment\n" + "garbage\n" + lineB +
                             lineB.substr(0, lineB.size() - 1); // the last line lost its line feed
    EXPECT_EQ(parseRecord(text), (std::vector<RecordedFile>{a, b}));
}

TEST(RecordRoots, TheNearestRootHoldsAFileAndNothingOutsideIsLocated) {
    // The roots overlap: product lies inside common, and data is another folder under common.
    // locate picks the nearest root that holds the path.
    RecordRoots roots;
    roots.common = "/home/u/.local/share";
    // The trailing slash on the product root still matches: the path below is under both common
    // and product, and product wins, giving data, styles, a.sty rather than a list starting with
    // the product folder's own name.
    roots.product = "/home/u/.local/share/Kandoro4/";
    roots.data = "/home/u/.local/share/K4 Data";
    roots.vst64 = "/home/u/.vst";
    using Located = std::optional<std::pair<RecordRoot, std::vector<std::string>>>;
    EXPECT_EQ(roots.locate("/home/u/.local/share/Kandoro4/data/styles/a.sty"),
              Located({RecordRoot::Product, {"data", "styles", "a.sty"}}));
    EXPECT_EQ(roots.locate("/home/u/.local/share/K4 Data/data/sounds/k.wav"),
              Located({RecordRoot::Data, {"data", "sounds", "k.wav"}}));
    // This path is under common and under no nearer root, so common takes it with names Other and
    // x.
    EXPECT_EQ(roots.locate("/home/u/.local/share/Other/x"), Located({RecordRoot::Common, {"Other", "x"}}));
    EXPECT_EQ(roots.locate("/home/u/.vst/kandoro4.dll"), Located({RecordRoot::Vst64, {"kandoro4.dll"}}));
    // The remaining cases are refused: the root itself, a path with "..", which is refused rather
    // than resolved, a sibling folder sharing the textual prefix ".vst" (so roots match whole path
    // components only), and a relative path.
    EXPECT_EQ(roots.locate("/home/u/.vst"), std::nullopt) << "a root is no file in it";
    EXPECT_EQ(roots.locate("/home/u/.vst/../notes.txt"), std::nullopt);
    EXPECT_EQ(roots.locate("/home/u/.vstx/kandoro4.dll"), std::nullopt);
    EXPECT_EQ(roots.locate("relative/x"), std::nullopt);

    // Sounds put into the previous generation's folder are recorded under a root of their own.
    InstallTargets t;
    t.dataFolder = "/home/u/K4 Data";
    t.soundDataFolder = t.dataFolder;
    // When sounds share the data folder, the Kd3Data root stays empty, so nothing is located under
    // it.
    EXPECT_EQ(recordRootsOf(t).kd3Data, "");
    // Once the sound folder differs, files under it are located under Kd3Data instead of Data.
    t.soundDataFolder = "/home/u/K3 Data";
    EXPECT_EQ(recordRootsOf(t).locate("/home/u/K3 Data/data/sounds/a.wav"),
              Located({RecordRoot::Kd3Data, {"data", "sounds", "a.wav"}}));
}

class InstallRecorderTest : public testing::Test {
protected:
    // Only the data root is set, so files under dir/data are recordable and any other place is
    // refused.
    InstallRecorderTest() { roots.data = (dir / "data").string(); }
    std::vector<RecordedFile> recorded() const { return readInstallRecord(file); }

    test::TempDir dir{"k4m-record"};
    // Nothing in the fixture creates the Installer folder, so the recorder's first write has to.
    fs::path file = dir / "Installer" / kInstallRecordName;
    RecordRoots roots;
};

TEST_F(InstallRecorderTest, AppendsOneLinePerFileAndRefusesAFileOutsideTheRoots) {
    {
        // The recorder goes out of scope before the record is read back.
        InstallRecorder recorder(file, roots);
        recorder.record("a", dir / "data" / "x" / "one.wav", kDigest);
        recorder.record("b", dir / "data" / "two.wav", kDigest);
        // A file outside every root throws, and the expected record below shows it appended
        // nothing.
        EXPECT_THROW(recorder.record("b", dir / "elsewhere.txt", kDigest), std::runtime_error);
    }
    // Names are relative to the data root: dir/data/x/one.wav becomes x, one.wav.
    EXPECT_EQ(recorded(), (std::vector<RecordedFile>{{"a", RecordRoot::Data, {"x", "one.wav"}, kDigest},
                                                     {"b", RecordRoot::Data, {"two.wav"}, kDigest}}));
    // A record created from nothing starts with the header.
    EXPECT_TRUE(readFile(file).starts_with(kInstallRecordHeader));
}

// A killed run can leave its last line cut short: appending to it would glue the next line on and lose it.
TEST_F(InstallRecorderTest, ALineCutShortByAKillIsDroppedBeforeTheNextRunAppends) {
    const RecordedFile kept{"a", RecordRoot::Data, {"kept.wav"}, kDigest};
    const std::string torn = recordLine({"a", RecordRoot::Data, {"torn.wav"}, kDigest});
    // The record starts as header, kept, kept again, then half a line with no line feed.
    writeFile(file, std::string(kInstallRecordHeader) + recordLine(kept) + recordLine(kept) +
                        torn.substr(0, torn.size() / 2));
    {
        InstallRecorder recorder(file, roots);
        recorder.record("b", dir / "data" / "next.wav", kDigest);
    }
    // After the next run appends, the half line is gone and the repeated line appears once:
    // header, kept, next. So opening the record rewrites it with each valid line once before
    // anything is added.
    EXPECT_EQ(recorded(), (std::vector<RecordedFile>{kept, {"b", RecordRoot::Data, {"next.wav"}, kDigest}}));
    EXPECT_EQ(readFile(file), std::string(kInstallRecordHeader) + recordLine(kept) +
                                  recordLine({"b", RecordRoot::Data, {"next.wav"}, kDigest}));
}

TEST_F(InstallRecorderTest, ALinkInTheRecordsPlaceIsNeitherFollowedNorReplaced) {
    writeFile(dir / "elsewhere.txt", "user's");
    fs::create_directories(file.parent_path());
    fs::create_symlink(dir / "elsewhere.txt", file);
    // Constructing the recorder over the link succeeds; the refusal only comes with the first
    // record call.
    InstallRecorder recorder(file, roots);
    EXPECT_THROW(recorder.record("a", dir / "data" / "x.wav", kDigest), std::system_error);
    // The link's target keeps its contents, and the link is not replaced by a new record file.
    EXPECT_EQ(readFile(dir / "elsewhere.txt"), "user's");
    EXPECT_TRUE(fs::is_symlink(file));
}

// The installer's side of the worker, recording into a real record.
class RecordingHost : public InstallerHost {
public:
    void log(const std::string& line) override { lines.push_back(line); }
    void setLastAction(const std::string&) override {}
    void addError(const std::string& line) override { errors.push_back(line); }
    void fileFinished(const std::string& package, const fs::path& target, const FileDigest& digest) override {
        // The record comes first: at this moment nothing is under the final name yet (every install here is a
        // first one).
        if (fs::exists(fs::symlink_status(target))) placedBeforeRecorded.push_back(target.string());
        // Throwing before the line is written stands in for a record that cannot take it; the
        // installer must then keep the file from its final name.
        if (target == failAt) throw std::runtime_error("killed here");
        recorder->record(package, target, digest);
    }

    // Set by the fixture's constructor before any install runs.
    InstallRecorder* recorder = nullptr;
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    std::vector<std::string> placedBeforeRecorded;
    // The default empty path never equals a real target, so nothing fails unless a test sets it.
    fs::path failAt;
};

// Every regular file under `root`, by path relative to it, except the installer's temporary files.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    // A root no install wrote to yields an empty set instead of making the iterator throw.
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && !e.path().filename().string().ends_with(".tmp"))
            files.insert(fs::relative(e.path(), root).generic_string());
    return files;
}

// The files a record names under `root`, as relative paths, with their recorded digests.
std::multimap<std::string, FileDigest> recordedUnder(const std::vector<RecordedFile>& record, RecordRoot root) {
    std::multimap<std::string, FileDigest> files;
    for (const RecordedFile& f : record) {
        if (f.root != root) continue;
        fs::path relative;
        for (const std::string& name : f.names)
            relative /= name;
        files.emplace(relative.generic_string(), f.digest);
    }
    return files;
}

class RecordedInstallTest : public testing::Test {
protected:
    // The product folder lies inside common, the installer folder inside product and the cache
    // inside data, and all three plugin kinds are switched on.
    RecordedInstallTest() {
        InstallTargets& t = shared.installTargets;
        t.commonAppDataFolder = (dir / "common").string();
        t.productFolder = (dir / "common" / "Kandoro4").string();
        t.installerFolder = t.productFolder + "/Installer";
        t.dataFolder = (dir / "data").string();
        t.soundDataFolder = t.dataFolder;
        t.cacheFolder = t.dataFolder + "/cache";
        t.proToolsFolder = (dir / "aax").string();
        t.vst64Folder = (dir / "vst64").string();
        t.vst32Folder = (dir / "vst32").string();
        t.installAAX = t.installVST64 = t.installVST32 = true;
        shared.profile = &profile;
        // The recorder is built from the same targets the installer writes to, and the record file
        // sits outside all of them, so it never shows up in a listing.
        recorder.emplace(recordFile, recordRootsOf(t));
        host.recorder = &*recorder;
    }

    bool install(const std::string& bytes, PackageSlot slot, const std::string& name) {
        const fs::path package = dir / "packages" / name;
        writeFile(package, bytes);
        return installPackage(package.string(), slot, shared, host);
    }

    // Every file the installation left under `root` is named by the record with its size, time and hash.
    void expectEveryFileRecorded(const fs::path& root, RecordRoot recordRoot) {
        // Any recorded digest for the path may match, because a later line for the same path holds
        // the newer bytes.
        const auto recorded = recordedUnder(readInstallRecord(recordFile), recordRoot);
        for (const std::string& file : filesUnder(root)) {
            SCOPED_TRACE(file);
            const std::optional<FileDigest> now = digestOfFile(root / file);
            ASSERT_TRUE(now);
            const auto [from, to] = recorded.equal_range(file);
            EXPECT_TRUE(std::any_of(from, to, [&](const auto& r) { return r.second == *now; }))
                << "written, but missing from the record";
        }
    }

    test::TempDir dir{"k4m-recorded"};
    WorkerShared shared;
    IniFile profile;
    fs::path recordFile = dir / "record" / kInstallRecordName; // outside the folders it names, for the listings
    std::optional<InstallRecorder> recorder;
    RecordingHost host;
};

TEST_F(RecordedInstallTest, EveryKindOfWrittenFileIsRecordedBeforeItTakesItsName) {
    const std::string stereo = "LLRRllrr";
    // Four entries in one package: a sound, a style, and two libraries for the 64-bit plugin
    // folder.
    ASSERT_TRUE(install(
        rawPackage({entry("data\\sounds\\Kit\\Kick CS _s01.wav", stereo), entry("data\\styles\\Rock.STY", "style"),
                    entry("bin\\64\\kandoro4.dll", "dll"), entry("bin\\64\\soundK7.dll", "sk7")}),
        {"WINVST64", "core", false}, "core.cxp4"));
    ASSERT_TRUE(install(rawPackage({entry("Kandoro4.aaxplugin\\Contents\\x64\\k.aaxplugin", "aax")}),
                        {"AAX", "aax", false}, "AAX_k.cxp4"));
    // Bytes that are no package at all, for the MACPL slot; the record names them as
    // Installer/kd4_plugins.zip under the product root.
    ASSERT_TRUE(install("archive bytes", {"MACPL", "mac", false}, "mac.cxp4"));
    // sync is called before the record is read back.
    recorder->sync();
    EXPECT_TRUE(host.errors.empty());
    // The message after << is only built when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(host.placedBeforeRecorded.empty()) << host.placedBeforeRecorded.front();

    // The data folder ends up with the written sound, a second sound derived from it, and the
    // plugin under cache; the style lies under product, not data.
    EXPECT_EQ(filesUnder(dir / "data"),
              (std::set<std::string>{"data/sounds/Kit/Kick CS _s01.wav", "data/sounds/Kit/Kick _c01.wav",
                                     "cache/Kandoro4.aaxplugin/Contents/x64/k.aaxplugin"}));
    expectEveryFileRecorded(dir / "data", RecordRoot::Data);
    expectEveryFileRecorded(dir / "common" / "Kandoro4", RecordRoot::Product);
    expectEveryFileRecorded(dir / "vst64", RecordRoot::Vst64);
    EXPECT_EQ(filesUnder(dir / "vst64"), (std::set<std::string>{"kandoro4.dll", "soundK7.dll"}));

    const auto product = recordedUnder(readInstallRecord(recordFile), RecordRoot::Product);
    // The style is recorded as Rock.sty, with its extension lower-cased, though the package names
    // it Rock.STY.
    EXPECT_EQ(product.count("data/styles/Rock.sty"), 1u);
    EXPECT_EQ(product.count("Installer/kd4_plugins.zip"), 1u);
    const auto data = recordedUnder(readInstallRecord(recordFile), RecordRoot::Data);
    const auto sample = data.find("data/sounds/Kit/Kick _c01.wav");
    ASSERT_NE(sample, data.end());
    // The derived sample holds four bytes, "LLll", taken from the eight written: the first and
    // third pairs of "LLRRllrr".
    EXPECT_EQ(sample->second.hash, ContentHash::of("LLll"));
    EXPECT_EQ(sample->second.size, 4u);
}

// A record that cannot take the line keeps the file from its name: a kill right after the line was written
// leaves the same state.
TEST_F(RecordedInstallTest, AFileTheRecordMissesNeverTakesItsName) {
    // Failing at the second of three styles: a takes its name, b is refused, and c is never
    // reached, so the install reports failure.
    host.failAt = dir / "common" / "Kandoro4" / "data" / "styles" / "b.sty";
    EXPECT_FALSE(install(rawPackage({entry("data\\styles\\a.sty", "a"), entry("data\\styles\\b.sty", "b"),
                                     entry("data\\styles\\c.sty", "c")}),
                         {"MAIN", "p", false}, "p.cxp4"));
    EXPECT_EQ(filesUnder(dir / "common" / "Kandoro4"), (std::set<std::string>{"data/styles/a.sty"}));

    host.failAt = dir / "vst64" / "kandoro4.dll";
    // The second install starts from an empty common folder.
    fs::remove_all(dir / "common");
    // Here the install still reports success, but the refused copy sets elevationNeeded and the
    // library never appears.
    EXPECT_TRUE(install(rawPackage({entry("bin\\64\\kandoro4.dll", "dll")}), {"WINVST64", "v", false}, "v.cxp4"));
    EXPECT_TRUE(shared.elevationNeeded) << "the copy counts as refused";
    EXPECT_FALSE(fs::exists(dir / "vst64" / "kandoro4.dll"));
    expectEveryFileRecorded(dir / "common" / "Kandoro4", RecordRoot::Product);
}

// The child half of the kill test below: installs the package it is given, recording, until it is killed.
TEST(InstallRecordKillChild, InstallsUntilKilled) {
    const char* folder = std::getenv("K4M_RECORD_KILL_DIR");
    // The environment variable is set only by the parent test, so a normal test run skips this
    // child.
    if (folder == nullptr) GTEST_SKIP() << "only run by InstallRecordKill";
    const fs::path dir(folder);
    WorkerShared shared;
    shared.installTargets.dataFolder = (dir / "data").string();
    shared.installTargets.soundDataFolder = shared.installTargets.dataFolder;
    // The record lies directly in the given folder, outside the data root whose files it names.
    InstallRecorder recorder(dir / kInstallRecordName, recordRootsOf(shared.installTargets));
    class Host : public InstallerHost {
    public:
        explicit Host(InstallRecorder& r) : recorder(r) {}
        void log(const std::string&) override {}
        void setLastAction(const std::string&) override {}
        void addError(const std::string&) override {}
        void fileFinished(const std::string& package, const fs::path& target, const FileDigest& digest) override {
            recorder.record(package, target, digest);
        }
        InstallRecorder& recorder;
    } host(recorder);
    // Repeated rounds replace files already in place, so a kill can also land in the middle of an
    // update.
    for (int round = 0; round < 100; ++round) // installed again and again: updates over files already there
        installPackage((dir / "sounds.cxp4").string(), {"MAIN", "sounds", false}, shared, host, {1, 4});
}

// A real process killed at moments spread over its run: whatever it wrote under a final name, the record names
// with the bytes it holds; the record reads back, and the next run appends to it cleanly.
TEST(InstallRecordKill, AKilledRunLeavesNoWrittenFileOutOfTheRecord) {
    std::vector<pack::RawEntry> entries;
    // 400 sounds spread over seven folders, each 3000 + i bytes of one letter, so every file
    // differs from its neighbours in size.
    for (int i = 0; i < 400; ++i)
        entries.push_back(entry("data\\sounds\\kit" + std::to_string(i % 7) + "\\s" + std::to_string(i) + ".wav",
                                std::string(3000 + i, static_cast<char>('a' + i % 26))));
    const std::string package = rawPackage(entries);
    // Kill points are counted in valid record lines; 700 is more than the 400 entries, so it is
    // reached only during a later round, while files are being replaced.
    for (const size_t killAfter : {1u, 37u, 210u, 399u, 700u}) {
        SCOPED_TRACE(killAfter);
        test::TempDir dir{"k4m-kill"};
        writeFile(dir / "sounds.cxp4", package);
        const fs::path record = dir / kInstallRecordName;
        const auto lines = [&] {
            std::error_code ec;
            // Zero until the record exists; the error_code overload keeps a missing or vanishing
            // file from throwing.
            return fs::exists(record, ec) ? parseRecord(readFile(record)).size() : 0;
        };
        {
            // The child is the same test binary, filtered to the child test and given the folder
            // through the environment.
            test::Child child({fs::read_symlink("/proc/self/exe").string(),
                               "--gtest_filter=InstallRecordKillChild.InstallsUntilKilled"},
                              {"K4M_RECORD_KILL_DIR=" + dir.str()});
            // The child is killed as soon as the record holds enough lines; the wait gives up, and
            // the test fails, after sixty seconds.
            ASSERT_TRUE(test::waitUntil([&] { return lines() >= killAfter; }, std::chrono::seconds(60)));
            child.kill();
        }
        const std::vector<RecordedFile> recorded = readInstallRecord(record);
        const auto byPath = recordedUnder(recorded, RecordRoot::Data);
        // Every file on disk apart from temporary ones must match a recorded size and the hash of
        // the bytes it holds now.
        for (const std::string& file : filesUnder(dir / "data")) {
            const auto [from, to] = byPath.equal_range(file);
            const std::string bytes = readFile(dir / "data" / file);
            EXPECT_TRUE(std::any_of(from, to,
                                    [&](const auto& r) {
                                        return r.second.size == bytes.size() && r.second.hash == ContentHash::of(bytes);
                                    }))
                << file << " is written but missing from the record";
        }
        RecordRoots roots;
        roots.data = (dir / "data").string();
        // A fresh recorder opens the record the kill left behind and must append after it; the new
        // line reading back last shows nothing torn was glued onto it.
        InstallRecorder next(record, roots);
        next.record("next", dir / "data" / "after.wav", kDigest);
        next.sync();
        EXPECT_EQ(readInstallRecord(record).back(), (RecordedFile{"next", RecordRoot::Data, {"after.wav"}, kDigest}));
    }
}

} // namespace
} // namespace k4m
