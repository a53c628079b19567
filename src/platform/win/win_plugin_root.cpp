/*
 * Checks that a target path lies below one of the plug-in roots and then installs into it, copying
 * a file or a whole folder tree or removing what is there. Paths are split into drive-rooted parts
 * and compared ordinally, ignoring case. `PluginRootPlace::find` must come first: it holds every
 * folder from the drive down to the target's parent open without delete sharing and keeps those
 * handles in `State`, so that chain cannot be renamed or swapped for a junction. Later calls then
 * act on the final name. Each file is copied by streaming it into a temporary sibling and renaming
 * that over the target.
 */
#include "platform/plugin_root.h"

#include "platform/atomic_file.h" // temporarySibling
#include "platform/native_file.h"
#include "platform/tree_removal.h"
#include "platform/win/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <system_error>
#include <utility>

namespace k4m {

namespace fs = std::filesystem;

namespace {

// Temporary names tried for one file before the copy gives up.
constexpr int kNameAttempts = 100;
// Each read in `writeFile` moves at most 65536 bytes.
constexpr std::size_t kBlockSize = 1 << 16;

// Builds the thrown error: the UTF-8 path is widened for the message and the Windows code is kept
// as a system-category error.
fs::filesystem_error failure(const std::string& what, const std::string& path, DWORD error) {
    return fs::filesystem_error(what, fs::path(win::wide(path)),
                                std::error_code(static_cast<int>(error), std::system_category()));
}

// The parts of a path on a drive ("C:\..."), the drive first; nothing for any other path (a share, a device, a
// relative path) or one with a ".", a ".." or a stream name (":") in it, or a name the system would shorten
// (it drops dots and blanks at the end of a name, so the spelling would not say which folder is meant).
std::optional<std::vector<std::wstring>> partsOf(const std::string& path) {
    const std::wstring text = win::wide(path);
    // Only an absolute drive path gets through, with either separator. "C:foo" fails at the third
    // character, and "\\server\share" fails at the first.
    if (text.size() < 3 || !std::iswalpha(text[0]) || text[1] != L':' || (text[2] != L'\\' && text[2] != L'/'))
        return std::nullopt;
    // Example: "C:\Program Files/VST3\\x.dll" gives {"C:", "Program Files", "VST3", "x.dll"},
    // because the empty part between doubled separators is dropped.
    std::vector<std::wstring> parts{text.substr(0, 2)};
    // `at` may equal the length, so the last part is read; a trailing separator only yields an
    // empty part that is skipped.
    for (size_t at = 3; at <= text.size();) {
        const size_t end = std::min(text.find_first_of(L"\\/", at), text.size());
        const std::wstring part = text.substr(at, end - at);
        if (part == L"." || part == L".." || part.find(L':') != std::wstring::npos) return std::nullopt;
        if (!part.empty() && (part.back() == L'.' || part.back() == L' ')) return std::nullopt;
        if (!part.empty()) parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

// Compares by code unit with upper and lower case folded, independent of the locale, matching how
// the file system treats names.
bool sameName(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool below(const std::vector<std::wstring>& parts, const std::vector<std::wstring>& root) {
    // A root with the drive alone ("C:\") never counts, and the root itself is not below itself.
    // Example: root {"C:","VST"} and parts {"C:","vst","a.dll"} give true.
    return root.size() > 1 && parts.size() > root.size() &&
           std::equal(root.begin(), root.end(), parts.begin(), sameName);
}

// A folder held open as itself (never through a reparse point) without sharing the right to delete: while it
// is held nobody can rename it, remove it or put a junction in its place.
class HeldFolder {
public:
    HeldFolder() = default;
    explicit HeldFolder(HANDLE handle) : m_handle(handle) {}
    ~HeldFolder() {
        if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
    }
    HeldFolder(HeldFolder&& other) noexcept : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}
    // Swapping hands the old handle to `other`, whose destructor closes it.
    HeldFolder& operator=(HeldFolder&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

enum class Hold { Held, Missing, NotAFolder, Failed };

// Only a real folder ends up in `held`. Missing means not found; a reparse point or a file is
// NotAFolder. A handle that was opened but not kept is closed by the local `HeldFolder` on return.
Hold hold(const std::wstring& path, std::vector<HeldFolder>& held, DWORD& error) {
    const HANDLE handle =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Hold::Missing : Hold::Failed;
    }
    HeldFolder folder(handle);
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data)) {
        error = ::GetLastError();
        return Hold::Failed;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Hold::NotAFolder;
    held.push_back(std::move(folder));
    return Hold::Held;
}

// Holds every folder of `parts` from the drive down (all of them, or all but the last, a file's name).
void holdChain(const std::vector<std::wstring>& parts, size_t folders, std::vector<HeldFolder>& held,
               const std::string& shown) {
    // The drive itself is not held. Example: parts {"C:","a","b","f.dll"} with `folders` 3 holds
    // "C:\a" and "C:\a\b", and stops before the file name.
    std::wstring path = parts.front();
    for (size_t i = 1; i < folders; ++i) {
        path += L"\\" + parts[i];
        DWORD error = 0;
        const Hold result = hold(path, held, error);
        if (result == Hold::NotAFolder)
            throw failure("a link or no folder on the way to", shown, ERROR_CANT_ACCESS_FILE);
        if (result != Hold::Held) throw failure("cannot open the way to", shown, error);
    }
}

std::wstring joined(const std::wstring& folder, const std::wstring& name) {
    return folder + L"\\" + name;
}

// A folder at `path`: one that is there stays, a file or a link there is replaced by a new folder; then held.
void folderAt(const std::wstring& path, std::vector<HeldFolder>& held, const std::string& shown) {
    // The attributes are read without following a link, so a link to a folder shows both the
    // folder and the reparse bits. It is then removed with RemoveDirectoryW, and any other
    // non-folder with DeleteFileW.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    const bool there = attributes != INVALID_FILE_ATTRIBUTES;
    const bool folder =
        there && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (there && !folder) {
        if (!((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(path.c_str())
                                                           : ::DeleteFileW(path.c_str())))
            throw failure("cannot replace", shown, ::GetLastError());
    }
    // An existing real folder is kept with its contents; anything that slipped in after the
    // removal makes the creation or the hold fail, and that failure is thrown.
    if (!folder && !::CreateDirectoryW(path.c_str(), nullptr)) throw failure("cannot create", shown, ::GetLastError());
    DWORD error = 0;
    if (hold(path, held, error) != Hold::Held) throw failure("cannot open", shown, error);
}

// Streams `in` into a new file beside `target` and renames it over `target`.
void writeFile(NativeFile& in, const std::wstring& target, const std::string& shown) {
    // The permission argument to `createNew` has no effect on Windows. Only a taken name leads to
    // another try, up to 100 of them; any other error stops at once and is reported.
    const fs::path targetPath(target);
    fs::path temporary;
    NativeFile out;
    for (int attempt = 0; attempt < kNameAttempts && !out.isOpen(); ++attempt) {
        temporary = temporarySibling(targetPath);
        out = NativeFile::createNew(temporary, fs::perms::owner_read | fs::perms::owner_write);
        if (!out.isOpen() && !out.nameTaken()) break;
    }
    if (!out.isOpen()) throw failure("cannot create a file beside", shown, static_cast<DWORD>(out.error().value()));
    std::vector<char> block(kBlockSize);
    bool ok = true;
    for (;;) {
        const long long got = in.read(block.data(), block.size());
        // A read of 0 is the end of the source and -1 is an error; only the end lets the rename go
        // ahead.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!out.writeAll(std::string_view(block.data(), static_cast<size_t>(got)))) {
            ok = false;
            break;
        }
    }
    // The file is closed before the rename, and a failed close counts as a failed write.
    if (!out.close()) ok = false;
    std::error_code ec;
    if (ok) fs::rename(temporary, targetPath, ec);
    if (!ok || ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        // The temporary file is removed first. The rename's code is reported if there is one,
        // otherwise ERROR_WRITE_FAULT.
        throw failure("cannot write", shown, ec ? static_cast<DWORD>(ec.value()) : ERROR_WRITE_FAULT);
    }
}

// The open does not follow a link, and `regular` is false for a link, a folder or anything not on
// a disk, so only a plain file is returned.
NativeFile openRegular(const std::wstring& path, const std::string& shown) {
    NativeFile in = NativeFile::openForReading(fs::path(path));
    if (!in.isOpen()) throw failure("cannot read", shown, static_cast<DWORD>(in.error().value()));
    const auto info = in.info();
    if (!info || !info->regular) throw failure("not a regular file", shown, ERROR_INVALID_PARAMETER);
    return in;
}

// Lists the whole folder and closes the search before copying anything, then handles each entry
// from that list.
void copyFolderContents(const std::wstring& source, const std::wstring& target, std::vector<HeldFolder>& held,
                        const std::string& shown) {
    WIN32_FIND_DATAW data{};
    const HANDLE find =
        ::FindFirstFileExW((source + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) throw failure("cannot list", shown, ::GetLastError());
    std::vector<std::pair<std::wstring, DWORD>> entries;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") entries.emplace_back(name, data.dwFileAttributes);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    for (const auto& [name, attributes] : entries) {
        // Reparse points stay behind: a link in a system folder could lead anywhere.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        const std::wstring from = joined(source, name);
        const std::wstring to = joined(target, name);
        const std::string childShown = shown + "\\" + win::narrow(name);
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            const size_t mark = held.size();
            DWORD error = 0;
            // Whatever is missing, not a folder or not openable by now is skipped without an
            // error.
            if (hold(from, held, error) != Hold::Held) continue; // swapped for a link since it was listed
            folderAt(to, held, childShown);
            copyFolderContents(from, to, held, childShown);
            // Drops the handles for this subfolder's source and target, so `held` grows only with
            // the depth, not with the number of folders copied.
            held.resize(mark);
        } else {
            NativeFile in = openRegular(from, childShown);
            const DWORD there = ::GetFileAttributesW(to.c_str());
            // A folder where the file should go is removed first, because a rename cannot replace
            // a folder with a file.
            if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY) != 0)
                removeTreeNoFollow(fs::path(to));
            writeFile(in, to, childShown);
        }
    }
}

} // namespace

