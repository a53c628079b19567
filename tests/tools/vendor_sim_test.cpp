// The vendor simulator program, started as a child process the way the demo starts it.
#include "catalog/package_url.h"
#include "catalog/read_product.h"
#include "catalog/slot_filling.h"
#include "certificate.h"
#include "child_process.h"
#include "core/ini_file.h"
#include "core/server_requests.h"
#include "download/http_client.h"
#include "download/package_installer.h"
#include "download/worker_shared.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <set>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class VendorSimTest : public testing::Test {
protected:
    void SetUp() override {
        // The simulator runs once in build mode to write the demo content and a seeded profile
        // (installer.ini). A nonzero exit ends the test before any server starts.
        ASSERT_EQ(k4m::test::runChild({K4M_VENDOR_SIM, "--make-demo", (dir / "content").string(), "--demo-profile",
                                       (dir / "installer.ini").string()}),
                  0);
        // Written before the server starts so that it is served from the content folder. Its
        // 100,000 bytes run well past the 1000 named in the cut fault below, which
        // FaultKnobsAndPathsOutsideTheContent expects to make the fetch fail.
        k4m::test::writeFile(dir / "content" / "big.bin", std::string(100'000, 'x'));
        // Two faults are set: "/broken" answers with status 503, and big.bin is cut at 1000. The
        // child keeps serving as long as `sim` holds it.
        sim = std::make_unique<k4m::test::Child>(
            std::vector<std::string>{K4M_VENDOR_SIM, "--content", (dir / "content").string(), "--cert-dir",
                                     (dir / "cert").string(), "--server-ini", (dir / "server.ini").string(), "--fault",
                                     "/broken=status:503", "--fault", "/big.bin=cut:1000"});
        // The port is chosen at start, so the fixture waits for server.ini to appear before it
        // reads Base and CAFile.
        ASSERT_TRUE(k4m::test::waitUntil([&] { return fs::exists(dir / "server.ini"); }));
        k4m::IniFile ini(dir / "server.ini");
        ini.load();
        base = ini.readString("Server", "Base", "");
        // This CA file lets the HTTP client accept the simulator's own certificate.
        settings.caFile = ini.readString("Server", "CAFile", "");
    }

    // The body of a GET of a server path, or the error message.
    std::string get(const std::string& path) { return fetch(base + path); }

    // The body of a GET that follows at most `maxRedirects` redirects, or the error message.
    std::string fetch(const std::string& url, long maxRedirects = 25) {
        // Copied, so the redirect limit applies to this one fetch and the fixture's settings stay
        // as they were.
        k4m::HttpSettings limited = settings;
        limited.maxRedirects = maxRedirects;
        k4m::HttpClient client(limited);
        std::string body;
        k4m::HttpTransfer transfer;
        // Returning true keeps the transfer going, and each chunk is appended in arrival order.
        transfer.onData = [&](std::string_view data) {
            body.append(data);
            return true;
        };
        // A failure becomes text that tests compare like a body, for example "failed: HTTP/1.1 503
        // Service Unavailable".
        try {
            client.get(url, transfer);
        } catch (const k4m::HttpError& e) {
            return std::string("failed: ") + e.what();
        }
        return body;
    }

    // A failed fetch hands its "failed: ..." text to the INI parser, so callers notice the failure
    // through missing sections or values.
    k4m::IniFile fetchIni(const std::string& url) { return k4m::IniFile::fromText(fetch(url)); }

    // Installs a fetched package the way the batch does, from its cache file, into folders of its own under
    // `root`, with every plug-in format on; the error lines, or "not installed" when the installer failed.
    std::string install(const k4m::TcvDownload& slot, const std::string& package, const fs::path& root) {
        // Only errors are kept; log lines and the last action are dropped. An empty result
        // therefore means the installer reported nothing wrong.
        class Host : public k4m::InstallerHost {
        public:
            void log(const std::string&) override {}
            void setLastAction(const std::string&) override {}
            void addError(const std::string& line) override { errors += line + "\n"; }
            std::string errors;
        } host;
        k4m::WorkerShared shared;
        k4m::InstallTargets& t = shared.installTargets;
        // Every target folder lies under `root`, so the slots installed by one test never share
        // files.
        t.productFolder = (root / "product").string();
        t.installerFolder = (root / "product" / "Installer").string();
        t.commonAppDataFolder = (root / "common").string();
        t.soundDataFolder = (root / "data").string();
        t.cacheFolder = (root / "cache").string();
        t.proToolsFolder = (root / "aax").string();
        t.vst64Folder = (root / "vst64").string();
        t.vst32Folder = (root / "vst32").string();
        t.installAAX = t.installVST64 = t.installVST32 = true;
        // The extension follows SoundsOnly: ".cxp3" for previous-generation packages and ".cxp4"
        // otherwise. The package is written into the cache folder, and the installer reads it from
        // there.
        const fs::path file = root / "cache" / (slot.dName + (slot.SoundsOnly ? ".cxp3" : ".cxp4"));
        k4m::test::writeFile(file, package);
        const bool installed = k4m::installPackage(file.string(), k4m::packageSlotOf(slot), shared, host);
        // For example, a failed install that logged no lines returns "not installed\n".
        return installed ? host.errors : "not installed\n" + host.errors;
    }

    // The customer id derived from "DEMO-KEY". The COM=1 check below shows that another key's id
    // gets the same answer.
    const std::string eid = k4m::server::customerEid("DEMO-KEY");
    k4m::test::TempDir dir;
    std::unique_ptr<k4m::test::Child> sim;
    std::string base;
    k4m::HttpSettings settings;
};

// About one ECDSA signature in 128 has a half one byte short, which some verifiers read wrongly: the
// simulator's certificates never carry one. Three hundred of them would hold one nine times in ten otherwise.
TEST(SimulatorCertificate, ItsSignatureHalvesAreAlwaysFullLength) {
    k4m::test::TempDir dir;
    for (int i = 0; i < 300; ++i) {
        // A fresh certificate is made on each pass. The PEM file is opened and then closed before
        // any assertion that could leave the loop.
        const auto made = k4m::sim::generateCertificate(dir.path().string());
        FILE* file = std::fopen(made.certificateFile.c_str(), "r");
        ASSERT_NE(file, nullptr);
        X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        ASSERT_NE(cert, nullptr);
        const ASN1_BIT_STRING* signature = nullptr;
        X509_get0_signature(&signature, nullptr, cert);
        const unsigned char* der = ASN1_STRING_get0_data(signature);
        // The signature bit string holds a DER ECDSA signature; parsing it gives the halves r and
        // s. BN_num_bytes drops leading zero bytes, so a half whose top byte is zero counts 31 and
        // fails the check.
        ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(signature));
        ASSERT_NE(parsed, nullptr);
        const BIGNUM* r = nullptr;
        const BIGNUM* s = nullptr;
        ECDSA_SIG_get0(parsed, &r, &s);
        EXPECT_EQ(BN_num_bytes(r), 32) << "certificate " << i;
        EXPECT_EQ(BN_num_bytes(s), 32) << "certificate " << i;
        ECDSA_SIG_free(parsed);
        X509_free(cert);
    }
}

