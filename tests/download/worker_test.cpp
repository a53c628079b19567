// The download worker against a real HTTPS server on 127.0.0.1 with its own certificate.
#include "connect_proxy.h"
#include "core/log.h"
#include "download/file_sink.h"
#include "download/tcv_dl_thread.h"
#include "https_server.h"
#include "temp_dir.h"
#include "vendor_content.h"
#include "zip_builder.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using k4m::TcvDLThread;
using k4m::test::readFile;
using k4m::test::TempDir;
using k4m::test::writeFile;
namespace answer = k4m::sim::answer;
using Clock = std::chrono::steady_clock;

namespace {

// Builds the expected body of `size` bytes, where each byte is `k4m::sim::generatedByte` of its
// index, so a downloaded file can be compared with `readFile` in one check. For example,
// `pattern(3)` holds the generated bytes for indices 0, 1 and 2.
std::string pattern(uint64_t size) {
    std::string s(size, '\0');
    for (uint64_t i = 0; i < size; ++i)
        s[i] = k4m::sim::generatedByte(i);
    return s;
}

// `count` pieces of `size` letters ("aaa...bbb..."), `pause` apart, with a Content-Length.
k4m::sim::Handler pausedPieces(size_t size, size_t count, std::chrono::milliseconds pause) {
    // The provider is called with `offset` equal to the bytes already written. Each call writes
    // exactly one piece, so `offset / size` is the piece's index. Only the first piece goes out
    // without a pause. Example: with size 300, the call at offset 600 sleeps once and writes 300
    // 'c's. The Content-Length `size * count` ends the stream after `count` pieces.
    return [=](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(size * count, "text/plain", [=](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset > 0) std::this_thread::sleep_for(pause);
            const std::string piece(size, static_cast<char>('a' + offset / size % 26));
            return sink.write(piece.data(), piece.size());
        });
    };
}

// Expected text for `pausedPieces` with the same size and count. The letter wraps with `% 26`, so
// piece 26 is 'a' again, matching the handler's `offset / size % 26`.
std::string piecesText(size_t size, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += std::string(size, static_cast<char>('a' + i % 26));
    return text;
}

// Sends nothing back until `delay` passed or the server stops.
k4m::sim::Handler silentFor(const k4m::sim::HttpsServer& server, std::chrono::milliseconds delay) {
    // The server is captured by reference, so the handler relies on the fixture's server outliving
    // it. Polling every 20 ms against `stopping()` lets teardown end a pending request without
    // waiting out the whole delay. Either way the answer is the body "late".
    return [&server, delay](const httplib::Request&, httplib::Response& response) {
        const auto until = Clock::now() + delay;
        while (!server.stopping() && Clock::now() < until)
            std::this_thread::sleep_for(20ms);
        response.set_content("late", "text/plain");
    };
}

// Fractional seconds since `start`, so timing checks can use bounds such as 1.9 rather than
// whole-second durations.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Members are destroyed in reverse order of declaration. So `worker` goes first, while the log,
// shared state, server and temporary folder it was given still exist.
class WorkerTest : public testing::Test {
protected:
    // The log is opened in the temporary folder before the worker starts, so every line the worker
    // writes lands where `errorLines` reads it.
    void SetUp() override {
        log.open(dir / "log.txt");
        worker = makeWorker(server.caFile());
        worker->Start();
    }

    // Defaults are a one-second stall limit and a 120-second text limit. Passing an empty `caFile`
    // builds a worker that does not trust the test server's certificate.
    std::unique_ptr<TcvDLThread> makeWorker(const std::string& caFile, long stallSeconds = 1, long textSeconds = 120) {
        k4m::HttpSettings settings;
        settings.caFile = caFile;
        settings.connectTimeoutSeconds = 5;
        settings.stallTimeoutSeconds = stallSeconds;
        settings.textTimeoutSeconds = textSeconds;
        return std::make_unique<TcvDLThread>(shared, &log, settings);
    }

    // Replaces the worker by one with other limits.
    void restartWorker(long stallSeconds, long textSeconds = 120) {
        worker.reset(); // ending the old one raises the shared stop flag
        // The new worker is built on the same `shared`, so the stop flag left raised by the old
        // one is lowered before it starts.
        shared.stopFlag = false;
        worker = makeWorker(server.caFile(), stallSeconds, textSeconds);
        worker->Start();
    }

    // Absolute HTTPS address of `path` on the test server, e.g. `url("/v")` is `server.base()`
    // followed by "/v".
    std::string url(const std::string& path) const { return server.base() + path; }

    // Runs a file command as it is and waits for it (command 4 has no request function of its own); the
    // worker's dldOK afterwards.
    bool run(int command, const std::string& path, const std::string& store) {
        return k4m::runFileCommand(*worker, command, url(path), store);
    }

    // `rfind(prefix, 0) == 0` is a prefix test. Only lines starting with "DLD ERROR" count, so
    // other log lines never change the counts the tests check.
    std::vector<std::string> errorLines() const {
        std::vector<std::string> result;
        for (const auto& line : log.lines())
            if (line.rfind("DLD ERROR", 0) == 0) result.push_back(line);
        return result;
    }

    // Counts recorded request paths equal to `path`; the bool comparison adds 1 or 0. Retries and
    // redirect hops to the same path are each counted, which the retry tests rely on.
    size_t requestsFor(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : server.requests())
            n += r == path;
        return n;
    }

    // Declaration order matters: the folder exists before the server, the log file is placed in
    // it, and the worker is declared last so it is destroyed first.
    TempDir dir;
    k4m::sim::HttpsServer server;
    k4m::WorkerShared shared;
    k4m::Log log;
    std::unique_ptr<TcvDLThread> worker;
};

// ---- command 2, fetch text ----