// A target that is not a plain drive path is never inside a root; roots that are not plain drive
// paths match nothing.
bool liesInPluginRoot(const std::string& target, const std::vector<std::string>& roots) {
    const auto parts = partsOf(target);
    if (!parts) return false;
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
        const auto rootParts = partsOf(root);
        return rootParts && below(*parts, *rootParts);
    });
}

// `held` keeps the chain locked for the place's whole life; `folder` is the last held folder,
// `name` the final part, and `target` the caller's spelling used in errors.
struct PluginRootPlace::State {
    std::vector<HeldFolder> held; // every folder from the drive down to the one that holds the place
    std::wstring folder;
    std::wstring name;
    std::string target;

    std::wstring path() const { return joined(folder, name); }
};

PluginRootPlace::PluginRootPlace(std::unique_ptr<State> state) : m_state(std::move(state)) {}
PluginRootPlace::PluginRootPlace(PluginRootPlace&& other) noexcept = default;
PluginRootPlace& PluginRootPlace::operator=(PluginRootPlace&& other) noexcept = default;
PluginRootPlace::~PluginRootPlace() = default;

PluginRootPlace::Lookup PluginRootPlace::find(const std::string& target, const std::vector<std::string>& roots,
                                              bool createFolder) {
    Lookup lookup;
    const auto parts = partsOf(target);
    if (!parts) {
        lookup.why = "not a plain path on a drive";
        return lookup;
    }
    const bool inRoot = std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
        const auto rootParts = partsOf(root);
        return rootParts && below(*parts, *rootParts);
    });
    if (!inRoot) {
        lookup.why = "not inside a plug-in folder";
        return lookup;
    }
    auto state = std::make_unique<State>();
    std::wstring path = parts->front();
    // Example: target "C:\VST\New\x.dll" below root "C:\VST" gives `folders` 3. "C:\VST" is held,
    // then "C:\VST\New", and only that last one may be created.
    const size_t folders = parts->size() - 1;
    for (size_t i = 1; i < folders; ++i) {
        path += L"\\" + (*parts)[i];
        DWORD error = 0;
        Hold result = hold(path, state->held, error);
        // ERROR_ALREADY_EXISTS is accepted so a folder made by someone else in the meantime is
        // still held and checked.
        if (result == Hold::Missing && createFolder && i + 1 == folders &&
            (::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS))
            result = hold(path, state->held, error);
        if (result != Hold::Held) {
            lookup.missing = result == Hold::Missing;
            lookup.why = win::narrow(path) + (result == Hold::Missing ? " does not exist"
                                              : result == Hold::NotAFolder
                                                  ? " is a link or no folder"
                                                  : " cannot be opened (error " + std::to_string(error) + ")");
            // On any failure `state` is destroyed here and every folder held so far is released.
            return lookup;
        }
    }
    state->folder = path;
    state->name = parts->back();
    state->target = target;
    lookup.place = PluginRootPlace(std::move(state));
    return lookup;
}