TEST_F(VendorSimTest, ServesTheDemoWithItsOwnCertificateAndWritesServerIni) {
    // rfind with position 0 is a starts-with check: a result of 0 means the text begins with the
    // prefix.
    EXPECT_EQ(base.rfind("https://127.0.0.1:", 0), 0u) << base;
    EXPECT_TRUE(fs::path(settings.caFile).is_absolute());
    EXPECT_EQ(get(k4m::server::kVersionPath), "1.2.6\r\n");
    EXPECT_EQ(get(k4m::server::kStatusPath), "OK\r\n");
    EXPECT_EQ(get(k4m::server::kLicensePath).rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(get("/"), "Kandoro vendor simulator");
    EXPECT_EQ(get(std::string("/kd4_main.php?COM=1&EID=") + k4m::server::customerEid("ANY-KEY")),
              "OK[N=Demo Customer][E=demo.customer@example.com]\r\n");
    // An unknown command still comes back as a body rather than as "failed: ...", so it must carry
    // a success status with the error in its text.
    EXPECT_EQ(get("/kd4_main.php?COM=99&EID=x"), "ERROR: unknown request");
}

TEST_F(VendorSimTest, FaultKnobsAndPathsOutsideTheContent) {
    EXPECT_EQ(get("/broken"), "failed: HTTP/1.1 503 Service Unavailable");
    // Only the prefix is checked, because the cut transfer fails with a message that is not fixed
    // here.
    EXPECT_EQ(get("/big.bin").rfind("failed: ", 0), 0u);
    EXPECT_EQ(get("/missing.txt"), "failed: HTTP/1.1 404 Not Found");
    // "%2E%2E" is an encoded "..", pointing at server.ini one folder above the content. The 404
    // shows that the decoded path does not leave the content folder.
    EXPECT_EQ(get("/%2E%2E/server.ini"), "failed: HTTP/1.1 404 Not Found");
}

TEST_F(VendorSimTest, DemoAddressesAreTheServersOwnAndTheContentHoldsNone) {
    const k4m::IniFile locations = fetchIni(k4m::server::locationsUrl(base, eid));
    // Mode 1, as read from the Priority section. Both locations must be the server's own base, not
    // fixed addresses.
    EXPECT_EQ(locations.readInteger("Priority", "Mode", 0), 1);
    EXPECT_EQ(locations.readString("Locations", "1", ""), base + "/packages/");
    EXPECT_EQ(locations.readString("Locations", "2", ""), base + "/mirrors/dropbox/files/");

    // The port is chosen at start, so no content file may hold an address.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "content")) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(k4m::test::readFile(entry.path()).find("://"), std::string::npos) << entry.path();
    }
}

