/*
 * Runs Connect as one short-lived Sequence object whose run() calls the steps in a fixed order:
 * login, mirror check, host list, locations, catalog, product scan, summary. Each step reports to
 * the window through ConnectHost and adds to the one ConnectResult. In offline mode the server
 * steps are skipped, and the catalog and manifests come from the carried package. With
 * CreateOffline the key, catalog and fetched manifests are also saved into the made package. The
 * scan fills the shared slot span product after product, and the summary reads those slots
 * afterwards, so it must come after the scan.
 */
#include "catalog/connect_sequence.h"

#include "catalog/offline_package.h"
#include "catalog/slot_filling.h"
#include "core/file_names.h"
#include "core/server_requests.h"
#include "core/text_file.h"
#include "core/text_util.h"

#include <cstdio>

namespace k4m {

// Each key is read with the struct's own default as fallback, so a missing key keeps that default;
// a null pointer returns all defaults unread.
RedistributableSettings readRedistributable(const IniFile* globalSettings) {
    RedistributableSettings r;
    if (globalSettings == nullptr) return r;
    const char* s = "Redistributable";
    r.active = globalSettings->readBool(s, "Active", r.active);
    r.key = globalSettings->readInteger(s, "Key", r.key);
    r.guid32 = globalSettings->readString(s, "GUID32", r.guid32);
    r.guid64 = globalSettings->readString(s, "GUID64", r.guid64);
    r.source32 = globalSettings->readString(s, "Source32", r.source32);
    r.source64 = globalSettings->readString(s, "Source64", r.source64);
    r.parameters = globalSettings->readString(s, "Parameters", r.parameters);
    return r;
}

// Example: 2560 kB gives 2560/1024 = 2.50, printed "2.50"; with separator "," the first '.' is
// replaced and the text reads "New files available (2,50MB)...".
std::string connectSummary(bool anythingToDo, int64_t installSizeKb, const std::string& decimalSeparator) {
    if (!anythingToDo) return "Your installation is up-to-date.";
    char megabytes[64];
    std::snprintf(megabytes, sizeof megabytes, "%.2f", static_cast<double>(installSizeKb) / 1024.0);
    std::string figure = megabytes;
    if (const size_t point = figure.find('.'); point != std::string::npos) figure.replace(point, 1, decimalSeparator);
    return "New files available (" + figure + "MB). Click [Start Install] to proceed with download and installation.";
}

namespace {

// Holds references to the input, the slots and the host, so it must not outlive the runConnect
// call that creates it.
class Sequence {
public:
    // The customer eid is derived from the key once here and used in every server URL of the run.
    Sequence(const ConnectInput& input, std::span<TcvDownload> slots, ConnectHost& host)
        : in(input), slots(slots), host(host), eid(server::customerEid(input.key)), made(input.packageFolderToWrite),
          carried(input.packageFolderToRead) {}

    ConnectResult run();

private:
    bool login();
    bool checkMirrors();
    void readHostList();
    IniFile readLocations();
    std::string readCatalogText();
    void scan(const IniFile& catalog, const IniFile& locations);
    // The manifest of a product; none when its id cannot name a file of the offline package.
    std::optional<std::string> manifestText(const CatalogProduct& product);
    bool manifestIdUsable(const CatalogProduct& product) const;
    std::string summary();