PlacedEntry PluginRootPlace::entry() const {
    // Looks at the final name without following it; a link of any kind counts as Other, so callers
    // do not act through it.
    const DWORD attributes = ::GetFileAttributesW(m_state->path().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PlacedEntry::Missing
                                                                              : PlacedEntry::Other;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PlacedEntry::Other;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PlacedEntry::Folder : PlacedEntry::File;
}

// Windows has no user number to check the source's owner against: the run belongs to the user's own account,
// and the source is reached without a reparse point anywhere on the way, so it cannot be a file elsewhere.
void PluginRootPlace::copyFileFrom(const fs::path& source, long long) {
    const std::string shown = win::narrow(source.wstring());
    const auto parts = partsOf(shown);
    if (!parts) throw failure("not a plain path on a drive", shown, ERROR_BAD_PATHNAME);
    std::vector<HeldFolder> sourceFolders;
    // Every folder on the way to the source stays held until the copy ends, and `openRegular`
    // refuses a link at the last step.
    holdChain(*parts, parts->size() - 1, sourceFolders, shown);
    NativeFile in = openRegular(source.wstring(), shown);
    writeFile(in, m_state->path(), m_state->target);
}

void PluginRootPlace::copyBundleFrom(const fs::path& source, long long) {
    const std::string shown = win::narrow(source.wstring());
    const auto parts = partsOf(shown);
    if (!parts) throw failure("not a plain path on a drive", shown, ERROR_BAD_PATHNAME);
    std::vector<HeldFolder> held;
    // Unlike a file copy, the bundle folder itself is held too. The target folder is then made and
    // held in the same vector for the whole tree copy.
    holdChain(*parts, parts->size(), held, shown);
    folderAt(m_state->path(), held, m_state->target);
    copyFolderContents(source.wstring(), m_state->path(), held, m_state->target);
}

void PluginRootPlace::removeFile() {
    // Only a plain file is removed; a folder or a link at the place is left alone.
    if (entry() != PlacedEntry::File) return;
    const std::wstring path = m_state->path();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // DeleteFileW refuses a read-only file, so that attribute is cleared first.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!::DeleteFileW(path.c_str())) {
        const DWORD error = ::GetLastError();
        // Not found is tolerated because the file may have gone since the check.
        if (error != ERROR_FILE_NOT_FOUND) throw failure("cannot remove", m_state->target, error);
    }
}

void PluginRootPlace::removeFolder() {
    // Acts only on a real folder, so a link standing at the place is not removed by this call.
    if (entry() == PlacedEntry::Folder) removeTreeNoFollow(fs::path(m_state->path()));
}

} // namespace k4m