TEST_F(WorkerTest, FetchTextTrimsAndJoinsLinesWithCrLfAndSendsTheUserAgent) {
    // Traced: the leading " \r\n " and the trailing blank lines are trimmed away. The inner LF and
    // the CRLF of "second line " both become one CRLF, and the trailing space is dropped. The
    // result is "OK[N=Name]\r\nsecond line".
    server.on("/t.txt", answer::body(" \r\n OK[N=Name]\nsecond line \r\n\r\n"));
    EXPECT_EQ(k4m::fetchText(*worker, url("/t.txt")), "OK[N=Name]\r\nsecond line");
    EXPECT_EQ(server.lastUserAgent(), "Corvane KM4 1.2.6");
    // Command 0 shows the worker went back to idle once the text was handed over.
    EXPECT_EQ(worker->command(), 0);
}

// One body uses a legacy single-byte encoding and is expected back as UTF-8. The other starts with
// a UTF-8 byte order mark, which must not reach the caller.
TEST_F(WorkerTest, FetchTextDecodesWindows1252AndByteOrderMarks) {
    server.on("/cp.txt", answer::body("caf\xE9"));
    server.on("/bom.txt", answer::body("\xEF\xBB\xBFok"));
    EXPECT_EQ(k4m::fetchText(*worker, url("/cp.txt")), "caf\xC3\xA9");
    EXPECT_EQ(k4m::fetchText(*worker, url("/bom.txt")), "ok");
}

TEST_F(WorkerTest, HttpAddressesAreRequestedOverHttps) {
    server.on("/v", answer::body("1.2.6"));
    // The address uses the http scheme on the TLS-only port. A plain-text request would not be
    // parsed into a recorded "/v" request, so a count of one means the worker switched to HTTPS.
    const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/v";
    EXPECT_EQ(k4m::fetchText(*worker, plain), "1.2.6");
    EXPECT_EQ(requestsFor("/v"), 1u); // the server speaks TLS alone
}