TEST_F(VendorSimTest, DemoCatalogHasEveryKindOfRow) {
    const k4m::IniFile catalog = fetchIni(k4m::server::catalogUrl(base, eid));
    const std::vector<k4m::CatalogProduct> products = k4m::readCatalog(catalog, false);
    ASSERT_GT(products.size(), 12u) << "a second column";
    std::set<std::string> statuses;
    size_t hidden = 0, badges = 0;
    for (size_t i = 0; i < products.size(); ++i) {
        statuses.insert(products[i].status);
        // `hidden` keeps the index of the last product without a row, not a count. Because 0 also
        // means "none found", a gap at index 0 would fail the check.
        if (!products[i].hasRow()) hidden = i;
        if (products[i].newBadge > 0) ++badges;
    }
    EXPECT_GT(hidden, 0u);
    EXPECT_LT(hidden, 12u) << "the gap moves the column break";
    EXPECT_GT(badges, 0u);
    EXPECT_TRUE(statuses.count("OK") && statuses.count("Not available yet")) << statuses.size();
    EXPECT_GE(statuses.size(), 3u) << "a status text of the vendor's own";

    // The beta takes over the main product only when betas are wanted.
    const k4m::CatalogProduct released = products.front();
    // With betas wanted, the first product is the beta, read from the same catalog text.
    const k4m::CatalogProduct beta = k4m::readCatalog(catalog, true).front();
    EXPECT_EQ(released.id, "KD4");
    EXPECT_NE(beta.name, released.name);
    EXPECT_NE(beta.manifestId, released.manifestId);
    // Each of the two manifests must list more than one package section.
    for (const auto& mid : {released.manifestId, beta.manifestId})
        EXPECT_GT(fetchIni(k4m::server::manifestUrl(base, eid, mid)).sectionNames().size(), 1u) << mid;
}

// `name` becomes the test-name suffix; `dropboxReachable` feeds context.mirrors.dropbox; `betas`
// feeds readCatalog.
struct DemoCase {
    const char* name;
    bool dropboxReachable;
    bool betas;
};

class VendorSimDemoDownloads : public VendorSimTest, public testing::WithParamInterface<DemoCase> {};

