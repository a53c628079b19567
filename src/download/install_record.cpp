/*
 * Keeps a line-per-file record of installed files so that each can later be found and checked
 * again: a file's target path is placed under the deepest configured root folder, its names are
 * escaped, and the line ends in a check hash of its other fields. InstallRecorder opens the record
 * lazily on the first recorded file, rewrites what an earlier run left as valid, unique lines,
 * then appends. It flushes to disk whenever the package changes and again on destruction. Reading
 * goes through parseRecord, which drops cut, edited or foreign lines one by one instead of
 * refusing the whole record.
 */
#include "download/install_record.h"

#include "core/content_hash.h"
#include "download/package_installer.h"
#include "platform/atomic_file.h"
#include "platform/utf8_path.h"

#include <array>
#include <charconv>
#include <set>
#include <stdexcept>
#include <system_error>

namespace k4m {

namespace fs = std::filesystem;

namespace {

// The tag order also decides locate(): between roots of equal depth, the one listed first wins.
constexpr std::array<std::pair<RecordRoot, const char*>, 7> kRootTags = {{
    {RecordRoot::Data, "data"},
    {RecordRoot::Product, "product"},
    {RecordRoot::Common, "common"},
    {RecordRoot::Kd3Data, "kd3data"},
    {RecordRoot::ProTools, "protools"},
    {RecordRoot::Vst64, "vst64"},
    {RecordRoot::Vst32, "vst32"},
}};

// More names than any installed file has: a line with more is not the manager's.
constexpr size_t kMaxNames = 256;

// Control bytes, '%' and both separators are escaped, so a name can never split a tab-separated
// field, a '/'-joined path or a line.
bool escaped(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '%' || c == '/' || c == '\\';
}

// Each escaped byte becomes '%' and two upper-case hex digits, e.g. '/' (0x2F) gives "%2F" and a
// tab gives "%09".
std::string escape(std::string_view name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (escaped(c)) {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Only upper case is accepted, the only case escape() writes.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns nullopt for a '%' without two valid digits after it, so "%4" at the end of a field, or
// "%zz", rejects the line.
std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// One name of a path below a root: it must stay one name wherever the record is read, never climb, and never
// name a drive or a root.
bool plainName(const std::string& name) {
    // After unescaping, a name could still be a climb, so "." and ".." are refused here, as is an
    // embedded NUL.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return false;
    const fs::path path = pathFromUtf8(name);
    if (path.has_root_path()) return false;
    size_t parts = 0;
    for (auto it = path.begin(); it != path.end(); ++it)
        ++parts;
    // A name the platform would read as several parts, such as "a\b" on Windows, fails the count
    // of exactly one part.
    return parts == 1 && utf8Of(path.filename()) == name;
}

template <typename Number> bool parseNumber(std::string_view text, Number& value) {
    // Twenty characters is enough for any 64-bit value, sign included; anything longer cannot
    // parse, and trailing text fails the end check.
    if (text.empty() || text.size() > 20) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Always returns at least one part: an empty text gives one empty part, and a trailing separator
// gives a trailing empty part.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// The names of a lexically normal absolute path, without the empty name a trailing separator leaves.
std::vector<fs::path> namesOf(const fs::path& path) {
    std::vector<fs::path> names;
    for (const fs::path& name : path.lexically_normal())
        if (!name.empty()) names.push_back(name);
    return names;
}

} // namespace

const char* rootTag(RecordRoot root) {
    for (const auto& [r, tag] : kRootTags)
        if (r == root) return tag;
    return "";
}

std::optional<RecordRoot> rootOfTag(std::string_view tag) {
    for (const auto& [r, t] : kRootTags)
        if (tag == t) return r;
    return std::nullopt;
}

// Fields are package, root tag, '/'-joined names, size, modified time and content hash; the check
// hash is taken over everything before its own tab.
std::string recordLine(const RecordedFile& file) {
    std::string line = escape(file.package) + '\t' + rootTag(file.root) + '\t';
    for (size_t i = 0; i < file.names.size(); ++i) {
        if (i > 0) line += '/';
        line += escape(file.names[i]);
    }
    line += '\t' + std::to_string(file.digest.size) + '\t' + std::to_string(file.digest.modified) + '\t' +
            hashText(file.digest.hash);
    line += '\t' + hashText(ContentHash::of(line)) + '\n';
    return line;
}

std::optional<RecordedFile> parseRecordLine(std::string_view line) {
    // Drops one trailing carriage return so the check hash is computed over the same bytes
    // recordLine hashed.
    if (line.ends_with('\r')) line.remove_suffix(1); // a record edited on Windows
    const size_t lastTab = line.rfind('\t');
    if (lastTab == std::string_view::npos) return std::nullopt;
    std::uint64_t check = 0;
    // The check is verified before the fields are split, so any edited or truncated line is
    // rejected whole.
    if (!parseHashText(line.substr(lastTab + 1), check) || check != ContentHash::of(line.substr(0, lastTab)))
        return std::nullopt;
    const std::vector<std::string_view> fields = splitAt(line.substr(0, lastTab), '\t');
    // Six fields, because the check field was already removed.
    if (fields.size() != 6) return std::nullopt;

    RecordedFile file;
    const std::optional<std::string> package = unescape(fields[0]);
    const std::optional<RecordRoot> root = rootOfTag(fields[1]);
    if (!package || package->empty() || !root) return std::nullopt;
    file.package = *package;
    file.root = *root;
    for (const std::string_view part : splitAt(fields[2], '/')) {
        std::optional<std::string> name = unescape(part);
        // An empty path field splits into one empty name, which plainName refuses.
        if (!name || !plainName(*name) || file.names.size() == kMaxNames) return std::nullopt;
        file.names.push_back(std::move(*name));
    }
    if (!parseNumber(fields[3], file.digest.size) || !parseNumber(fields[4], file.digest.modified) ||
        !parseHashText(fields[5], file.digest.hash))
        return std::nullopt;
    return file;
}

std::vector<RecordedFile> parseRecord(std::string_view text) {
    std::vector<RecordedFile> files;
    size_t start = 0;
    // Only whole lines: the text after the last line feed was cut short.
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Comment lines are skipped; a line that fails to parse is dropped silently.
        if (line.starts_with('#')) continue;
        if (std::optional<RecordedFile> file = parseRecordLine(line)) files.push_back(std::move(*file));
    }
    return files;
}

// A missing, non-regular or oversized file gives an empty record.
std::vector<RecordedFile> readInstallRecord(const fs::path& file) {
    const std::optional<std::string> text = readRegularFile(file, kMaxRecordBytes);
    return text ? parseRecord(*text) : std::vector<RecordedFile>{};
}

std::string RecordRoots::folderOf(RecordRoot root) const {
    switch (root) {
    case RecordRoot::Data:
        return data;
    case RecordRoot::Product:
        return product;
    case RecordRoot::Common:
        return common;
    case RecordRoot::Kd3Data:
        return kd3Data;
    case RecordRoot::ProTools:
        return proTools;
    case RecordRoot::Vst64:
        return vst64;
    case RecordRoot::Vst32:
        return vst32;
    }
    return {};
}

// Returns the deepest root whose names are a strict prefix of the target's, plus the remaining
// names. Example: data "/a", kd3Data "/a/b" and target "/a/b/c.wav" give kd3Data and ["c.wav"]. A
// target equal to a root is not placed.
std::optional<std::pair<RecordRoot, std::vector<std::string>>> RecordRoots::locate(const fs::path& target) const {
    if (!target.is_absolute()) return std::nullopt;
    const std::vector<fs::path> names = namesOf(target);
    std::optional<RecordRoot> best;
    size_t bestDepth = 0;
    for (const auto& [root, tag] : kRootTags) {
        const std::string folder = folderOf(root);
        // Roots that are empty or relative are ignored, so an unset folder never matches.
        if (folder.empty() || !pathFromUtf8(folder).is_absolute()) continue;
        const std::vector<fs::path> rootNames = namesOf(pathFromUtf8(folder));
        // Skips a root that is no deeper than the best match so far, so at equal depth the first
        // match is kept.
        if (rootNames.size() >= names.size() || (best && rootNames.size() <= bestDepth)) continue;
        if (!std::equal(rootNames.begin(), rootNames.end(), names.begin())) continue;
        best = root;
        bestDepth = rootNames.size();
    }
    if (!best) return std::nullopt;
    std::vector<std::string> below;
    for (size_t i = bestDepth; i < names.size(); ++i)
        below.push_back(utf8Of(names[i]));
    return std::pair{*best, std::move(below)};
}

RecordRoots recordRootsOf(const InstallTargets& t) {
    RecordRoots roots;
    roots.data = t.dataFolder;
    roots.product = t.productFolder;
    roots.common = t.commonAppDataFolder;
    // When sound data shares the data folder, kd3Data stays empty, so those files are recorded
    // under Data.
    if (t.soundDataFolder != t.dataFolder) roots.kd3Data = t.soundDataFolder;
    roots.proTools = t.proToolsFolder;
    roots.vst64 = t.vst64Folder;
    roots.vst32 = t.vst32Folder;
    return roots;
}

InstallRecorder::InstallRecorder(fs::path file, RecordRoots roots)
    : m_path(std::move(file)), m_roots(std::move(roots)) {}

// sync() may throw from a destructor; here the error is swallowed.
InstallRecorder::~InstallRecorder() {
    try {
        sync();
    } catch (const std::exception&) {
        // The lines are with the system already; only their way to the disk is left to it.
    }
}

// Must run before the first append: it creates the folder, then normalizes the existing text.
void InstallRecorder::open() {
    fs::create_directories(m_path.parent_path());
    // What a killed run left is made whole first: valid lines, each once, in their order.
    const std::optional<std::string> text = readRegularFile(m_path, kMaxRecordBytes);
    std::string tidy(kInstallRecordHeader);
    std::set<std::string> seen;
    for (const RecordedFile& file : parseRecord(text.value_or(""))) {
        std::string line = recordLine(file);
        if (seen.insert(line).second) tidy += line;
    }
    // The file is rewritten only when the tidy text differs, so a record that is already clean is
    // left untouched.
    if (text != tidy) writeFileAtomically(m_path, tidy);
    m_file = NativeFile::openForAppending(m_path, kDefaultFileMode);
    if (!m_file.isOpen()) throw std::system_error(m_file.error(), "cannot open " + utf8Of(m_path));
}

// An empty path means there is no installer folder; nothing is recorded. A target outside every
// root throws rather than writing a line that could not be read back.
void InstallRecorder::record(const std::string& package, const fs::path& target, const FileDigest& digest) {
    if (m_path.empty()) return;
    auto located = m_roots.locate(target);
    if (!located) throw std::runtime_error("no installation folder holds " + utf8Of(target));
    if (!m_file.isOpen()) open();
    // Lines of the previous package are forced to disk before the first line of a new one.
    if (package != m_package && m_unsynced) sync();
    const std::string line = recordLine({package, located->first, std::move(located->second), digest});
    if (!m_file.writeAll(line))
        throw std::system_error(m_file.error(), "cannot write the installation record " + utf8Of(m_path));
    m_package = package;
    m_unsynced = true;
}

void InstallRecorder::sync() {
    if (!m_unsynced || !m_file.isOpen()) return;
    // The flag is cleared before flushing, so a failed flush is not tried again by the destructor.
    m_unsynced = false;
    if (!m_file.flushToDisk()) throw std::system_error(m_file.error(), "cannot flush " + utf8Of(m_path));
}

// Returns nullopt for anything that is not a regular file, and for read or time errors. The
// content is hashed in 256 KiB blocks.
std::optional<FileDigest> digestOfFile(const fs::path& path) {
    NativeFile file = NativeFile::openForReading(path);
    if (!file.isOpen()) return std::nullopt;
    const std::optional<NativeFileInfo> info = file.info();
    if (!info || !info->regular) return std::nullopt;
    ContentHash hash;
    std::string buffer(size_t{256} * 1024, '\0');
    for (;;) {
        const long long n = file.read(buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        hash.update({buffer.data(), static_cast<size_t>(n)});
    }
    std::error_code ec;
    const fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    // The modified value is the raw tick count of the filesystem clock, so it compares only with
    // values taken the same way.
    return FileDigest{hash.size(), static_cast<std::int64_t>(time.time_since_epoch().count()), hash.digest()};
}

} // namespace k4m