TEST_F(WorkerTest, FetchTextFailuresBecomeErrorAnswers) {
    // No handler is registered for "/missing", so the server answers 404. The caller gets the
    // status line with "ERROR: " in front, while `lastRequestError` keeps it without the prefix.
    EXPECT_EQ(k4m::fetchText(*worker, url("/missing")), "ERROR: HTTP/1.1 404 Not Found");
    EXPECT_EQ(shared.lastRequestError.get(), "HTTP/1.1 404 Not Found");
    // The handler redirects to its own address, so only the client's redirect limit ends the
    // chain. The message must start with "ERROR: " and mention the redirect.
    server.on("/loop", answer::redirect(url("/loop")));
    const std::string loop = k4m::fetchText(*worker, url("/loop"));
    EXPECT_EQ(loop.rfind("ERROR: ", 0), 0u);
    EXPECT_NE(loop.find("redirect"), std::string::npos) << loop;
    // The worker ends each of them: the window never waits forever.
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(WorkerTest, WithoutTheServersCertificateAuthorityTlsIsRefused) {
    // The fixture's worker is ended first and the shared stop flag lowered again, so only the
    // untrusting worker serves this request. The stopped worker is still destroyed at teardown.
    worker->Terminate();
    shared.stopFlag = false;
    auto untrusting = makeWorker("");
    untrusting->Start();
    server.on("/v", answer::body("1.2.6"));
    const std::string result = k4m::fetchText(*untrusting, url("/v"));
    EXPECT_EQ(result.rfind("ERROR: ", 0), 0u) << result;
    EXPECT_NE(result.find("certificate"), std::string::npos) << result;
}

// Twenty sequential fetches must reuse one TLS connection; `connectionCount` counts connections
// the server accepted.
TEST_F(WorkerTest, OneConnectionServesManyRequests) {
    server.on("/v", answer::body("1.2.6"));
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(k4m::fetchText(*worker, url("/v")), "1.2.6");
    EXPECT_EQ(server.connectionCount(), 1u);
}

// ---- proxies from the environment ----

struct ProxyCase {
    // Case name, used both in test names and by the printer of parameters.
    const char* name;
    const char* noProxy;  // the no_proxy value
    bool throughTheProxy; // whether the requests to the test server go through the proxy
};

// Each case runs the whole `WorkerTest` fixture, with its own server, folder and worker.
class WorkerProxy : public WorkerTest, public testing::WithParamInterface<ProxyCase> {};

// libcurl's standard variables choose the proxy for every request, texts and files alike, unless no_proxy
// names the server.
TEST_P(WorkerProxy, TheEnvironmentDecidesWhetherRequestsGoThroughTheProxy) {
    // Both spellings of each variable are set, so the outcome does not depend on which one libcurl
    // reads. The worker is rebuilt after the variables are in place, and `ScopedEnv` restores them
    // when the test ends.
    k4m::test::ConnectProxy proxy;
    const k4m::test::ScopedEnv https("https_proxy", proxy.address());
    const k4m::test::ScopedEnv httpsUpper("HTTPS_PROXY", proxy.address());
    const k4m::test::ScopedEnv none("no_proxy", GetParam().noProxy);
    const k4m::test::ScopedEnv noneUpper("NO_PROXY", GetParam().noProxy);
    restartWorker(5);
    server.on("/v", answer::body("1.2.6"));
    // 300,000 bytes, so the file request carries a real body through the same route as the text
    // request.
    server.on("/p.bin", answer::body(pattern(300000)));
    EXPECT_EQ(k4m::fetchText(*worker, url("/v")), "1.2.6");
    const fs::path file = dir / "p.bin";
    EXPECT_TRUE(k4m::saveFile(*worker, url("/p.bin"), file.string()));
    EXPECT_EQ(readFile(file), pattern(300000));
    const auto targets = proxy.targets();
    // When the proxy is used, every CONNECT target must be the test server's own host and port,
    // for the text and the file request alike.
    if (GetParam().throughTheProxy) {
        ASSERT_FALSE(targets.empty());
        for (const auto& target : targets)
            EXPECT_EQ(target, "127.0.0.1:" + std::to_string(server.port()));
    } else {
        EXPECT_TRUE(targets.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerProxy,
                         testing::Values(ProxyCase{"ThroughTheProxy", "", true},
                                         ProxyCase{"ServerNamedInNoProxy", "127.0.0.1", false},
                                         ProxyCase{"EveryServerInNoProxy", "*", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, AProxyThatCannotBeReachedFailsTheRequestWithAnError) {
    // The proxy in the inner block binds a port and closes it when the block ends. The port number
    // is kept as one that nothing listens on.
    int deadPort = 0;
    {
        k4m::test::ConnectProxy closed; // a port that was just free and is closed again
        deadPort = closed.port();
    }
    const std::string dead = "http://127.0.0.1:" + std::to_string(deadPort);
    const k4m::test::ScopedEnv https("https_proxy", dead);
    const k4m::test::ScopedEnv httpsUpper("HTTPS_PROXY", dead);
    const k4m::test::ScopedEnv none("no_proxy", "");
    const k4m::test::ScopedEnv noneUpper("NO_PROXY", "");
    restartWorker(5);
    server.on("/v", answer::body("1.2.6"));
    const std::string result = k4m::fetchText(*worker, url("/v"));
    EXPECT_EQ(result.rfind("ERROR: ", 0), 0u) << result;
    // Zero requests at the server shows the failure came from the proxy, not from a fallback to a
    // direct connection.
    EXPECT_EQ(requestsFor("/v"), 0u);
}

// ---- commands 1 and 4, files ----

struct PlantedPartCase {
    // `plant` puts something at the partial file's path before the download; `victim` is a
    // separate file that must come out unchanged.
    const char* name;
    std::function<void(const fs::path& part, const fs::path& victim)> plant;
};

class PlantedPart : public WorkerTest, public testing::WithParamInterface<PlantedPartCase> {};

// Whatever lies under the partial download's name (a pipe that would block the open for ever, a link to
// another file) is no file of the download's: it is replaced, never opened or written through.
TEST_P(PlantedPart, IsReplacedAndTheDownloadCompletes) {
    server.on("/homescreen.jpg", answer::body("picture"));
    const fs::path target = dir / "homescreen.jpg";
    const fs::path victim = dir / "private.txt";
    writeFile(victim, "the user's own\n");
    GetParam().plant(k4m::FileSink::partPath(target), victim);
    EXPECT_TRUE(k4m::saveFile(*worker, url("/homescreen.jpg"), target.string()));
    EXPECT_EQ(readFile(target), "picture");
    EXPECT_EQ(readFile(victim), "the user's own\n");
    EXPECT_FALSE(fs::exists(k4m::FileSink::partPath(target)));
}

// A FIFO with mode 0600, a symbolic link to the victim, and a regular file. The file's 17 bytes
// are longer than the 7-byte body "picture", so writing over it in place, or appending to it,
// would leave extra bytes in the target.
INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedPart,
    testing::Values(PlantedPartCase{"Pipe", [](const fs::path& part,
                                               const fs::path&) { ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0); }},
                    PlantedPartCase{
                        "LinkToAnotherFile",
                        [](const fs::path& part, const fs::path& victim) { fs::create_symlink(victim, part); }},
                    PlantedPartCase{"EarlierPiece", [](const fs::path& part,
                                                       const fs::path&) { writeFile(part, "old piece, longer"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// 3,000,000 generated bytes go into a subfolder created beforehand. Completion ends at 100 and the
// shared byte counter holds the full size. `maxBytes` is back to 0 and `lastAction` is empty once
// the command ended.
TEST_F(WorkerTest, SaveFileWritesTheWholeBodyAndReportsProgress) {
    server.on("/pkg.cxp4", answer::generated(3'000'000));
    const auto target = dir / "cache" / "pkg.cxp4";
    fs::create_directories(target.parent_path());
    EXPECT_TRUE(k4m::saveFile(*worker, url("/pkg.cxp4"), target.string()));
    EXPECT_EQ(readFile(target), pattern(3'000'000));
    EXPECT_FALSE(fs::exists(k4m::FileSink::partPath(target)));
    EXPECT_FLOAT_EQ(worker->report().completion, 100.0f);
    EXPECT_EQ(shared.currentBytes.load(), 3'000'000);
    EXPECT_EQ(worker->report().maxBytes, 0); // reset when the command ended
    EXPECT_EQ(worker->lastAction(), "");
}

// The body is sent without Content-Length, so the announced slot size of 500 kB sets the expected
// size. Traced: 100,000 / (500 × 1000) × 100 = 20%.
TEST_F(WorkerTest, WithoutContentLengthTheExpectedSizeComesFromTheSlotSize) {
    server.on("/nolength", answer::generated(100'000, false));
    worker->announceTransfer(0, "", 500); // kB, as the batch announces a package
    EXPECT_TRUE(k4m::saveFile(*worker, url("/nolength"), (dir / "a.bin").string()));
    EXPECT_EQ(fs::file_size(dir / "a.bin"), 100'000u);
    EXPECT_FLOAT_EQ(worker->report().completion, 20.0f);

    // With an announced size of 0 the completion stays at 0% instead of being derived from a zero
    // size, and the save still succeeds.
    worker->announceTransfer(0, "", 0);
    EXPECT_TRUE(k4m::saveFile(*worker, url("/nolength"), (dir / "b.bin").string()));
    EXPECT_FLOAT_EQ(worker->report().completion, 0.0f);
}

// The first hop is a relative address with the helper's default status. The second is an absolute
// address with status 301, and the third answers with the body.
TEST_F(WorkerTest, RedirectChainsAreFollowed) {
    server.on("/a", answer::redirect("/b"));
    server.on("/b", answer::redirect(url("/c"), 301));
    server.on("/c", answer::body("arrived"));
    EXPECT_TRUE(k4m::saveFile(*worker, url("/a"), (dir / "f").string()));
    EXPECT_EQ(readFile(dir / "f"), "arrived");
}

// `messagePart` must appear in each error line; an empty one matches any line.
// `requestsPerAttempt` is how many requests one attempt makes at "/pkg", 1 unless redirects loop
// back to it.
struct FailureCase {
    const char* name;
    std::function<void(k4m::sim::HttpsServer&)> setup;
    const char* messagePart;
    size_t requestsPerAttempt = 1;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkerFileFailure : public WorkerTest, public testing::WithParamInterface<FailureCase> {};

// Three attempts each log one line, starting with "DLD ERROR CMD=1: " and ending in " @
// Downloading...", which is exactly 17 characters. Neither the target nor its partial file may
// remain afterwards.
TEST_P(WorkerFileFailure, IsRetriedThreeTimesLoggedAndLeavesNoFile) {
    GetParam().setup(server);
    const auto target = dir / "pkg.cxp4";
    EXPECT_FALSE(k4m::saveFile(*worker, url("/pkg"), target.string()));
    EXPECT_EQ(worker->command(), 0);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(k4m::FileSink::partPath(target)));
    const auto errors = errorLines();
    ASSERT_EQ(errors.size(), 3u);
    for (const auto& line : errors) {
        EXPECT_EQ(line.rfind("DLD ERROR CMD=1: ", 0), 0u) << line;
        EXPECT_NE(line.find(GetParam().messagePart), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 17), " @ Downloading...") << line;
    }
    // Example: RedirectLoop makes 26 requests per attempt, one first request plus 25 redirects, so
    // 78 in all.
    EXPECT_EQ(requestsFor("/pkg"), 3u * GetParam().requestsPerAttempt);
}

// NotFound registers nothing, so the 404 comes from the server. CutConnection and Stall check no
// message text. The two redirect cases leave HTTPS, and the message must mention "https".
INSTANTIATE_TEST_SUITE_P(
    Faults, WorkerFileFailure,
    testing::Values(
        FailureCase{"NotFound", [](auto&) {}, "HTTP/1.1 404 Not Found"},
        FailureCase{"ServerError", [](auto& s) { s.on("/pkg", answer::body("no", 503)); }, "503"},
        FailureCase{"CutConnection", [](auto& s) { s.on("/pkg", answer::cutAfter(200'000, 1'000'000)); }, ""},
        FailureCase{"Stall", [](auto& s) { s.on("/pkg", answer::stallAfter(s, 50'000, 1'000'000)); }, ""},
        FailureCase{
            "RedirectToHttp",
            [](auto& s) { s.on("/pkg", answer::redirect("http://127.0.0.1:" + std::to_string(s.port()) + "/x")); },
            "https"},
        FailureCase{"RedirectToFile", [](auto& s) { s.on("/pkg", answer::redirect("file:///etc/passwd")); }, "https"},
        FailureCase{"RedirectLoop", [](auto& s) { s.on("/pkg", answer::redirect("/pkg")); }, "Maximum (25) redirects",
                    26}),
    [](const auto& info) { return std::string(info.param.name); });

// With the fixture's one-second stall limit, each of the three attempts ends within about one to
// two seconds of the last byte. That keeps the total under ten seconds even though the server
// holds back 990,000 bytes.
TEST_F(WorkerTest, AStallFailsWithinTheStallLimit) {
    server.on("/pkg", answer::stallAfter(server, 10'000, 1'000'000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(k4m::saveFile(*worker, url("/pkg"), (dir / "f").string()));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, 10s); // three attempts of one to two seconds each
    EXPECT_NE(errorLines().at(0).find("No data received for 1 seconds"), std::string::npos) << errorLines().at(0);
}

// The server stops after 100,000 of 10,000,000 bytes, so the transfer is still running when the
// cancel is pressed.
TEST_F(WorkerTest, CancelMidTransferEndsAtOnceAndLeavesNoFile) {
    server.on("/big", answer::stallAfter(server, 100'000, 10'000'000));
    const auto target = dir / "big.cxp4";
    int pumped = 0;
    // The waiting window keeps running; here it presses Cancel once data arrived.
    const bool saved = k4m::saveFile(*worker, url("/big"), target.string(), [&] {
        // The pump runs while `saveFile` waits. It presses Cancel on every call once bytes have
        // arrived, and `pumped` proves it ran at least once.
        ++pumped;
        if (worker->report().currentBytes > 0) worker->requestCancel();
    });
    EXPECT_GT(pumped, 0);
    EXPECT_FALSE(saved);
    EXPECT_EQ(worker->lastAction(), "Cancelled Download");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(k4m::FileSink::partPath(target)));
    EXPECT_EQ(requestsFor("/big"), 1u); // a cancel is not retried
}

// The target's folder does not exist. The save fails before any request is made and without
// retries, so no DLD ERROR line is written.
TEST_F(WorkerTest, AFailedSaveReportsThroughDldOkWithoutRetrying) {
    server.on("/f", answer::body("data"));
    EXPECT_FALSE(k4m::saveFile(*worker, url("/f"), (dir / "no-such-folder" / "f").string()));
    EXPECT_TRUE(errorLines().empty());
    EXPECT_EQ(requestsFor("/f"), 0u); // a target that cannot be created is not worth a download
}

// The first run's return value is not checked, because command 4 does not report success through
// dldOK. The file's contents and the follow-redirects setting are checked instead.
TEST_F(WorkerTest, Command4FollowsRedirectsAndItsFailedSaveIsRetriedAtTheLoop) {
    server.on("/r", answer::redirect("/f"));
    server.on("/f", answer::body("data"));
    run(k4m::CmdSaveFileFollow, "/r", (dir / "f").string()); // command 4 reports no success through dldOK
    EXPECT_EQ(readFile(dir / "f"), "data");
    EXPECT_TRUE(worker->http().followRedirects());

    // Here the failed save is retried, giving three error lines, each marked CMD=4.
    EXPECT_FALSE(run(k4m::CmdSaveFileFollow, "/f", (dir / "no-such-folder" / "f").string()));
    EXPECT_EQ(errorLines().size(), 3u);
    EXPECT_EQ(errorLines().at(0).rfind("DLD ERROR CMD=4: ", 0), 0u);
}

// ---- slow servers and time limits ----

// Twelve bytes half a second apart take 5.5 seconds: long enough for the rule to act, short enough that a
// client without it finishes the download and the test says so.
const std::string kDripBody(12, 'x');

// `answer` builds the handler for "/slow" from the server and the test's temporary folder.
struct SlowAnswer {
    const char* name;
    std::function<k4m::sim::Handler(const k4m::sim::HttpsServer&, const fs::path& dir)> answer;
};

void PrintTo(const SlowAnswer& c, std::ostream* os) {
    *os << c.name;
}

// The worker is rebuilt with a two-second stall limit before the handler is registered, so each
// case starts with the same limits.
class TooSlow : public WorkerTest, public testing::WithParamInterface<SlowAnswer> {
protected:
    void SetUp() override {
        WorkerTest::SetUp();
        restartWorker(2);
        server.on("/slow", GetParam().answer(server, dir.path()));
    }
};

// The exact text the worker reports and stores in `lastRequestError` for a transfer below the rate
// limit.
constexpr const char* kTooSlow = "Transfer too slow: under 100 bytes/s for 2 seconds";

// The drip delivers about 2 bytes per second, far below 100. The request must end once one
// two-second period has passed: no sooner than 1.9 s and well before the 5.5 s the drip lasts.
TEST_P(TooSlow, FailsATextRequestAfterOneStallPeriod) {
    const auto start = Clock::now();
    EXPECT_EQ(k4m::fetchText(*worker, url("/slow")), std::string("ERROR: ") + kTooSlow);
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 1.9);
    EXPECT_LT(elapsed, 4.0);
    EXPECT_EQ(shared.lastRequestError.get(), kTooSlow);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TooSlow,
    testing::Values(SlowAnswer{"Drip", [](const auto& s, const auto&) { return answer::drip(s, kDripBody, 500ms); }},
                    // A quick start must not pay for a trickle later: the rate is the one of the last period.
                    SlowAnswer{"DripAfterAQuickStart",
                               [](const auto& s, const auto&) {
                                   // The 50,000 bytes at the start would hide the trickle if the
                                   // rate were averaged over the whole transfer. After 4 s, 50,008
                                   // bytes / 4 s is about 12,500 bytes/s. Only a per-period rate
                                   // falls below 100.
                                   return answer::drip(s, std::string(50'000, 'x') + kDripBody, 500ms, 50'000);
                               }},
                    SlowAnswer{"SimulatorKnob",
                               [](const auto& s, const fs::path& dir) {
                                   // The same 12 bytes are written to a file and served through
                                   // the simulator's fault handler, whose knob string is passed as
                                   // it stands.
                                   k4m::test::writeFile(dir / "drip.txt", kDripBody);
                                   return k4m::sim::faultHandler(s, "drip:500", (dir / "drip.txt").string());
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the three attempts must last at least one stall period, 1.9 s, and at most about 4 s. So
// the total falls between 5.7 s and 12 s, with one error line per attempt.
TEST_F(WorkerTest, EveryAttemptOfADrippingFileFailsAfterOneStallPeriod) {
    restartWorker(2);
    server.on("/pkg", answer::drip(server, kDripBody, 500ms));
    const auto target = dir / "pkg.cxp4";
    const auto start = Clock::now();
    EXPECT_FALSE(k4m::saveFile(*worker, url("/pkg"), target.string()));
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 3 * 1.9);
    EXPECT_LT(elapsed, 3 * 4.0);
    EXPECT_EQ(requestsFor("/pkg"), 3u);
    const auto errors = errorLines();
    ASSERT_EQ(errors.size(), 3u);
    for (const auto& line : errors)
        EXPECT_NE(line.find(kTooSlow), std::string::npos) << line;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(k4m::FileSink::partPath(target)));
}

// `expected` is the text the slow but acceptable answer must deliver in full.
struct PatientCase {
    const char* name;
    std::function<void(k4m::sim::HttpsServer&)> setup; // serves "/start"
    std::string expected;
};

void PrintTo(const PatientCase& c, std::ostream* os) {
    *os << c.name;
}

class PausesWithinThePeriod : public WorkerTest, public testing::WithParamInterface<PatientCase> {};

// The two-second stall limit applies. Lasting over 2.5 s proves at least one full period was
// measured without ending the request.
TEST_P(PausesWithinThePeriod, DoNotFailATransfer) {
    restartWorker(2);
    GetParam().setup(server);
    const auto start = Clock::now();
    EXPECT_EQ(k4m::fetchText(*worker, url("/start")), GetParam().expected);
    EXPECT_GT(secondsSince(start), 2.5); // it outlasted a period, so the rule had its chance
}

INSTANTIATE_TEST_SUITE_P(
    Servers, PausesWithinThePeriod,
    testing::Values(PatientCase{"PiecesWithPauses", [](auto& s) { s.on("/start", pausedPieces(300, 5, 800ms)); },
                                piecesText(300, 5)},
                    // Nothing but headers for seconds: a redirect chain whose every hop takes its time.
                    PatientCase{"SlowRedirectChain",
                                [](auto& s) {
                                    // Eight hops of 400 ms each take about 3.2 s while only
                                    // headers are sent. Every hop but the last redirects to the
                                    // next path, and the last answers "arrived".
                                    const std::vector<std::string> hops{"/start", "/2", "/3", "/4",
                                                                        "/5",     "/6", "/7", "/8"};
                                    for (size_t i = 0; i < hops.size(); ++i) {
                                        const std::string next = i + 1 < hops.size() ? hops[i + 1] : "";
                                        s.on(hops[i],
                                             [next](const httplib::Request& request, httplib::Response& response) {
                                                 std::this_thread::sleep_for(400ms);
                                                 if (next.empty())
                                                     answer::body("arrived")(request, response);
                                                 else
                                                     answer::redirect(next)(request, response);
                                             });
                                    }
                                },
                                "arrived"}),
    [](const auto& info) { return std::string(info.param.name); });

// A two-second stall limit and a three-second text limit. 100 pieces of 1000 bytes 100 ms apart
// would take about 9.9 s at about 10,000 bytes/s. So only the text limit can end the request,
// between 2.9 s and 5 s.
TEST_F(WorkerTest, TheTextLimitEndsATextRequestThatKeepsSending) {
    restartWorker(2, 3);
    server.on("/endless", pausedPieces(1000, 100, 100ms));
    const auto start = Clock::now();
    EXPECT_EQ(k4m::fetchText(*worker, url("/endless")), "ERROR: Request not completed within 3 seconds");
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 2.9);
    EXPECT_LT(elapsed, 5.0);
}

// The stall limit is 10 s, above the two-second text limit, so only the text limit can end the
// probe before the 8-second silence runs out.
TEST_F(WorkerTest, TheTextLimitEndsAProbeWithoutAnswer) {
    restartWorker(10, 2);
    server.on("/silent", silentFor(server, 8s));
    const auto start = Clock::now();
    const k4m::ProbeResult result = k4m::probe(*worker, url("/silent"));
    const double elapsed = secondsSince(start);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.error, "Request not completed within 2 seconds");
    EXPECT_GE(elapsed, 1.9);
    EXPECT_LT(elapsed, 4.0);
}

// A one-second text limit and a two-second stall limit. Four pieces 700 ms apart take about 2.1 s,
// beyond the text limit. The file must still complete, and each gap stays under the stall limit.
TEST_F(WorkerTest, FileRequestsAreNotBoundByTheTextLimit) {
    restartWorker(2, 1);
    server.on("/pkg", pausedPieces(1000, 4, 700ms));
    EXPECT_TRUE(k4m::saveFile(*worker, url("/pkg"), (dir / "pkg").string()));
    EXPECT_EQ(readFile(dir / "pkg"), piecesText(1000, 4));
}

// ---- commands 5 and 7, archives ----

TEST_F(WorkerTest, ArchiveEntryIsExtractedWithoutItsFoldersAsAProgram) {
    // The archive holds a folder entry, the wanted program under "bin/", and an unrelated file.
    // Only the program is stored, directly in the store folder, without "bin".
    k4m::test::makeZip(dir / "update.zip",
                       {{"bin/", ""}, {"bin/Kandoro4Manager.exe", "new manager"}, {"readme.txt", "r"}});
    server.on("/Kandoro4Manager.zip", answer::file((dir / "update.zip").string()));
    const auto store = dir / "manager" / "Update";
    EXPECT_TRUE(k4m::extractArchiveEntry(*worker, url("/Kandoro4Manager.zip"), store.string(), "Kandoro4Manager.exe"));
    EXPECT_EQ(readFile(store / "Kandoro4Manager.exe"), "new manager");
    // The stored program gets mode 0755 exactly, so it can be executed.
    EXPECT_EQ(fs::status(store / "Kandoro4Manager.exe").permissions(), fs::perms(0755));
    // Exactly one entry in the store folder: neither the downloaded archive nor any other entry
    // stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(store), {}), 1); // no archive left behind
}

// One archive lacks the requested entry, and the other body is HTML, not an archive. Both return
// false through dldOK without writing DLD ERROR lines.
TEST_F(WorkerTest, ArchiveFailuresReportThroughDldOk) {
    k4m::test::makeZip(dir / "a.zip", {{"other.txt", "x"}});
    server.on("/a.zip", answer::file((dir / "a.zip").string()));
    server.on("/not-a.zip", answer::body("<html>not an archive</html>"));
    EXPECT_FALSE(k4m::extractArchiveEntry(*worker, url("/a.zip"), (dir / "out1").string(), "Kandoro4Manager.exe"));
    EXPECT_FALSE(k4m::extractArchiveEntry(*worker, url("/not-a.zip"), (dir / "out2").string(), "Kandoro4Manager.exe"));
    EXPECT_FALSE(fs::exists(dir / "out2" / "Kandoro4Manager.exe"));
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(WorkerTest, WholeArchiveIsExtractedWithItsFolders) {
    // One entry name uses backslashes and must still create nested folders. The entry with mode
    // 0755 keeps it, while ordinary files come out as 0644.
    k4m::test::makeZip(dir / "all.zip", {{"data/", ""},
                                         {"data/sounds/kick.wav", "kick"},
                                         {"data\\styles\\rock.sty", "rock"},
                                         {"tool", "#!/bin/sh\n", 0755}});
    server.on("/all.zip", answer::file((dir / "all.zip").string()));
    EXPECT_TRUE(k4m::extractArchive(*worker, url("/all.zip"), (dir / "out").string()));
    EXPECT_EQ(readFile(dir / "out/data/sounds/kick.wav"), "kick");
    EXPECT_EQ(readFile(dir / "out/data/styles/rock.sty"), "rock");
    EXPECT_EQ(fs::status(dir / "out/tool").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(dir / "out/data/sounds/kick.wav").permissions(), fs::perms(0644));
}

TEST_F(WorkerTest, AnArchiveWithANameLeavingTheFolderWritesNothing) {
    // Each name would resolve outside the target folder. The whole archive is refused, so even
    // "good.txt", stored before the bad entry, must not appear.
    for (const std::string evil :
         {"../escaped.txt", "/tmp/k4m-absolute.txt", "C:\\escaped.txt", "a/../../escaped.txt"}) {
        SCOPED_TRACE(evil);
        k4m::test::makeZip(dir / "evil.zip", {{"good.txt", "fine"}, {evil, "bad"}});
        server.on("/evil.zip", answer::file((dir / "evil.zip").string()));
        const auto out = dir / "nest" / "out";
        EXPECT_FALSE(k4m::extractArchive(*worker, url("/evil.zip"), out.string()));
        EXPECT_FALSE(fs::exists(out / "good.txt"));
        EXPECT_FALSE(fs::exists(dir / "nest" / "escaped.txt"));
        EXPECT_FALSE(fs::exists("/tmp/k4m-absolute.txt"));
    }
}

// "out/data" is a link to a folder outside "out". Storing "data/file.txt" would pass through it,
// so extraction must fail and "elsewhere" must stay empty.
TEST_F(WorkerTest, ExtractionNeverFollowsALinkOutOfTheTargetFolder) {
    const auto out = dir / "out";
    fs::create_directories(out);
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", out / "data");
    k4m::test::makeZip(dir / "a.zip", {{"data/file.txt", "x"}});
    server.on("/a.zip", answer::file((dir / "a.zip").string()));
    EXPECT_FALSE(k4m::extractArchive(*worker, url("/a.zip"), out.string()));
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "file.txt"));
}

// `kind` is the wording expected after "Archive error: the archive holds " in the log.
struct SpecialEntryCase {
    const char* name;
    std::vector<k4m::test::ZipEntry> entries;
    const char* entry; // command 5 for this entry; nullptr: command 7
    const char* kind;
};

void PrintTo(const SpecialEntryCase& c, std::ostream* os) {
    *os << c.name;
}

class SpecialEntry : public WorkerTest, public testing::WithParamInterface<SpecialEntryCase> {};

// The entry is requested through command 5 when `entry` is set, and through command 7 otherwise.
// Either way nothing may be stored: the target is missing or empty. A log line must name the
// refused entry type.
TEST_P(SpecialEntry, RefusesTheWholeArchive) {
    const SpecialEntryCase& c = GetParam();
    k4m::test::makeZip(dir / "special.zip", c.entries);
    server.on("/special.zip", answer::file((dir / "special.zip").string()));
    const auto out = dir / "out";
    const bool stored = c.entry != nullptr
                            ? k4m::extractArchiveEntry(*worker, url("/special.zip"), out.string(), c.entry)
                            : k4m::extractArchive(*worker, url("/special.zip"), out.string());
    EXPECT_FALSE(stored);
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
    const auto lines = log.lines();
    const std::string expected = std::string("Archive error: the archive holds ") + c.kind;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind(expected, 0) == 0;
    })) << testing::PrintToString(lines);
}

// A regular executable entry, placed beside the special entries so the archive is refused because
// of them alone.
const k4m::test::ZipEntry kManager{"bin/Kandoro4Manager.exe", "new manager", 0755};

// Entries with S_IFLNK, S_IFIFO or S_IFCHR carry those type bits; a link's content is its target
// path. The link cases cover the requested entry, another entry beside it, and a whole-archive
// extraction.
INSTANTIATE_TEST_SUITE_P(
    Types, SpecialEntry,
    testing::Values(
        SpecialEntryCase{"LinkAsTheRequestedEntry",
                         {{"bin/", ""}, {"bin/Kandoro4Manager.exe", "/bin/sh", 0, S_IFLNK}},
                         "Kandoro4Manager.exe",
                         "a symbolic link"},
        SpecialEntryCase{"LinkBesideTheRequestedEntry",
                         {{"bin/", ""}, kManager, {"bin/help", "../../outside", 0, S_IFLNK}},
                         "Kandoro4Manager.exe",
                         "a symbolic link"},
        SpecialEntryCase{"LinkInAWholeArchive",
                         {{"bin/", ""}, kManager, {"bin/help", "/etc/passwd", 0, S_IFLNK}},
                         nullptr,
                         "a symbolic link"},
        SpecialEntryCase{"PipeInAWholeArchive", {kManager, {"bin/pipe", "", 0644, S_IFIFO}}, nullptr, "a pipe"},
        SpecialEntryCase{"DeviceInAWholeArchive", {kManager, {"bin/tty", "", 0600, S_IFCHR}}, nullptr, "a device"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- command 6, probe; other codes ----

TEST_F(WorkerTest, ProbeStoresTheStatusOrMinusOneWithTheMessage) {
    // A reachable page gives status 200, no error and an empty answer, and 200 is also stored in
    // `lastStatusCode`.
    server.on("/", answer::body("home"));
    k4m::ProbeResult result = k4m::probe(*worker, url("/"));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(shared.lastStatusCode.load(), 200);
    EXPECT_EQ(result.answer, "");

    result = k4m::probe(*worker, url("/gone"));
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(result.error, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(shared.lastRequestError.get(), "HTTP/1.1 404 Not Found");

    // Nothing listens on port 1, so the connection fails. The status is then -1 and the answer is
    // the error with "ERROR: " in front.
    result = k4m::probe(*worker, "https://127.0.0.1:1/");
    EXPECT_EQ(result.status, -1);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(shared.lastRequestError.get(), result.error);
    EXPECT_EQ(result.answer, "ERROR: " + result.error);
}

// ---- abandoning a wait ----

// A request the window abandons, and what its request function returns then.
struct AbandonedCase {
    const char* name;
    std::function<std::string(TcvDLThread&, const std::string& url, const fs::path& folder,
                              const std::function<void()>& pump)>
        request;
    std::string expected;
};

void PrintTo(const AbandonedCase& c, std::ostream* os) {
    *os << c.name;
}

// A 20-second stall limit keeps the stall rule from ending the three-second silence, so only the
// cancel can end the request early.
class CancelWait : public WorkerTest, public testing::WithParamInterface<AbandonedCase> {
protected:
    void SetUp() override {
        WorkerTest::SetUp();
        restartWorker(20);
        // Answers after a while: a cancel that got lost shows as an answer instead of the cancel's result.
        server.on("/silent", silentFor(server, 3s));
        server.on("/ok", answer::body("fine"));
        fs::create_directories(target);
    }

    // Runs the case's request against "/silent", storing anything under `target`.
    std::string request(const std::function<void()>& pump = {}) {
        return GetParam().request(*worker, url("/silent"), target, pump);
    }

    fs::path target = dir / "target";
};

// The pump cancels once, as soon as the server has recorded the request. `cancelledAt` keeps later
// pump calls from cancelling again.
TEST_P(CancelWait, EndsTheRunningRequestWithoutRetry) {
    std::optional<Clock::time_point> cancelledAt;
    // The waiting window cancels once the request reached the server.
    const std::string result = request([&] {
        if (!cancelledAt && requestsFor("/silent") == 1) {
            cancelledAt = Clock::now();
            worker->cancelWait();
        }
    });
    ASSERT_TRUE(cancelledAt.has_value());
    // Under 2.5 s after the cancel, before the silent handler's 3 s answer, so the result comes
    // from the cancel and not from the server.
    EXPECT_LT(secondsSince(*cancelledAt), 2.5);
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(requestsFor("/silent"), 1u);
    EXPECT_TRUE(fs::is_empty(target));
    // The next command runs normally.
    EXPECT_EQ(k4m::fetchText(*worker, url("/ok")), "fine");
}

// Three rounds; in each the window thread posts a request and the cancel follows at once.
TEST_P(CancelWait, CountsWhenItComesBeforeTheWorkerTookTheCommand) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::string result;
        const auto start = Clock::now();
        std::thread window([&] { result = request(); });
        // Right after the post; the worker has usually not even woken up.
        while (worker->command() == k4m::CmdIdle) {
        }
        // The spin above waits only until the command is posted, so the cancel can arrive before
        // the worker has started the request. It must still end that request.
        worker->cancelWait();
        window.join();
        EXPECT_EQ(result, GetParam().expected);
        EXPECT_LT(secondsSince(start), 2.5);
    }
    // The worker may or may not have reached the server before the cancel, so up to one request
    // per round is allowed, never a retry.
    EXPECT_LE(requestsFor("/silent"), 3u); // at most one each: no retry
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(k4m::fetchText(*worker, url("/ok")), "fine");
}

// FetchText answers "ERROR: Cancelled", SaveFile and ExtractArchive report false, and Probe gives
// status -1 with "Cancelled".
INSTANTIATE_TEST_SUITE_P(
    Requests, CancelWait,
    testing::Values(
        AbandonedCase{"FetchText",
                      [](TcvDLThread& w, const std::string& url, const fs::path&, const std::function<void()>& pump) {
                          return k4m::fetchText(w, url, pump);
                      },
                      "ERROR: Cancelled"},
        AbandonedCase{
            "SaveFile",
            [](TcvDLThread& w, const std::string& url, const fs::path& folder, const std::function<void()>& pump) {
                return std::string(k4m::saveFile(w, url, (folder / "f").string(), pump) ? "saved" : "not saved");
            },
            "not saved"},
        AbandonedCase{
            "ExtractArchive",
            [](TcvDLThread& w, const std::string& url, const fs::path& folder, const std::function<void()>& pump) {
                return std::string(k4m::extractArchive(w, url, (folder / "out").string(), pump) ? "stored"
                                                                                                : "not stored");
            },
            "not stored"},
        AbandonedCase{"Probe",
                      [](TcvDLThread& w, const std::string& url, const fs::path&, const std::function<void()>& pump) {
                          const k4m::ProbeResult r = k4m::probe(w, url, pump);
                          return std::to_string(r.status) + " " + r.error;
                      },
                      "-1 Cancelled"}),
    [](const auto& info) { return std::string(info.param.name); });

// A cancel made while nothing is waiting is dropped. The save and the fetch that follow each run
// to completion.
TEST_F(WorkerTest, ACancelWithNothingWaitingDoesNotReachTheNextCommand) {
    server.on("/f", answer::body("data"));
    worker->cancelWait();
    EXPECT_TRUE(k4m::saveFile(*worker, url("/f"), (dir / "f").string()));
    EXPECT_EQ(readFile(dir / "f"), "data");
    worker->cancelWait();
    EXPECT_EQ(k4m::fetchText(*worker, url("/f")), "data");
}

// A cancelled run leaves the Cancel button's flag set; the next request of the window, of whatever kind, must
// not end as cancelled because of it.
TEST_F(WorkerTest, ACancelLeftByAnEarlierRunDoesNotReachTheNextRequest) {
    // Each kind of request is run right after a Cancel press and must give its normal result.
    server.on("/f", answer::body("data"));
    struct Request {
        const char* name;
        std::function<std::string()> run;
        std::string expected;
    };
    const Request requests[] = {
        {"fetch text", [&] { return k4m::fetchText(*worker, url("/f")); }, "data"},
        {"probe", [&] { return std::to_string(k4m::probe(*worker, url("/f")).status); }, "200"},
        {"save file",
         [&] { return k4m::saveFile(*worker, url("/f"), (dir / "f").string()) ? readFile(dir / "f") : "not saved"; },
         "data"},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        worker->requestCancel();
        EXPECT_EQ(r.run(), r.expected);
    }
}

// The batch runner downloads four pieces 300 ms apart. The exception handler stores any message in
// `outcome`, so a throw shows in the mismatch.
TEST_F(WorkerTest, TheBatchNeverSeesACancelWait) {
    server.on("/pkg", pausedPieces(1000, 4, 300ms));
    std::string outcome;
    worker->setBatchRunner([&](TcvDLThread& w) {
        try {
            outcome = w.fetchToFile(url("/pkg"), (dir / "pkg").string()) ? "stored" : "not stored";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
    });
    worker->post(k4m::CmdInstallBatch);
    // Waits until the batch's request has reached the server, so the cancel arrives during the
    // transfer.
    while (requestsFor("/pkg") == 0)
        std::this_thread::sleep_for(5ms);
    // The cancel is pressed mid-transfer, yet the batch must still store the whole file.
    worker->cancelWait();
    worker->waitUntilBatchFinished();
    EXPECT_EQ(outcome, "stored");
    EXPECT_EQ(readFile(dir / "pkg"), piecesText(1000, 4));
}

// Code 9 is not a known command: after `postAndWait` the command is 0 again. A batch posted
// afterwards still runs.
TEST_F(WorkerTest, UnknownCodesAreClearedAndTheBatchEndsWithMinusOne) {
    worker->postAndWait(9);
    EXPECT_EQ(worker->command(), 0);
    bool ran = false;
    worker->setBatchRunner([&ran](TcvDLThread&) { ran = true; });
    worker->post(k4m::CmdInstallBatch);
    worker->waitUntilBatchFinished();
    EXPECT_TRUE(ran);
}

// Slot 200 is the last of 201 slots. Initialisation clears its flags and sizes but keeps `dName`.
TEST_F(WorkerTest, SlotInitialisationClearsTheFieldsConnectRefills) {
    auto& slot = worker->Downloads[200];
    slot.InUse = slot.Installed = slot.NoCache = true;
    slot.Size = slot.Downloaded = 7;
    slot.dName = "kept";
    worker->initSlots();
    EXPECT_FALSE(slot.InUse || slot.Installed || slot.NoCache);
    EXPECT_EQ(slot.Size + slot.Downloaded, 0);
    EXPECT_EQ(slot.dName, "kept");
    EXPECT_EQ(worker->Downloads.size(), 201u);
}

// An idle worker must stop within one second.
TEST_F(WorkerTest, TerminateEndsAnIdleWorkerAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    worker->Terminate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

} // namespace
