// Measures Connect beside curl against the same local vendor in the same run:
//   connect_bench [latency_ms]     prints connect_vs_curl, connect_latency_vs_serial and the raw figures behind
//                                  them, one "name: value" a line
// The vendor lists 21 products of 9 packages each. Connect runs without a window (the worker, the manifests
// fetched ahead, the slot table); its peer is libcurl asking for the same URLs one after another on one handle,
// so with connection reuse, in this process too.
#include "catalog/connect_requests.h"
#include "catalog/connect_sequence.h"
#include "core/log.h"
#include "core/server_requests.h"
#include "https_server.h"
#include "vendor_content.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// These two constants shape the vendor, and runConnect checks against them: 21 catalog entries,
// each manifest listing 9 packages, so a completed run must build 21 rows and hold 21 × 9 = 189
// slots in use.
constexpr int kProducts = 21;
constexpr int kPackages = 9;
constexpr const char* kKey = "BENCH-KEY";

// The parent folders are made first, so callers may name nested paths directly; binary mode keeps
// the "\r\n" line ends exactly as given.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Lays out the tree the local server answers from: three mirror status files, daw.txt, the COM1
// customer reply, COM3 locations, the COM10 catalog and one COM11 manifest per product.
void makeVendor(const fs::path& content, const std::string& base) {
    for (const char* mirror : {"dropbox", "googledrive", "mediafire"})
        write(content / "mirrors" / mirror / "server_status.txt", "OK\r\n");
    write(content / k4m::server::kManagerFilesDir / "daw.txt", "reaper\r\nbitwig\r\n");
    write(content / "kd4_main/COM1/default", "OK[N=Bench][E=bench@example.com]");
    // Location "2" here is the one each package's "Location=2|..." line refers to, so package
    // files resolve under base + "/pkg/".
    write(content / "kd4_main/COM3/default", "[Priority]\r\nMode=1\r\n[Locations]\r\n2=" + base + "/pkg/\r\n");
    std::string catalog;
    for (int p = 0; p < kProducts; ++p) {
        const std::string id = "P" + std::to_string(p);
        // Each entry names its manifest "M" + id, the same name the manifest is written under
        // below.
        catalog += "[" + id + "]\r\nName=Product " + std::to_string(p) + "\r\nStatus=OK\r\nManifest=M" + id + "\r\n";
        std::string manifest = "[General]\r\nVersion=4.1." + std::to_string(p) + "\r\n";
        // Package k of product p gets the section "P<p>K<k>" and the files "P<p>_<k>" and
        // "mirror/P<p>_<k>"; only k == 0 is WINVST64 with VST64=1, the others are MAIN.
        for (int k = 0; k < kPackages; ++k)
            manifest += "[" + id + "K" + std::to_string(k) + "]\r\nName=Package " + std::to_string(k) +
                        "\r\nVersion=3\r\nSize=20480\r\nTarget=" + (k == 0 ? "WINVST64" : "MAIN") +
                        "\r\nVST64=" + (k == 0 ? "1" : "0") + "\r\nLocation=2|" + id + "_" + std::to_string(k) +
                        "\r\nLocation1=2|mirror/" + id + "_" + std::to_string(k) + "\r\nEditionID=E" +
                        std::to_string(k) + "\r\nEditionName=Edition of the bench\r\n";
        write(content / "kd4_main/COM11" / ("M" + id), manifest);
    }
    write(content / "kd4_main/COM10/default", catalog);
}

// Connect without a window.
class HeadlessHost : public k4m::ConnectHost {
public:
    explicit HeadlessHost(k4m::ConnectRequests& requests) : m_requests(requests) {}
    // Records every URL in the order Connect asks for it, so runCurl can replay exactly this
    // sequence.
    std::string fetchText(const std::string& url) override {
        urls.push_back(url);
        return m_requests.fetch(url);
    }
    void expect(const std::vector<std::string>& ahead) override { m_requests.expect(ahead); }
    void setStatus(const std::string&) override {}
    void log(const std::string&) override {}
    void showCustomer(const std::string&) override {}
    // Throwing here aborts the measurement instead of timing a run that never reached the vendor.
    void mirrorsUnreachable() override { throw std::runtime_error("mirrors unreachable"); }
    // Counts rows; runConnect requires one per product.
    void buildRow(const k4m::RowSpec&) override { ++rows; }
    void scanCompleted() override {}

    std::vector<std::string> urls;
    int rows = 0;

private:
    k4m::ConnectRequests& m_requests;
};

struct ConnectRun {
    double seconds = 0;
    std::vector<std::string> urls;
};

