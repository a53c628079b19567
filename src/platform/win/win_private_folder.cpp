// The folder of the manager's own copy: the start-menu entry starts what lies there, and that program may start
// the elevated modes, so only the user, the administrators and the system may change it.
#include "platform/win/wide_text.h"
#include "platform/win/win_platform.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <filesystem>
#include <vector>

namespace k4m::win {

namespace {

using Sid = std::vector<BYTE>;

Sid wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    Sid sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

// The account this process runs for; an elevated run has the same one.
Sid processUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    Sid sid;
    if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        sid.assign(static_cast<BYTE*>(user), static_cast<BYTE*>(user) + ::GetLengthSid(user));
    }
    ::CloseHandle(token);
    return sid;
}

// Opens the folder itself, never what a link or junction in its place points to; nothing when it is no
// folder or a reparse point of any kind.
HANDLE openFolderItself(const std::wstring& path, DWORD access) {
    const HANDLE handle =
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    return handle;
}

bool ownedByOneOf(HANDLE folder, const std::vector<Sid>& owners) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return false;
    bool known = false;
    for (const Sid& sid : owners)
        known = known || (owner != nullptr && !sid.empty() && ::EqualSid(owner, const_cast<BYTE*>(sid.data())));
    ::LocalFree(descriptor);
    return known;
}

} // namespace

std::string WinPlatform::privateProgramFolder() const {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_LOCAL_APPDATA, FALSE) || buffer[0] == L'\0') return {};
    return narrow(buffer) + "\\Kandoro4\\Manager";
}

bool WinPlatform::makePrivateProgramFolder(const std::string& path) {
    const std::filesystem::path folder(wide(path));
    if (path.empty() || !folder.is_absolute() || !folder.has_parent_path() || folder.filename().empty()) return false;
    const std::vector<Sid> trusted = {processUser(), wellKnownSid(WinBuiltinAdministratorsSid),
                                      wellKnownSid(WinLocalSystemSid)};
    for (const Sid& sid : trusted)
        if (sid.empty()) return false;

    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    const HANDLE parent = openFolderItself(folder.parent_path().wstring(), FILE_READ_ATTRIBUTES);
    if (parent == nullptr) return false; // a junction in the parent's place could lead anywhere
    ::CloseHandle(parent);

    EXPLICIT_ACCESSW access[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        access[i].grfAccessPermissions = GENERIC_ALL;
        access[i].grfAccessMode = SET_ACCESS;
        access[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        access[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        access[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
        access[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(const_cast<BYTE*>(trusted[i].data()));
    }
    PACL acl = nullptr;
    if (::SetEntriesInAclW(3, access, nullptr, &acl) != ERROR_SUCCESS) return false;
    bool made = false;
    SECURITY_DESCRIPTOR descriptor;
    if (::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
        ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        // Made with the list, so it is never open to the parent's "Everyone" for a moment; a folder that is
        // there already fails with "already exists" and is judged below.
        SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
        ::CreateDirectoryW(folder.c_str(), &attributes);
        const HANDLE handle = openFolderItself(folder.wstring(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES);
        if (handle != nullptr) {
            // Set again on the folder itself: some systems (wine among them) drop the list given at creation,
            // and a folder of an older run gets the list it should have.
            made = ownedByOneOf(handle, trusted) &&
                   ::SetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, &descriptor) != 0;
            ::CloseHandle(handle);
        }
    }
    ::LocalFree(acl);
    return made;
}

} // namespace k4m::win
