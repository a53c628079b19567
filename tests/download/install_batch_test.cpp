// The installation batch (command 3 of the worker) against a real HTTPS server, real packages and real folders.
#include "core/ini_file.h"
#include "core/log.h"
#include "demo_content.h"
#include "download/file_sink.h"
#include "download/install_batch.h"
#include "download/install_record.h"
#include "download/tcv_dl_thread.h"
#include "https_server.h"
#include "package_writer.h"
#include "temp_dir.h"
#include "vendor_content.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <thread>

namespace k4m {
namespace {

namespace fs = std::filesystem;
namespace answer = sim::answer;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// A package of exactly `total` bytes with one entry, "data\styles\<style>.sty", whose bytes begin with `text`.
std::string packageOfSize(size_t total, const std::string& style, const std::string& text) {
    // Stored (level 0), each byte of padding adds one byte to the package, and the size written in the manifest
    // line may grow by a digit on the way.
    int64_t pad = 0;
    // Starts with no padding and, each round, adds the gap between `total` and the package just
    // built. A negative pad, where the text alone is already too long, ends the search, and so do
    // four rounds without a hit. Example: if the bare package came to 150 bytes for a total of
    // 2000, the pad becomes 1850. Should the next package come to 2001, the pad drops to 1849 and
    // the third round hits 2000.
    for (int attempt = 0; attempt < 4 && pad >= 0; ++attempt) {
        const std::string bytes = pack::rawPackage(
            {pack::entry("data\\styles\\" + style + ".sty", text + std::string(static_cast<size_t>(pad), '.'), 0)});
        if (bytes.size() == total) return bytes;
        pad += static_cast<int64_t>(total) - static_cast<int64_t>(bytes.size());
    }
    // ADD_FAILURE marks the test as failed but lets it run on, and the caller gets an empty
    // string.
    ADD_FAILURE() << "no package of " << total << " bytes";
    return {};
}

// Every package built here is 2000 bytes, well above the 800-byte floor that AnswerSize checks, so
// packages differ only in the style file's opening text.
std::string package(const std::string& style, const std::string& text) {
    return packageOfSize(2000, style, text);
}

// rfind with a start position of 0 can only match at the front, so this is a prefix test. An empty
// `start` always matches.
bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// Each test gets its own temporary folder, HTTPS server, profile, log and worker thread.
class InstallBatchTest : public testing::Test {
protected:
    // Creating the cache and installer folders also creates their parents, so the sound data and
    // product folders exist before any batch runs.
    InstallBatchTest() {
        InstallTargets& t = shared.installTargets;
        t.commonAppDataFolder = (dir / "common").string();
        t.productFolder = (dir / "common" / "Kandoro4").string();
        t.installerFolder = t.productFolder + "/Installer";
        t.soundDataFolder = (dir / "data").string();
        t.cacheFolder = (dir / "data" / "cache").string();
        fs::create_directories(t.cacheFolder);
        fs::create_directories(t.installerFolder);
        // The profile is a fixture member declared before `worker`, so it outlives the worker that
        // points to it.
        shared.profile = &profile;
    }

    // The log is opened before the worker is made with a pointer to it. The CA file lets the
    // worker accept the test server's certificate. The cancel tests' four-second bound stays under
    // the five-second stall limit set here. The batch runner is set before Start, so the thread
    // has it before any command is posted.
    void SetUp() override {
        log.open(dir / "log.txt");
        HttpSettings settings;
        settings.caFile = server.caFile();
        settings.connectTimeoutSeconds = 5;
        settings.stallTimeoutSeconds = 5;
        worker = std::make_unique<TcvDLThread>(shared, &log, settings);
        worker->setBatchRunner(runInstallBatch);
        worker->Start();
    }

    // Fills the next slot with a package "<name>" of the product "Product <name>", served at "/<name>".
    TcvDownload& addSlot(const std::string& name) {
        // Slots are filled from index 0 in call order, which tests rely on when they read
        // worker->Downloads[i] back. Version 7 is what recordedVersion expects after a success.
        // Size is what Downloaded equals once a fetch succeeds.
        TcvDownload& slot = worker->Downloads[slotCount++];
        slot.InUse = true;
        slot.dName = name;
        slot.URL = url("/" + name);
        slot.Target = "MAIN";
        slot.ProductName = "Product " + name;
        slot.Version = 7;
        slot.Size = 2;
        slot.HandleRedirect = true;
        return slot;
    }

    // Serves a package whose style file holds `text`.
    void serve(const std::string& name, const std::string& text) {
        // The style file's opening text shows the checks which package got installed, since every
        // package built with `package` has the same size.
        server.on("/" + name, answer::body(package(name, text)));
    }

    // Posts the batch command to the worker thread and blocks until the batch has finished, so
    // every check after it sees the batch's end state.
    void runBatch() {
        worker->post(CmdInstallBatch);
        worker->waitUntilBatchFinished();
    }