    const ConnectInput& in;
    std::span<TcvDownload> slots;
    ConnectHost& host;
    const std::string eid;
    const OfflinePackage made;    // written when an offline package is made
    const OfflinePackage carried; // read in offline mode
    // Filled step by step; the early returns in run() hand back whatever the earlier steps put in.
    ConnectResult result;
};

ConnectResult Sequence::run() {
    // The package folder is created before login, ahead of any step that saves into it; the key
    // itself is saved only after login and the mirror check succeed.
    if (in.options.CreateOffline) made.create();
    if (!login()) {
        result.end = ConnectResult::End::LoginFailed;
        return result;
    }
    // Offline, no global settings are consulted, so the redistributable keeps its defaults.
    result.redistributable = readRedistributable(in.offlineMode ? nullptr : in.globalSettings);
    if (!in.offlineMode && !checkMirrors()) {
        result.end = ConnectResult::End::ProgramEnds;
        return result;
    }
    // The "Phase" texts mark how far the run got: on a thrown error the caller reports the last
    // status text, which names the step that failed.
    host.setStatus("Phase 12A");
    if (in.options.CreateOffline) made.saveKey(in.key);
    host.setStatus("Phase 12B");
    readHostList();
    host.setStatus("Phase 12C");
    const IniFile locations = readLocations();
    host.setStatus("Phase 12D");
    result.allProducts = readCatalogText();
    host.setStatus("Phase 12E");
    // The catalog is parsed from the same text that is returned in allProducts.
    const IniFile catalog = IniFile::fromText(result.allProducts);
    scan(catalog, locations);
    host.log("Scans completed.");
    host.scanCompleted();
    host.setStatus("Phase 14A");
    host.log("Updating package states.");
    result.summary = summary();
    host.setStatus(result.summary);
    host.log("Connection tasks completed.");
    host.log("");
    result.end = ConnectResult::End::Completed;
    return result;
}

// Offline always succeeds. Online, the login is accepted only when the answer begins with "OK";
// the N and E tags then give the name and email. Any other answer is shown as the customer line,
// and the status is cleared either way.
bool Sequence::login() {
    if (in.offlineMode) {
        host.showCustomer("Offline installation mode active");
        return true;
    }
    host.setStatus("Verifying identity");
    const std::string answer = host.fetchText(server::loginUrl(in.serverBase, eid));
    const bool accepted = answer.rfind("OK", 0) == 0;
    if (accepted) {
        result.userName = TagValue("N", answer);
        result.userEmail = TagValue("E", answer);
        host.showCustomer("Logged in as " + result.userName + " (" + result.userEmail + ")");
    } else {
        host.showCustomer(answer);
    }
    host.setStatus("");
    return accepted;
}

bool Sequence::checkMirrors() {
    host.setStatus("Checking servers...");
    MirrorStatus& m = result.mirrors;
    // All three mirrors are always asked, even after one has answered.
    m.dropbox = host.fetchText(in.mirrorDropbox) == "OK";
    m.googleDrive = host.fetchText(in.mirrorGoogleDrive) == "OK";
    m.mediaFire = host.fetchText(in.mirrorMediaFire) == "OK";
    // The map is built in the order MediaFire, Dropbox, Google Drive: only Dropbox answering gives
    // "010". Only "000" stops the run.
    const std::string map =
        std::string(m.mediaFire ? "1" : "0") + (m.dropbox ? "1" : "0") + (m.googleDrive ? "1" : "0");
    host.log("Server Map: " + map);
    if (map != "000") return true;
    host.mirrorsUnreachable();
    return false;
}

void Sequence::readHostList() {
    if (in.offlineMode) return;
    host.log("Checking host definitions");
    const std::string text = host.fetchText(server::staticUrl(in.serverBase, server::kHostListPath));
    // Blank lines are dropped; the other lines are kept untrimmed.
    for (const std::string& line : splitLines(text))
        if (!trim(line).empty()) result.hostList.push_back(line);
}

IniFile Sequence::readLocations() {
    IniFile locations;
    result.serverMode = in.serverMode;
    if (!in.offlineMode) {
        host.setStatus("Downloading locations");
        locations = IniFile::fromText(host.fetchText(server::locationsUrl(in.serverBase, eid)));
        // Online, the mode comes from the locations' Priority/Mode, or 0 when absent. Offline, the
        // input's mode is kept and the locations stay empty.
        result.serverMode = locations.readInteger("Priority", "Mode", 0);
    }
    host.log("Server Mode: " + std::to_string(result.serverMode));
    host.log("");
    return locations;
}

std::string Sequence::readCatalogText() {
    std::string text;
    if (!in.offlineMode) {
        host.setStatus("Downloading product catalog");
        host.log("Downloading product catalog...");
        text = host.fetchText(server::catalogUrl(in.serverBase, eid));
    }
    if (in.options.CreateOffline) made.saveCatalog(text);
    // Offline, the catalog loaded from the carried package replaces the empty text.
    if (in.offlineMode) text = carried.loadCatalog();
    return text;
}

bool Sequence::manifestIdUsable(const CatalogProduct& product) const {
    // The id is checked only when it must name a file of a package (offline, or while making one);
    // online any id is used in the URL.
    return !(in.offlineMode || in.options.CreateOffline) || isPlainFileName(product.manifestId);
}

std::optional<std::string> Sequence::manifestText(const CatalogProduct& product) {
    if (!manifestIdUsable(product)) return std::nullopt;
    if (in.offlineMode) return carried.loadManifest(product.manifestId);
    std::string text = host.fetchText(server::manifestUrl(in.serverBase, eid, product.manifestId));
    // The fetched text is saved unchanged, so the package later gives back what the server
    // answered.
    if (in.options.CreateOffline) made.saveManifest(product.manifestId, text);
    return text;
}

void Sequence::scan(const IniFile& catalog, const IniFile& locations) {
    host.setStatus("Phase 13A");
    host.log("Scanning products...");
    std::vector<CatalogProduct> products = readCatalog(catalog, in.options.InstallBetas);
    // At most kMaxProductRows (21) products are kept; the rest are logged and dropped before any
    // position or manifest work.
    if (products.size() > static_cast<size_t>(kMaxProductRows)) {
        host.log("The catalog lists " + std::to_string(products.size()) + " products; only the first " +
                 std::to_string(kMaxProductRows) + " are shown.");
        products.resize(kMaxProductRows);
    }
    std::vector<bool> hasRow;
    hasRow.reserve(products.size());
    for (const CatalogProduct& p : products)
        hasRow.push_back(p.hasRow());
    // Positions are computed over the capped list; each is dereferenced below only for products
    // that have a row.
    const auto positions = rowPositions(hasRow);

    // Every manifest the scan will ask for, in catalog order, so that they can be on their way at once.
    if (!in.offlineMode) {
        // The filter matches the loop below, where manifestText fetches only for rowed,
        // installable, usable products. The expected URLs therefore line up in order with the
        // later fetchText calls.
        std::vector<std::string> manifests;
        for (const CatalogProduct& p : products)
            if (p.hasRow() && p.installable() && manifestIdUsable(p))
                manifests.push_back(server::manifestUrl(in.serverBase, eid, p.manifestId));
        host.expect(manifests);
    }

    SlotContext context;
    context.profile = in.profile;
    context.options = in.options;
    context.offlineMode = in.offlineMode;
    context.serverMode = result.serverMode;
    context.mirrors = result.mirrors;
    context.locations = &locations;
    context.serverBase = in.serverBase;
    context.eid = eid;
    // The callbacks capture this; the context lives only as long as the scan.
    context.status = [this](const std::string& text) { host.setStatus(text); };
    context.log = [this](const std::string& line) { host.log(line); };
    // Carried across products, so each product's packages are placed after the previous product's
    // in the shared slot table.
    int nextSlot = 0;

    for (size_t i = 0; i < products.size(); ++i) {
        const CatalogProduct& product = products[i];
        host.setStatus("Scanning product " + product.id);
        host.log("Scanning " + product.id + "...");
        // Products without a row still get their status and log lines, but nothing is built for
        // them.
        if (!product.hasRow()) continue;
        RowSpec row;
        row.index = static_cast<int>(i);
        row.product = product;
        row.position = *positions[i];
        if (product.installable()) {
            const std::optional<std::string> text = manifestText(product);
            if (!text) {
                host.log("Skipping " + product.id + ": its manifest id \"" + product.manifestId +
                         "\" cannot name a file.");
                // A skipped product gets no row at all, since buildRow is not reached.
                continue;
            }
            context.rowIndex = row.index;
            const ProductFill fill = fillProductSlots(IniFile::fromText(*text), slots, nextSlot, context);
            // Summed in kB; connectSummary turns the total into megabytes.
            result.installSize += fill.installSize;
            if (fill.tableFull) host.log("The download table is full: packages of " + product.id + " are left out.");
            host.setStatus("Preparing " + product.id);
            // Only installable products get actions; the others are built with none, so their row
            // shows the product's status text.
            row.actions = rowActions(productState(fill), in.options.CreateOffline, in.offlineMode);
        }
        host.buildRow(row);
    }
}

std::string Sequence::summary() {
    bool anythingToDo = false;
    // There is work when any slot in use is not yet installed and is marked ChoiceProcess or
    // ChoiceLeave.
    for (const TcvDownload& slot : slots)
        if (slot.InUse && !slot.Installed && (slot.iState == ChoiceProcess || slot.iState == ChoiceLeave))
            anythingToDo = true;
    return connectSummary(anythingToDo, result.installSize, in.decimalSeparator);
}

} // namespace

ConnectResult runConnect(const ConnectInput& input, std::span<TcvDownload> slots, ConnectHost& host) {
    // A fresh Sequence for each call, so no result or slot position carries over between Connects.
    return Sequence(input, slots, host).run();
}

} // namespace k4m