ConnectRun runConnect(const std::string& base, const std::string& caFile) {
    k4m::WorkerShared shared;
    k4m::HttpSettings settings;
    settings.caFile = caFile;
    k4m::TcvDLThread worker(shared, nullptr, settings);
    worker.Start();
    k4m::ConnectInput input;
    input.key = kKey;
    input.serverBase = base;
    input.mirrorDropbox = base + "/mirrors/dropbox/server_status.txt";
    input.mirrorGoogleDrive = base + "/mirrors/googledrive/server_status.txt";
    input.mirrorMediaFire = base + "/mirrors/mediafire/server_status.txt";
    input.options.InstallVST64 = true;
    // input.profile points at this stack object, so it must stay alive until k4m::runConnect
    // returns.
    const k4m::IniFile profile;
    input.profile = &profile;

    // The clock starts after worker.Start() but before ConnectRequests and initSlots, so their
    // setup counts toward Connect's time.
    const auto start = Clock::now();
    k4m::ConnectRequests requests(worker, settings);
    HeadlessHost host(requests);
    worker.initSlots();
    const k4m::ConnectResult result = k4m::runConnect(input, worker.Downloads, host);
    ConnectRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Copied out because host goes out of scope when this function returns.
    run.urls = host.urls;
    int inUse = 0;
    for (const auto& slot : worker.Downloads)
        inUse += slot.InUse ? 1 : 0;
    // A run counts only when it ended Completed with all 21 rows and 189 slots in use; otherwise
    // the throw reaches main, which prints it and exits with 1.
    if (result.end != k4m::ConnectResult::End::Completed || host.rows != kProducts || inUse != kProducts * kPackages)
        throw std::runtime_error("Connect did not complete: " + std::to_string(host.rows) + " rows, " +
                                 std::to_string(inUse) + " slots");
    worker.Terminate();
    return run;
}

// Returning size * count tells libcurl every byte was consumed; a smaller return would fail the
// transfer.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The same URLs one after another on one libcurl handle, which keeps its connection.
double runCurl(const std::vector<std::string>& urls, const std::string& caFile) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    // With this option an HTTP status of 400 or above makes curl_easy_perform fail, so a missing
    // URL throws instead of timing an error page.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Timing excludes handle setup and cleanup, covering only the transfers.
    const auto start = Clock::now();
    for (const std::string& url : urls) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        if (curl_easy_perform(curl) != CURLE_OK) throw std::runtime_error("curl failed on " + url);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    curl_easy_cleanup(curl);
    return seconds;
}

struct Pair {
    double ours = 0, curl = 0;
};

// Best of `rounds` each, the two run one after the other in every round.
Pair measure(const std::string& base, const std::string& caFile, int rounds) {
    // Starts at 1e9 seconds so the first round's figures replace it.
    Pair best{1e9, 1e9};
    for (int round = 0; round < rounds; ++round) {
        const ConnectRun ours = runConnect(base, caFile);
        // Curl replays this round's own URL list, so both sides fetch the same requests.
        const double curl = runCurl(ours.urls, caFile);
        best.ours = std::min(best.ours, ours.seconds);
        best.curl = std::min(best.curl, curl);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    // The latency defaults to 100 ms; a non-numeric argument gives 0 through atoi.
    const int latencyMs = argc > 1 ? std::atoi(argv[1]) : 100;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The process id in the folder name keeps concurrent runs apart.
    const fs::path work = fs::temp_directory_path() / ("k4m-connect-bench-" + std::to_string(getpid()));
    try {
        fs::create_directories(work / "certificate");
        k4m::sim::HttpsServer server((work / "certificate").string());
        makeVendor(work / "content", server.base());
        server.fallback(k4m::sim::contentFolder((work / "content").string(), server.base()));

        // 15 rounds without added latency, then only 3 with it, since every request then waits
        // latencyMs.
        const Pair plain = measure(server.base(), server.caFile(), 15);
        server.setLatency(std::chrono::milliseconds(latencyMs));
        const Pair slow = measure(server.base(), server.caFile(), 3);
        fs::remove_all(work);

        // 7 + kProducts = 28: the seven fixed files makeVendor writes (three mirror statuses,
        // daw.txt, COM1, COM3, COM10) plus one manifest per product; the figure is printed, not
        // counted from run.urls.
        std::printf("connect_requests: %d\n", 7 + kProducts);
        std::printf("connect_ms: %.1f\n", plain.ours * 1000);
        std::printf("curl_serial_ms: %.1f\n", plain.curl * 1000);
        // Below 1 means Connect was faster; for example, 0.12 s against 0.24 s prints 0.50.
        std::printf("connect_vs_curl: %.2f\n", plain.ours / plain.curl);
        std::printf("latency_ms: %d\n", latencyMs);
        std::printf("connect_latency_ms: %.1f\n", slow.ours * 1000);
        std::printf("curl_serial_latency_ms: %.1f\n", slow.curl * 1000);
        std::printf("connect_latency_vs_serial: %.2f\n", slow.ours / slow.curl);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "connect_bench: %s\n", e.what());
        // The work folder is removed on failure as well, before returning 1.
        fs::remove_all(work);
        return 1;
    }
    curl_global_cleanup();
    return 0;
}