    std::string url(const std::string& path) const { return server.base() + path; }
    fs::path cached(const std::string& name, const char* extension = ".cxp4") const {
        return fs::path(shared.installTargets.cacheFolder) / (name + extension);
    }
    fs::path installed(const std::string& name) const {
        return fs::path(shared.installTargets.productFolder) / "data" / "styles" / (name + ".sty");
    }
    fs::path errorFile() const { return fs::path(shared.installTargets.installerFolder) / "error.txt"; }
    // Counts every request the server recorded for exactly this path; 0 means the batch never
    // asked for it.
    size_t requestsFor(const std::string& path) const {
        const auto r = server.requests();
        return static_cast<size_t>(std::count(r.begin(), r.end(), path));
    }
    // Every name in the cache folder, sorted: partial or temporary files would show here.
    std::vector<std::string> cacheFiles() const {
        // With the error_code overload, a missing or unreadable cache folder gives an empty list
        // instead of throwing.
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(shared.installTargets.cacheFolder, ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // -1 stands for no entry under Packages, which is how the tests check that no version was
    // recorded.
    int recordedVersion(const std::string& name) const { return profile.readInteger("Packages", name, -1); }
    // Matches whole log lines only, not parts of one.
    bool logged(const std::string& line) const {
        const auto lines = log.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Members are built in declaration order, so `dir` exists before `profile` opens a file inside
    // it. `worker` is destroyed first, before the log and profile it points to.
    test::TempDir dir{"k4m-batch"};
    sim::HttpsServer server;
    WorkerShared shared;
    IniFile profile{(dir / "installer.ini")};
    Log log;
    std::unique_ptr<TcvDLThread> worker;
    size_t slotCount = 0;
};

// ---- where a package comes from ----

struct SourceCase {
    const char* name;
    bool cached = false;        // an older package is in the cache folder
    bool noCache = false;       // the slot's NoCache
    bool offlineMode = false;   // offline installation mode
    bool createOffline = false; // offline package creation
    // Expected:
    bool requested = false;
    // Left at StatePending, the expected state says the batch did not move the slot on.
    int dState = StatePending;
    const char* installed = nullptr; // which package's style file was installed: "cached", "served" or none
    const char* inCache = nullptr;   // which package the cache holds afterwards: likewise
    bool recorded = false;           // Packages/<name> holds the version
};

// Lets gtest print a case by its name instead of dumping its fields.
void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.name;
}

class PackageSource : public InstallBatchTest, public testing::WithParamInterface<SourceCase> {};

// Both packages are 2000 bytes and differ only in the style text, so the installed file and the
// cache contents show which source was used.
TEST_P(PackageSource, DecidesBetweenTheCacheAndTheServer) {
    const SourceCase& c = GetParam();
    const std::string cachedPackage = package("pkg", "cached");
    const std::string servedPackage = package("pkg", "served");
    if (c.cached) writeFile(cached("pkg"), cachedPackage);
    server.on("/pkg", answer::body(servedPackage));
    shared.offlineMode = c.offlineMode;
    shared.createOffline = c.createOffline;
    TcvDownload& slot = addSlot("pkg");
    slot.NoCache = c.noCache;

    runBatch();

    EXPECT_EQ(requestsFor("/pkg"), c.requested ? 1u : 0u);
    EXPECT_EQ(logged("Downloading [pkg]..."), c.requested);
    EXPECT_EQ(slot.dState, c.dState);
    if (c.installed) {
        EXPECT_TRUE(startsWith(readFile(installed("pkg")), c.installed));
    } else {
        EXPECT_FALSE(fs::exists(installed("pkg")));
    }
    if (c.inCache) {
        EXPECT_EQ(readFile(cached("pkg")), std::string(c.inCache) == "cached" ? cachedPackage : servedPackage);
    } else {
        EXPECT_FALSE(fs::exists(cached("pkg")));
    }
    EXPECT_EQ(recordedVersion("pkg"), c.recorded ? 7 : -1);
    // Downloaded only grows when the server was asked; a cache hit leaves it at 0.
    EXPECT_EQ(slot.Downloaded, c.requested ? slot.Size : 0);
    EXPECT_EQ(worker->errors(), "");
    // No partial download file may be left, whichever source was taken.
    EXPECT_FALSE(fs::exists(FileSink::partPath(cached("pkg"))));
}

// Offline installation reads only the cache, even with NoCache set. Offline creation fetches even
// a cached package and records its version, but it stops the slot at StateInstalling and installs
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Modes, PackageSource,
    testing::Values(SourceCase{.name = "CacheHit",
                               .cached = true,
                               .dState = StateCompleted,
                               .installed = "cached",
                               .inCache = "cached",
                               .recorded = true},
                    SourceCase{.name = "NotCached",
                               .requested = true,
                               .dState = StateCompleted,
                               .installed = "served",
                               .inCache = "served",
                               .recorded = true},
                    SourceCase{.name = "NoCacheFetchesAgain",
                               .cached = true,
                               .noCache = true,
                               .requested = true,
                               .dState = StateCompleted,
                               .installed = "served",
                               .inCache = "served",
                               .recorded = true},
                    SourceCase{.name = "OfflineInstallationTakesTheCacheDespiteNoCache",
                               .cached = true,
                               .noCache = true,
                               .offlineMode = true,
                               .dState = StateCompleted,
                               .installed = "cached",
                               .inCache = "cached",
                               .recorded = true},
                    // Nothing requested, the state as it was.
                    SourceCase{.name = "OfflineInstallationPassesOverAMissingPackage", .offlineMode = true},
                    SourceCase{.name = "OfflineCreationFetchesACachedPackageAgainAndInstallsNothing",
                               .cached = true,
                               .createOffline = true,
                               .requested = true,
                               .dState = StateInstalling,
                               .inCache = "served",
                               .recorded = true}),
    [](const auto& info) { return std::string(info.param.name); });

// The package lies in the cache under the .cxp3 extension, so a sounds-only slot completes with no
// request. Its sound entry lands under the sound data folder, which gives the doubled "data" in
// the path. No style file may appear under the product folder.
TEST_F(InstallBatchTest, ASoundsOnlyPackageIsCachedAsCxp3) {
    writeFile(cached("snd", ".cxp3"),
              pack::rawPackage({pack::entry("data\\sounds\\kick.wav", std::string(900, 'k')),
                                pack::entry("data\\styles\\snd.sty", "not for a sounds-only package")}));
    TcvDownload& slot = addSlot("snd");
    slot.SoundsOnly = true;
    runBatch();
    EXPECT_EQ(slot.dState, StateCompleted);
    EXPECT_EQ(requestsFor("/snd"), 0u);
    EXPECT_EQ(readFile(dir / "data" / "data" / "sounds" / "kick.wav"), std::string(900, 'k'));
    EXPECT_FALSE(fs::exists(installed("snd")));
}

// ---- a download from start to end ----

TEST_F(InstallBatchTest, ADownloadLogsItsStepsFillsTheWorkerAndRecordsThePackage) {
    // Starting finishedBytes at 1000 shows the package's size being added to it. The comma
    // separator must reach the Elapsed line. The earlier error must be gone after the run.
    const std::string bytes = package("kit", "served");
    server.on("/kit", answer::body(bytes));
    shared.decimalSeparator = ",";
    shared.finishedBytes = 1000;
    worker->addError("from the previous run");
    TcvDownload& slot = addSlot("kit");
    // The slot starts on plain http with redirects off, yet the checks below expect slot.URL to
    // come back as url("/kit").
    slot.URL = "http://127.0.0.1:" + std::to_string(server.port()) + "/kit";
    slot.HandleRedirect = false;
    slot.Size = 3;
    slot.ProductName = "Rock Kit";
    // Worked: the low 32 bits are 0x8000'0005, 2147483653 unsigned. As a signed 32-bit value that
    // is 2147483653 − 4294967296 = −2147483643, the number read back from the file.
    slot.Version = 0x1'8000'0005; // the profile keeps the low 32 bits, as a signed value
    slot.editionID = "ED7";
    slot.editionname = "Kandoro Pro";

    runBatch();

    const std::string packagePath = cached("kit").string();
    const std::string style = installed("kit").string();
    // The log must hold exactly these lines in this order. They run: checking the remote file,
    // fetching, the time taken, saving to the cache, a blank, the install steps for the one entry,
    // and a closing blank. Any extra line fails ElementsAre.
    EXPECT_THAT(log.lines(), ElementsAre(Eq("Verifying remote file..."), Eq("Downloading [kit]..."),
                                         MatchesRegex("Elapsed: [0-9]+,[0-9][0-9] minutes"), Eq("Saving to cache..."),
                                         Eq(""), Eq("Installing package [" + packagePath + "]"),
                                         HasSubstr("Decompress data\\styles\\kit.sty~"),
                                         Eq("Installing [" + style + "]"), Eq("Installation Completed"), Eq("")));
    EXPECT_EQ(worker->errors(), "");
    EXPECT_EQ(slot.dState, StateCompleted);
    EXPECT_EQ(slot.URL, url("/kit"));
    EXPECT_EQ(slot.Downloaded, 3);
    EXPECT_EQ(readFile(cached("kit")), bytes);
    EXPECT_TRUE(startsWith(readFile(installed("kit")), "served"));

    // After the batch the report still names the last slot, its product name and its size, but it
    // is inactive with both byte counters back at zero.
    EXPECT_EQ(worker->report().slot, 0);
    EXPECT_EQ(worker->report().name, "Rock Kit");
    EXPECT_EQ(worker->report().sizeKb, 3);
    EXPECT_FALSE(worker->report().active);
    EXPECT_EQ(worker->report().maxBytes, 0);
    EXPECT_EQ(worker->report().currentBytes, 0);
    // The shared total grows by the package's byte count, not by Size.
    EXPECT_EQ(shared.finishedBytes.load(), 1000 + static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(shared.currentBytes.load(), 0);
    EXPECT_EQ(worker->command(), CmdBatchFinished);

    // Written to disk, not only in memory.
    IniFile onDisk(dir / "installer.ini");
    // A fresh IniFile reads the file back, so these values prove the profile was written to disk.
    ASSERT_TRUE(onDisk.load());
    EXPECT_EQ(onDisk.readInteger("Packages", "kit", 0), -2147483643);
    EXPECT_EQ(onDisk.readString("Edition", "ED7", ""), "Kandoro Pro");

    // The installed file is in the installation record beside the profile, as it is on disk.
    const std::vector<RecordedFile> record =
        readInstallRecord(fs::path(shared.installTargets.installerFolder) / kInstallRecordName);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].package, "kit");
    EXPECT_EQ(record[0].root, RecordRoot::Product);
    EXPECT_EQ(record[0].names, (std::vector<std::string>{"data", "styles", "kit.sty"}));
    EXPECT_EQ(record[0].digest, digestOfFile(installed("kit")));
}

// Both slots redirect to the same target; only the slot with HandleRedirect set follows it.
TEST_F(InstallBatchTest, RedirectsAreFollowedPerSlot) {
    serve("target", "served");
    server.on("/followed", answer::redirect("/target"));
    server.on("/not-followed", answer::redirect("/target"));
    TcvDownload& followed = addSlot("followed");
    TcvDownload& notFollowed = addSlot("not-followed");
    notFollowed.HandleRedirect = false;

    runBatch();

    EXPECT_EQ(followed.dState, StateCompleted);
    // The redirect itself is the final answer, and no package.
    EXPECT_EQ(notFollowed.dState, StateFailed);
    // A single request for the target proves the slot that does not follow never reached it.
    EXPECT_EQ(requestsFor("/target"), 1u);
    // Each error starts with CRLF, and a request error reads "ERROR: <status line> @ Downloading
    // <name>...".
    EXPECT_EQ(worker->errors(), "\r\nERROR: HTTP/1.1 302 Found @ Downloading not-followed...");
    const auto lines = log.lines();
    // Two slots are walked, but exactly one "Verifying remote file..." line is expected.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Verifying remote file..."), 1);
}

// ---- answers too short to be a package ----

struct SizeCase {
    // `bytes` is the whole answer's size, which packageOfSize hits exactly.
    size_t bytes;
    bool accepted;
};

class AnswerSize : public InstallBatchTest, public testing::WithParamInterface<SizeCase> {};

// 799 bytes is one below the limit, and 800 is the smallest size accepted.
TEST_P(AnswerSize, BelowEightHundredBytesIsAnInvalidDownloadSavedAsErrorTxt) {
    const std::string bytes = packageOfSize(GetParam().bytes, "small", "served");
    server.on("/small", answer::body(bytes));
    TcvDownload& slot = addSlot("small");

    runBatch();

    // Whichever way the size check goes, no partial file is left beside the cache path.
    EXPECT_FALSE(fs::exists(FileSink::partPath(cached("small"))));
    if (GetParam().accepted) {
        EXPECT_EQ(slot.dState, StateCompleted);
        EXPECT_EQ(readFile(cached("small")), bytes);
        EXPECT_TRUE(fs::exists(installed("small")));
        EXPECT_FALSE(fs::exists(errorFile()));
        EXPECT_EQ(worker->errors(), "");
    } else {
        EXPECT_EQ(slot.dState, StateFailed);
        // A rejected answer is kept byte for byte as error.txt in the installer folder, instead of
        // in the cache.
        EXPECT_EQ(readFile(errorFile()), bytes);
        EXPECT_THAT(cacheFiles(), IsEmpty());
        EXPECT_FALSE(fs::exists(installed("small")));
        EXPECT_EQ(worker->errors(), "\r\nInvalid download!");
        EXPECT_TRUE(logged("Invalid download!"));
        EXPECT_FALSE(logged("Saving to cache..."));
        EXPECT_EQ(recordedVersion("small"), -1);
        // A rejected answer does not count as downloaded.
        EXPECT_EQ(slot.Downloaded, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Limit, AnswerSize, testing::Values(SizeCase{799, false}, SizeCase{800, true}),
                         [](const auto& info) { return std::to_string(info.param.bytes); });

// ---- failed requests ----

struct RequestFailure {
    const char* name;
    // A factory, so each case can build its handler against the running server.
    std::function<sim::Handler(sim::HttpsServer&)> answer;
    const char* message; // what the error line says between "ERROR: " and " @ "; empty: anything
    bool olderCached;    // an older package of the slot lies in the cache
};

void PrintTo(const RequestFailure& c, std::ostream* os) {
    *os << c.name;
}

class FailedRequest : public InstallBatchTest, public testing::WithParamInterface<RequestFailure> {};

TEST_P(FailedRequest, FailsItsSlotLeavesNothingInTheCacheAndTheBatchGoesOn) {
    const RequestFailure& c = GetParam();
    // Both slots run in one batch, so the good slot shows the batch going on past the failure.
    server.on("/bad", c.answer(server));
    serve("good", "served");
    const std::string older = package("bad", "older");
    if (c.olderCached) writeFile(cached("bad"), older);
    TcvDownload& bad = addSlot("bad");
    // NoCache forces a fetch even when an older package is cached, so the failure happens on the
    // network rather than being avoided.
    bad.NoCache = true;
    TcvDownload& good = addSlot("good");

    runBatch();

    EXPECT_EQ(bad.dState, StateFailed);
    EXPECT_EQ(good.dState, StateCompleted);
    const std::string errors = worker->errors();
    const std::string suffix = " @ Downloading bad...";
    EXPECT_TRUE(startsWith(errors, "\r\nERROR: ")) << errors;
    EXPECT_TRUE(errors.ends_with(suffix)) << errors;
    // The cut-connection cases give an empty message, so only the prefix and suffix are checked
    // for them.
    if (*c.message != '\0') {
        EXPECT_EQ(errors, std::string("\r\nERROR: ") + c.message + suffix);
    }
    // Dropping the leading CRLF gives the line the log should hold.
    EXPECT_TRUE(logged(errors.substr(2)));
    if (c.olderCached) {
        // A failed fetch must neither replace nor remove the older package, and no partial file
        // may stay.
        EXPECT_THAT(cacheFiles(), ElementsAre("bad.cxp4", "good.cxp4"));
        EXPECT_EQ(readFile(cached("bad")), older);
    } else {
        EXPECT_THAT(cacheFiles(), ElementsAre("good.cxp4"));
    }
    EXPECT_FALSE(fs::exists(installed("bad")));
    EXPECT_EQ(recordedVersion("bad"), -1);
    EXPECT_EQ(bad.Downloaded, 0);
}

// A 404 is tried without a cached package, and the cut connection with and without an older one.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedRequest,
    testing::Values(
        RequestFailure{"NotFound", [](auto&) { return answer::body("gone", 404); }, "HTTP/1.1 404 Not Found", false},
        RequestFailure{"CutConnection", [](auto&) { return answer::cutAfter(300'000, 1'000'000); }, "", false},
        RequestFailure{"CutConnectionKeepsTheOlderPackage", [](auto&) { return answer::cutAfter(300'000, 1'000'000); },
                       "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The cache folder, removed before the run, is expected to be made again when the package is
// saved.
TEST_F(InstallBatchTest, AMissingCacheFolderIsMadeAgain) {
    serve("pkg", "served");
    fs::remove_all(shared.installTargets.cacheFolder);
    TcvDownload& slot = addSlot("pkg");
    runBatch();
    EXPECT_EQ(slot.dState, StateCompleted);
    EXPECT_THAT(cacheFiles(), ElementsAre("pkg.cxp4"));
}

TEST_F(InstallBatchTest, ACacheFolderThatCannotBeWrittenFailsTheSlotWithoutARequest) {
    serve("pkg", "served");
    fs::remove_all(shared.installTargets.cacheFolder);
    // A regular file stands at the cache folder's path, so neither the folder nor a partial file
    // inside it can be made.
    writeFile(shared.installTargets.cacheFolder, "a file where the folder belongs");
    TcvDownload& slot = addSlot("pkg");
    runBatch();
    EXPECT_EQ(slot.dState, StateFailed);
    EXPECT_EQ(requestsFor("/pkg"), 0u);
    // The server sees no request and the error names the partial file, so the write target fails
    // before any fetch starts.
    EXPECT_EQ(worker->errors(),
              "\r\nERROR: cannot write " + FileSink::partPath(cached("pkg")).string() + " @ Downloading pkg...");
}

TEST_F(InstallBatchTest, APackageNameThatLeavesTheCacheFailsItsSlotUnfetched) {
    // The name makes the cached file's name: with a separator in it the batch would save, and take from the
    // cache, a package anywhere.
    writeFile(dir / "data" / "planted.cxp4", package("planted", "planted"));
    // Every bad name points at the good URL, so a single request for /ok proves none of them was
    // fetched.
    serve("ok", "served");
    // The names hold forward and back slashes, parent steps, a drive-like colon and a control
    // character. "../planted" would reach the package planted one level above the cache.
    const std::vector<std::string> names{"../escaped", "..\\escaped", "../planted", "sub/x", "c:x", "bell\a"};
    for (const std::string& name : names) {
        TcvDownload& slot = addSlot(name);
        slot.URL = url("/ok");
    }
    TcvDownload& ok = addSlot("ok");
    runBatch();

    std::string expected;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(worker->Downloads[i].dState, StateFailed) << names[i];
        // These errors carry no " @ Downloading" suffix and come in slot order.
        expected += "\r\nERROR: the package name " + names[i] + " cannot name a file in the cache";
    }
    EXPECT_EQ(worker->errors(), expected);
    EXPECT_EQ(ok.dState, StateCompleted);
    EXPECT_EQ(requestsFor("/ok"), 1u);
    // The planted package must be neither installed nor written next to.
    EXPECT_FALSE(fs::exists(installed("planted")));
    EXPECT_FALSE(fs::exists(dir / "data" / "escaped.cxp4"));
    EXPECT_THAT(cacheFiles(), ElementsAre("ok.cxp4"));
}

TEST_F(InstallBatchTest, WithoutACacheFolderNothingIsFetched) {
    serve("pkg", "served");
    // An empty cache folder path must fail the slot before any request.
    shared.installTargets.cacheFolder.clear();
    TcvDownload& slot = addSlot("pkg");
    runBatch();
    EXPECT_EQ(slot.dState, StateFailed);
    EXPECT_EQ(requestsFor("/pkg"), 0u);
    EXPECT_EQ(worker->errors(), "\r\nERROR: there is no cache folder for the package pkg");
    // Checks that the empty folder did not turn the package path into one at the file-system root.
    EXPECT_FALSE(fs::exists("/pkg.cxp4"));
}

// ---- packages that do not install ----

// A folder that cannot be made for an entry fails the package: no version is recorded over the missing file,
// the later entries are installed all the same, and the package stays in the cache (it is not at fault).
TEST_F(InstallBatchTest, AFolderThatCannotBeMadeFailsTheSlotAndRecordsNoVersion) {
    // Two stored 500-byte entries lift the answer above the 800-byte floor. The download is
    // accepted, and the only fault is installing the middle entry.
    server.on("/pkg", answer::body(pack::rawPackage({pack::entry("data\\a.txt", std::string(500, 'a'), 0),
                                                     pack::entry("blocked\\b.txt", "b"),
                                                     pack::entry("data\\c.txt", std::string(500, 'c'), 0)})));
    // A regular file named "blocked" in the product folder stands where the second entry needs a
    // folder.
    writeFile(fs::path(shared.installTargets.productFolder) / "blocked", "a file where the folder belongs");
    TcvDownload& slot = addSlot("pkg");
    serve("next", "served");
    TcvDownload& next = addSlot("next");

    runBatch();

    const fs::path product = shared.installTargets.productFolder;
    const std::string blocked = (product / "blocked" / "b.txt").string();
    EXPECT_EQ(slot.dState, StateFailed);
    EXPECT_EQ(recordedVersion("pkg"), -1);
    // An install error reads "[<cached file name>] <message>", with no ERROR prefix and no suffix.
    EXPECT_EQ(worker->errors(), "\r\n[pkg.cxp4] Path Error [" + blocked + "]");
    EXPECT_TRUE(logged("Path Error [" + blocked + "]"));
    EXPECT_EQ(readFile(product / "data" / "a.txt"), std::string(500, 'a'));
    EXPECT_EQ(readFile(product / "data" / "c.txt"), std::string(500, 'c'));
    EXPECT_THAT(cacheFiles(), ElementsAre("next.cxp4", "pkg.cxp4"));
    // The fetch itself succeeded, so Downloaded reaches Size even though the slot failed.
    EXPECT_EQ(slot.Downloaded, slot.Size);
    EXPECT_EQ(next.dState, StateCompleted);
    EXPECT_EQ(recordedVersion("next"), 7);
}

// Ways a cached package file can be broken: each is the file's own fault, so fetching it again can help.
struct Damage {
    const char* name;
    std::function<std::string(const std::string&)> apply;
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

// Each damage starts from a whole package. Two cut it, to 100 bytes short or to its first 10
// bytes, inside the manifest. One flips a byte 200 from the end. One keeps 2 bytes, inside the
// leading length. One replaces the first four bytes with a length past the end.
const Damage kDamages[] = {
    {"CutShort", [](const std::string& p) { return p.substr(0, p.size() - 100); }},
    {"CorruptStream",
     [](const std::string& p) {
         std::string bytes = p;
         bytes[bytes.size() - 200] ^= 0x55; // the Adler-32 no longer matches
         return bytes;
     }},
    {"CutInsideTheManifest", [](const std::string& p) { return p.substr(0, 10); }},
    {"CutInsideTheLength", [](const std::string& p) { return p.substr(0, 2); }},
    {"ManifestLengthBeyondTheEnd",
     [](const std::string& p) { return std::string("\x40\x42\x0f\x00", 4) + p.substr(4); }},
};

class BrokenCachedPackage : public InstallBatchTest, public testing::WithParamInterface<Damage> {};

// The first run takes the broken cached file without asking the server, fails, and deletes it. The
// second run finds nothing cached and fetches a whole package.
TEST_P(BrokenCachedPackage, FailsIsRemovedFromTheCacheAndTheNextRunFetchesItAgain) {
    const std::string whole = package("pkg", "served");
    writeFile(cached("pkg"), GetParam().apply(whole));
    server.on("/pkg", answer::body(whole));
    TcvDownload& slot = addSlot("pkg");

    runBatch();

    EXPECT_EQ(slot.dState, StateFailed);
    EXPECT_EQ(requestsFor("/pkg"), 0u);
    EXPECT_EQ(recordedVersion("pkg"), -1);
    EXPECT_THAT(worker->errors(), ::testing::StartsWith("\r\n[pkg.cxp4] "));
    EXPECT_THAT(cacheFiles(), IsEmpty());

    // Only pending slots are taken, so the failed slot is reset to run it again.
    slot.dState = StatePending;
    runBatch();

    EXPECT_EQ(requestsFor("/pkg"), 1u);
    EXPECT_EQ(slot.dState, StateCompleted);
    // The first run's error is gone, since each batch starts with an empty error list.
    EXPECT_EQ(worker->errors(), "");
    EXPECT_EQ(readFile(cached("pkg")), whole);
    EXPECT_TRUE(startsWith(readFile(installed("pkg")), "served"));
    EXPECT_EQ(recordedVersion("pkg"), 7);
}

INSTANTIATE_TEST_SUITE_P(Damages, BrokenCachedPackage, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A broken download is not kept in the cache either, so the next run does not take it from there.
TEST_F(InstallBatchTest, ABrokenDownloadFailsTheSlotAndIsNotKeptInTheCache) {
    // The entry holds 900 bytes that are no compressed stream. The answer passes the size check
    // and is saved, then fails to decompress.
    const std::string broken = pack::rawPackage({pack::RawEntry{"data\\styles\\x.sty~900", std::string(900, 'x')}});
    server.on("/broken", answer::body(broken));
    TcvDownload& slot = addSlot("broken");
    runBatch();
    EXPECT_EQ(slot.dState, StateFailed);
    EXPECT_THAT(cacheFiles(), IsEmpty());
    EXPECT_EQ(recordedVersion("broken"), -1);
    // The download counts in full, but the broken file is dropped from the cache afterwards.
    EXPECT_EQ(slot.Downloaded, slot.Size);
    EXPECT_THAT(worker->errors(), HasSubstr("[broken.cxp4] Decompression error! "));
}

// Only the package's own file goes: a link in the cache is removed as a link, and what it points to stays.
TEST_F(InstallBatchTest, ABrokenPackageReachedThroughALinkLosesTheLinkNotItsTarget) {
    // Cut to 1500 bytes: above the size floor, but not a whole package.
    const std::string cut = package("pkg", "elsewhere").substr(0, 1500);
    writeFile(dir / "elsewhere" / "pkg.cxp4", cut);
    fs::create_symlink(dir / "elsewhere" / "pkg.cxp4", cached("pkg"));
    TcvDownload& slot = addSlot("pkg");
    runBatch();
    EXPECT_EQ(slot.dState, StateFailed);
    // symlink_status looks at the link itself, so this checks that the link is gone even though
    // its target remains.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cached("pkg"))));
    EXPECT_EQ(readFile(dir / "elsewhere" / "pkg.cxp4"), cut);

    // A folder under the package's name is no package either, and is never removed.
    fs::create_directory(cached("pkg"));
    slot.dState = StatePending;
    runBatch();
    EXPECT_EQ(slot.dState, StateFailed);
    EXPECT_TRUE(fs::is_directory(cached("pkg")));
}

// Failures that are not the package file's fault leave it in the cache, and so does offline installation
// mode, where nothing could fetch it again.
struct KeptCase {
    const char* name;
    bool broken; // the cached package is cut short
    bool offlineMode;
    bool refusedFile; // a folder stands where the package's one file belongs
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

class KeptInTheCache : public InstallBatchTest, public testing::WithParamInterface<KeptCase> {};

// The cached package is used without a request. Whether the fault is a folder in the way or a
// broken package in offline installation mode, the cached bytes must stay unchanged.
TEST_P(KeptInTheCache, AfterAFailedInstallation) {
    const KeptCase& c = GetParam();
    const std::string whole = package("pkg", "cached");
    const std::string bytes = c.broken ? whole.substr(0, whole.size() - 100) : whole;
    writeFile(cached("pkg"), bytes);
    // Making a child folder turns the style file's own path into a non-empty folder.
    if (c.refusedFile) fs::create_directories(installed("pkg") / "in-the-way");
    shared.offlineMode = c.offlineMode;
    TcvDownload& slot = addSlot("pkg");
    runBatch();
    EXPECT_EQ(slot.dState, StateFailed);
    EXPECT_EQ(recordedVersion("pkg"), -1);
    EXPECT_EQ(requestsFor("/pkg"), 0u);
    EXPECT_EQ(readFile(cached("pkg")), bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptInTheCache,
                         testing::Values(KeptCase{"ARefusedWrite", false, false, true},
                                         KeptCase{"ABrokenPackageInOfflineInstallationMode", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- fetching for an offline package ----

// Answers of at least 800 bytes that are no whole package.
const Damage kFetchDamages[] = {
    {"CutShort", [](const std::string& p) { return p.substr(0, p.size() - 100); }},
    {"CutInHalf", [](const std::string& p) { return p.substr(0, p.size() / 2); }},
    {"ManifestLengthBeyondTheEnd",
     [](const std::string& p) { return std::string("\x40\x42\x0f\x00", 4) + p.substr(4); }},
    {"SizeNotANumber",
     [](const std::string& p) {
         // The size after the first '~' in the manifest becomes a non-digit.
         std::string bytes = p;
         bytes[bytes.find('~') + 1] = 'x';
         return bytes;
     }},
};

class BrokenFetchForOffline : public InstallBatchTest, public testing::WithParamInterface<Damage> {};

// A package fetched for another computer is not installed here, so its manifest and entry table are read before
// it counts as fetched: a broken answer fails the slot and is not kept under the package's name.
TEST_P(BrokenFetchForOffline, IsNotCountedAsFetched) {
    // A 4000-byte base keeps every damaged answer, the 2000-byte half included, above the smallest
    // package size. So the check on the package's structure fails it, not the size limit.
    const std::string broken = GetParam().apply(packageOfSize(4000, "pkg", "served"));
    ASSERT_GE(broken.size(), static_cast<size_t>(kSmallestPackageBytes));
    server.on("/pkg", answer::body(broken));
    serve("next", "served");
    shared.createOffline = true;
    TcvDownload& slot = addSlot("pkg");
    TcvDownload& next = addSlot("next");

    runBatch();

    EXPECT_EQ(slot.dState, StateFailed);
    EXPECT_EQ(recordedVersion("pkg"), -1);
    // A failed structure check leaves the slot counted as not downloaded.
    EXPECT_EQ(slot.Downloaded, 0);
    EXPECT_THAT(worker->errors(), ::testing::StartsWith("\r\nERROR: "));
    EXPECT_THAT(worker->errors(), ::testing::EndsWith(" @ Downloading pkg..."));
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Saving to cache..."), 1); // the next package's
    // Offline creation stops the good slot at StateInstalling and still records its version.
    EXPECT_EQ(next.dState, StateInstalling);
    EXPECT_EQ(recordedVersion("next"), 7);
    EXPECT_THAT(cacheFiles(), ElementsAre("next.cxp4"));
}

// The plug-in and application archives are no packages of entries: they are stored whole, so the check leaves
// them alone.
TEST_F(InstallBatchTest, ArchivesFetchedForAnOfflinePackageAreNotReadAsPackages) {
    // 1204 bytes in no package format, above the size floor, for a slot with the MACPL target.
    const std::string archive = "PK\x03\x04" + std::string(1200, 'z');
    server.on("/mpl", answer::body(archive));
    shared.createOffline = true;
    TcvDownload& slot = addSlot("mpl");
    slot.Target = "MACPL";
    runBatch();
    // The archive is kept whole in the cache, the slot stops at StateInstalling as in offline
    // creation, and no error is raised.
    EXPECT_EQ(slot.dState, StateInstalling);
    EXPECT_EQ(worker->errors(), "");
    EXPECT_EQ(readFile(cached("mpl")), archive);
    EXPECT_EQ(recordedVersion("mpl"), 7);
}

INSTANTIATE_TEST_SUITE_P(Damages, BrokenFetchForOffline, testing::ValuesIn(kFetchDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallBatchTest, AProfileThatCannotBeSavedCostsTheRecordNotTheInstallation) {
    // The profile's folder does not exist, so every save of it fails.
    IniFile unsaveable(dir / "no-such-folder" / "installer.ini", true);
    shared.profile = &unsaveable;
    serve("pkg", "served");
    TcvDownload& slot = addSlot("pkg");
    slot.editionID = "ED1";
    slot.editionname = "Edition";
    runBatch();
    EXPECT_EQ(slot.dState, StateCompleted);
    EXPECT_TRUE(fs::exists(installed("pkg")));
    const auto lines = log.lines();
    // The version, the edition and the flush each tried and said so.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return startsWith(l, "Profile not saved: "); }),
              3);
    // A profile that cannot be saved is only logged; it is not added to the slot errors.
    EXPECT_EQ(worker->errors(), "");
}

// The demo vendor's packages are real ones: served by the vendor simulator, the 64-bit plug-in reached through
// the download command's redirect, they install with their plug-in copy and the mono derivative of a sample.
TEST_F(InstallBatchTest, TheDemoVendorsPackagesInstall) {
    // Builds the demo content in the temporary folder, and the fallback serves from it every path
    // without its own route.
    sim::makeDemoContent((dir / "vendor").string());
    server.fallback(sim::contentFolder((dir / "vendor").string(), server.base()));
    shared.installTargets.vst64Folder = (dir / "vst64").string();
    shared.installTargets.installVST64 = true;
    TcvDownload& plugin = addSlot("soundk7_win64_1.0.3");
    // The download command's redirect leads to the 64-bit plug-in; installVST64 and the vst64
    // folder let it be installed.
    plugin.URL = server.base() + "/kd4_main.php?COM=13&DID=soundk7_win64_1.0.3";
    plugin.Target = "WINVST64";
    TcvDownload& sounds = addSlot("brush_kits_sounds");
    sounds.URL = server.base() + "/packages/brush_kits_sounds.cxp4";
    runBatch();
    EXPECT_EQ(worker->errors(), "");
    EXPECT_EQ(plugin.dState, StateCompleted);
    EXPECT_EQ(sounds.dState, StateCompleted);
    EXPECT_TRUE(fs::is_regular_file(dir / "vst64" / "soundK7.dll"));
    // The profile records the installed plug-in's full path under General.
    EXPECT_EQ(profile.readString("General", "SK7_VST64", ""), (dir / "vst64" / "soundK7.dll").string());
    // The sounds package lands under the sound data folder, where three samples must exist as
    // regular files.
    const fs::path kit = dir / "data" / "data" / "sounds" / "brush_sounds";
    EXPECT_TRUE(fs::is_regular_file(kit / "Kick CS _s01.wav"));
    EXPECT_TRUE(fs::is_regular_file(kit / "Kick _c01.wav"));
    EXPECT_TRUE(fs::is_regular_file(kit / "Snare.wav"));
}

// ---- cancel ----

TEST_F(InstallBatchTest, CancelMidTransferLeavesNoFileKeepsTheSlotDownloadingAndEndsTheBatch) {
    // The big answer sends some bytes and then stalls, so the transfer is still open when the
    // cancel arrives.
    server.on("/big", answer::stallAfter(server, 100'000, 10'000'000));
    serve("next", "served");
    TcvDownload& big = addSlot("big");
    TcvDownload& next = addSlot("next");

    worker->post(CmdInstallBatch);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls every 5 ms, for up to 20 s, until bytes show in the report, so the cancel comes
    // mid-transfer.
    while (worker->report().currentBytes == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(worker->report().currentBytes, 0);
    worker->requestCancel();
    const auto cancelled = std::chrono::steady_clock::now();
    worker->waitUntilBatchFinished();

    // The stall limit set in SetUp is 5 s, so finishing in under 4 s shows the cancel ended the
    // transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 4s); // not the stall limit
    // The cancelled slot keeps StateDownloading, and the batch does not go on to the next slot.
    EXPECT_EQ(big.dState, StateDownloading);
    EXPECT_EQ(next.dState, StatePending);
    EXPECT_EQ(requestsFor("/next"), 0u);
    // The worker reports the cancel as its last action, and it is not counted as an error.
    EXPECT_EQ(worker->lastAction(), "Cancelled Download");
    EXPECT_EQ(worker->errors(), "");
    // No cached or partial file is left from the cut transfer.
    EXPECT_THAT(cacheFiles(), IsEmpty());
    EXPECT_FALSE(fs::exists(errorFile()));
    EXPECT_FALSE(worker->report().active);
    EXPECT_EQ(recordedVersion("big"), -1);
    EXPECT_EQ(worker->command(), CmdBatchFinished);
}

TEST_F(InstallBatchTest, TheWindowClosingMidTransferEndsTheBatchLikeACancel) {
    server.on("/big", answer::stallAfter(server, 100'000, 10'000'000));
    serve("next", "served");
    TcvDownload& big = addSlot("big");
    TcvDownload& next = addSlot("next");

    worker->post(CmdInstallBatch);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (worker->report().currentBytes == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(worker->report().currentBytes, 0);
    const auto closing = std::chrono::steady_clock::now();
    worker->Terminate(); // what the window's closing does

    // Terminate returns in under 4 s, below the stall limit, and the checks after it expect the
    // batch's end state already in place.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 4s);
    EXPECT_EQ(big.dState, StateDownloading);
    EXPECT_EQ(next.dState, StatePending);
    EXPECT_EQ(requestsFor("/next"), 0u);
    EXPECT_EQ(worker->errors(), "");
    EXPECT_THAT(cacheFiles(), IsEmpty());
}

// ---- the walk over the slot table ----

struct WalkSlot {
    bool inUse;
    int iState;
    int dStateBefore;
    bool reached; // fetched and installed
    int dStateAfter;
};

struct WalkCase {
    const char* name;
    std::vector<WalkSlot> slots;
    bool cancelledBefore = false;
};

void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

class SlotWalk : public InstallBatchTest, public testing::WithParamInterface<WalkCase> {};

// Each slot gets its InUse, iState and dState before the run. The earlier error must be cleared
// even when nothing is fetched.
TEST_P(SlotWalk, StopsAtTheFirstSlotNotInUseAndPassesOverTheOnesLeftAlone) {
    const WalkCase& c = GetParam();
    for (size_t i = 0; i < c.slots.size(); ++i) {
        const std::string name = "p" + std::to_string(i);
        serve(name, "served");
        TcvDownload& slot = addSlot(name);
        slot.InUse = c.slots[i].inUse;
        slot.iState = c.slots[i].iState;
        slot.dState = c.slots[i].dStateBefore;
    }
    // The cancel is asked for before the batch is even posted.
    if (c.cancelledBefore) worker->requestCancel();
    worker->addError("from the previous run");

    runBatch();

    EXPECT_EQ(worker->command(), CmdBatchFinished);
    EXPECT_EQ(worker->errors(), "");
    for (size_t i = 0; i < c.slots.size(); ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        const std::string name = "p" + std::to_string(i);
        EXPECT_EQ(requestsFor("/" + name), c.slots[i].reached ? 1u : 0u);
        EXPECT_EQ(fs::exists(installed(name)), c.slots[i].reached);
        EXPECT_EQ(worker->Downloads[i].dState, c.slots[i].dStateAfter);
    }
}

// In the first case the walk ends at slot 0, so slot 1, though in use, stays untouched. Slots with
// a nonzero iState keep StateSkipped unfetched, while a later slot with 0 is fetched. A cancel
// asked for before the batch leaves its one slot pending.
INSTANTIATE_TEST_SUITE_P(
    Tables, SlotWalk,
    testing::Values(
        WalkCase{"FirstSlotNotInUse", {{false, 0, StatePending, false, StatePending}, {true, 0, 0, false, 0}}},
        WalkCase{"ASlotAfterAnUnusedSlotIsNeverReached",
                 {{true, 0, StatePending, true, StateCompleted},
                  {false, 0, StatePending, false, StatePending},
                  {true, 0, StatePending, false, StatePending}}},
        WalkCase{"SlotsLeftAloneKeepTheirState",
                 {{true, 3, StateSkipped, false, StateSkipped},
                  {true, 1, StateSkipped, false, StateSkipped},
                  {true, 0, StatePending, true, StateCompleted}}},
        WalkCase{"ACancelBeforeTheBatchFetchesNothing", {{true, 0, StatePending, false, StatePending}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the elapsed time ----

struct MinutesCase {
    int64_t milliseconds;
    const char* separator;
    const char* text;
};

// Worked: 90,000 ms is 1.5 minutes. 59,999 ms is 0.99998, shown as 1,00, and 1,234,567 ms is
// 20.576, shown as 20,58. 299 ms is 0.00498, shown as 0.00, while 301 ms is 0.00502, shown as
// 0.01. So the text rounds to the nearest hundredth rather than cutting off.
TEST(MinutesText, HasTwoDecimalsWithTheGivenSeparator) {
    for (const MinutesCase& c :
         {MinutesCase{0, ".", "0.00"}, MinutesCase{90'000, ".", "1.50"}, MinutesCase{59'999, ",", "1,00"},
          MinutesCase{1'234'567, ",", "20,58"}, MinutesCase{299, ".", "0.00"}, MinutesCase{301, ".", "0.01"}}) {
        SCOPED_TRACE(c.milliseconds);
        EXPECT_EQ(minutesText(c.milliseconds, c.separator), c.text);
    }
}

} // namespace
} // namespace k4m