// Connect's reading of the demo with the seeded profile: the rows come out as the demo means them, and every
// package the manager would fetch is there, whichever way it is reached.
TEST_P(VendorSimDemoDownloads, EveryOfferedPackageReachesItsFile) {
    k4m::IniFile profile(dir / "installer.ini");
    ASSERT_TRUE(profile.load());
    const k4m::IniFile locations = fetchIni(k4m::server::locationsUrl(base, eid));
    const k4m::IniFile catalog = fetchIni(k4m::server::catalogUrl(base, eid));

    // fillProductSlots writes at index `next` and advances it, so after the loop `next` is the
    // number of filled slots across all products, in catalog order.
    std::array<k4m::TcvDownload, 201> slots;
    int next = 0;
    std::map<std::string, k4m::ProductState> states;
    std::set<std::string> manifestPackages;
    const std::vector<k4m::CatalogProduct> products = k4m::readCatalog(catalog, GetParam().betas);
    for (size_t i = 0; i < products.size(); ++i) {
        const k4m::CatalogProduct& product = products[i];
        // Products that are hidden or not installable get neither slots nor an entry in `states`.
        if (!product.hasRow() || !product.installable()) continue;
        const k4m::IniFile manifest = fetchIni(k4m::server::manifestUrl(base, eid, product.manifestId));
        // Collects every package named by any fetched manifest. The final check uses it to show
        // that some listed packages are never offered.
        for (const auto& section : manifest.sectionNames())
            manifestPackages.insert(section);
        k4m::SlotContext context;
        context.rowIndex = static_cast<int>(i);
        context.profile = &profile;
        // Every plug-in format is on, so slots for every target can appear. Google Drive and
        // MediaFire always count as reachable; Dropbox depends on the case.
        context.options = {.InstallVST64 = true, .InstallVST32 = true, .InstallAAX = true};
        context.serverMode = locations.readInteger("Priority", "Mode", 0);
        context.mirrors = {.dropbox = GetParam().dropboxReachable, .googleDrive = true, .mediaFire = true};
        context.locations = &locations;
        context.serverBase = base;
        context.eid = eid;
        // Each product's fill result is reduced to one state, keyed by product id.
        states[product.id] = k4m::productState(k4m::fillProductSlots(manifest, slots, next, context));
    }
    using enum k4m::ProductState;
    // The same map is expected in all three cases, so neither Dropbox reachability nor betas
    // changes any product's state.
    EXPECT_EQ(states, (std::map<std::string, k4m::ProductState>{{"KD4", UpdateAvailable},
                                                                {"BRUSH", UpToDate},
                                                                {"LATIN", NotInstalled},
                                                                {"FUNK", NotInstalled},
                                                                {"SOUNDK7", NotInstalled},
                                                                {"KD3CLASSIC", NotInstalled},
                                                                {"JAZZ", NotInstalled},
                                                                {"ROCK", UpdateAvailable},
                                                                {"WORLD", NotInstalled},
                                                                {"ELECTRO", NotInstalled},
                                                                {"PLAYERS", UpToDate}}));

    std::set<std::string> targets, offered;
    std::map<std::string, int> installedFiles;
    int monoDerivatives = 0;
    int fromMirror = 0, throughScript = 0, previousGeneration = 0;
    for (int s = 0; s < next; ++s) {
        const k4m::TcvDownload& slot = slots[static_cast<size_t>(s)];
        SCOPED_TRACE(slot.dName + " " + slot.URL);
        targets.insert(slot.Target);
        offered.insert(slot.dName);
        // A real package, long enough for the batch, that installs cleanly and writes files.
        const std::string package = fetch(slot.URL);
        EXPECT_GE(package.size(), 800u);
        EXPECT_LT(package.size(), 1'000'000u);
        const fs::path root = dir / "installed" / slot.dName;
        EXPECT_EQ(install(slot, package, root), "");
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            // The cache folder is skipped because install() itself wrote the package there.
            if (!entry.is_regular_file() || entry.path().parent_path() == root / "cache") continue;
            ++installedFiles[slot.Target];
            // Counts file names containing " _c", the mono copies the installer derives.
            monoDerivatives += entry.path().filename().string().find(" _c") != std::string::npos;
        }
        if (slot.Target == "WINVST64" || slot.Target == "WINVST32") {
            const fs::path vst = root / (slot.Target == "WINVST64" ? "vst64" : "vst32");
            EXPECT_TRUE(fs::exists(vst / "kandoro4.dll") || fs::exists(vst / "soundK7.dll"));
        }
        if (k4m::isFileHostingAddress(slot.URL)) {
            // A share link, a download page, then the file.
            ++fromMirror;
            // Allowed a single redirect, a mirror URL must fail. This proves it takes more than
            // one hop to reach the file.
            EXPECT_EQ(fetch(slot.URL, 1).rfind("failed: ", 0), 0u);
        }
        // A URL carrying COM=13 counts as served through the script.
        if (slot.URL.find("COM=13") != std::string::npos) ++throughScript;
        if (slot.SoundsOnly) ++previousGeneration;
    }
    EXPECT_EQ(targets, (std::set<std::string>{"MAIN", "WINVST64", "WINVST32", "AAX"}));
    for (const std::string& target : targets)
        EXPECT_GT(installedFiles[target], 0) << target;
    EXPECT_GT(monoDerivatives, 0) << "a stereo sample whose mono copy the installer makes";
    // Mirror slots appear exactly when Dropbox is reachable, and never otherwise.
    EXPECT_EQ(fromMirror > 0, GetParam().dropboxReachable);
    EXPECT_GT(throughScript, 0);
    EXPECT_GT(previousGeneration, 0);
    // Both packages are listed in a manifest, yet neither may ever be offered as a slot.
    for (const char* never : {"KD4_MACAPP", "LATIN_GROOVES"}) {
        EXPECT_TRUE(manifestPackages.count(never)) << never;
        EXPECT_FALSE(offered.count(never)) << never;
    }
}

// The name lambda gives each case its name as the suffix, such as ".../DropboxUnreachable".
INSTANTIATE_TEST_SUITE_P(Mirrors, VendorSimDemoDownloads,
                         testing::Values(DemoCase{"DropboxReachable", true, false},
                                         DemoCase{"DropboxUnreachable", false, false},
                                         DemoCase{"BetaWithDropbox", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
