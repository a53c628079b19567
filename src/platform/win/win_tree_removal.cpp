#include "platform/tree_removal.h"

#include <windows.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace k4m {

namespace fs = std::filesystem;

namespace {

bool gone(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

DWORD errorUnlessGone() {
    const DWORD error = ::GetLastError();
    return gone(error) ? 0 : error;
}

// Removes a file, or any reparse point (a junction, a link, a mount point) as itself: removing a folder link
// removes the link, never what it leads to. A read-only file loses that attribute first.
DWORD removeLeaf(const std::wstring& path, DWORD attributes) {
    const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!reparse && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const BOOL removed =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    return removed ? 0 : errorUnlessGone();
}

// The folder itself, opened without following a reparse point and without sharing the right to delete: while
// it is open nobody can rename it, remove it or put a junction in its place, nor do that to a folder above it
// that the walk also holds.
HANDLE holdFolder(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

DWORD removeEntry(const std::wstring& path, DWORD volume);

DWORD removeContents(const std::wstring& folder, DWORD volume) {
    // The names are read first, then removed.
    WIN32_FIND_DATAW data{};
    const HANDLE find =
        ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : error;
    }
    std::vector<std::wstring> names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find, &data));
    const DWORD listing = ::GetLastError();
    ::FindClose(find);
    DWORD first = listing == ERROR_NO_MORE_FILES ? 0 : listing;
    for (const std::wstring& name : names) {
        const DWORD error = removeEntry(folder + L"\\" + name, volume);
        if (first == 0) first = error;
    }
    return first;
}

DWORD removeEntry(const std::wstring& path, DWORD volume) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return errorUnlessGone();
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return removeLeaf(path, attributes);
    const HANDLE folder = holdFolder(path);
    if (folder == INVALID_HANDLE_VALUE) return errorUnlessGone();
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(folder, &data)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(folder);
        return error;
    }
    // Swapped for a reparse point since it was looked at: that goes, as itself.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::CloseHandle(folder);
        return removeLeaf(path, data.dwFileAttributes);
    }
    if (data.dwVolumeSerialNumber != volume) {
        ::CloseHandle(folder);
        return ERROR_NOT_SAME_DEVICE;
    }
    DWORD first = removeContents(path, volume);
    ::CloseHandle(folder);
    if (!::RemoveDirectoryW(path.c_str()) && first == 0) first = errorUnlessGone();
    return first;
}

std::optional<DWORD> volumeOf(const std::wstring& path) {
    const HANDLE folder = holdFolder(path);
    if (folder == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION data{};
    const BOOL ok = ::GetFileInformationByHandle(folder, &data);
    ::CloseHandle(folder);
    if (!ok) return std::nullopt;
    return data.dwVolumeSerialNumber;
}

} // namespace

void removeTreeNoFollow(const fs::path& path) {
    fs::path whole = path;
    while (!whole.has_filename() && whole.has_relative_path())
        whole = whole.parent_path();
    const fs::path name = whole.filename();
    if (name.empty()) return; // the top of a drive is no tree to remove
    if (name == "." || name == "..")
        throw fs::filesystem_error("cannot remove", path, std::make_error_code(std::errc::invalid_argument));
    const std::wstring top = whole.wstring();
    const DWORD attributes = ::GetFileAttributesW(top.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = errorUnlessGone();
        if (error == 0) return;
        throw fs::filesystem_error("cannot remove", path,
                                   std::error_code(static_cast<int>(error), std::system_category()));
    }
    DWORD error = 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = removeLeaf(top, attributes);
    } else {
        const std::optional<DWORD> volume = volumeOf(top);
        error = volume ? removeEntry(top, *volume) : errorUnlessGone();
    }
    if (error != 0)
        throw fs::filesystem_error("cannot remove", path,
                                   std::error_code(static_cast<int>(error), std::system_category()));
}

} // namespace k4m
