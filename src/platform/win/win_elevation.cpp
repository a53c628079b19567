// The elevated copy the manager starts for the user who confirmed the prompt, and doing everything outside the
// plug-in folders with that user's ordinary rights.
#include "platform/win/win_platform.h"

#include <windows.h>

#include <vector>

namespace k4m::win {

namespace {

class TokenHandle {
public:
    TokenHandle() = default;
    ~TokenHandle() {
        if (m_handle != nullptr) ::CloseHandle(m_handle);
    }
    TokenHandle(const TokenHandle&) = delete;
    TokenHandle& operator=(const TokenHandle&) = delete;
    HANDLE* out() { return &m_handle; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

// Whether what the token creates would belong to the Administrators group (or to an owner it cannot tell).
bool ownerIsAdministrators(HANDLE token, PSID administrators) {
    DWORD needed = 0;
    ::GetTokenInformation(token, TokenOwner, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    return needed == 0 || !::GetTokenInformation(token, TokenOwner, buffer.data(), needed, &needed) ||
           ::EqualSid(reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner, administrators);
}

// A copy of this process's token for impersonation without the Administrators group (kept only to deny access,
// never to grant it) and without any privilege; what is created under it belongs to the account, not to the
// Administrators group, and gets no more than the medium integrity of the user's unelevated programs.
bool userToken(TokenHandle& impersonation) {
    TokenHandle process;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, process.out())) return false;
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) return false;
    SID_AND_ATTRIBUTES denied{};
    denied.Sid = administrators;
    TokenHandle restricted;
    if (!::CreateRestrictedToken(process.get(), DISABLE_MAX_PRIVILEGE, 1, &denied, 0, nullptr, 0, nullptr,
                                 restricted.out()))
        return false;
    if (!::DuplicateTokenEx(restricted.get(), TOKEN_IMPERSONATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, nullptr,
                            SecurityImpersonation, TokenImpersonation, impersonation.out()))
        return false;

    DWORD needed = 0;
    ::GetTokenInformation(process.get(), TokenUser, nullptr, 0, &needed);
    std::vector<BYTE> userBuffer(needed);
    if (needed == 0 || !::GetTokenInformation(process.get(), TokenUser, userBuffer.data(), needed, &needed))
        return false;
    // What the work creates must not belong to the Administrators group, the default owner of an elevated
    // token: the user becomes the owner. A token that already names another owner (wine's name the user's
    // primary group, and wine cannot change it) is left as it is.
    const PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer.data())->User.Sid;
    if (ownerIsAdministrators(impersonation.get(), administrators)) {
        TOKEN_OWNER owner{user};
        if (!::SetTokenInformation(impersonation.get(), TokenOwner, &owner, sizeof owner)) return false;
    }

    BYTE medium[SECURITY_MAX_SID_SIZE];
    size = sizeof medium;
    if (!::CreateWellKnownSid(WinMediumLabelSid, nullptr, medium, &size)) return false;
    TOKEN_MANDATORY_LABEL label{};
    label.Label.Sid = medium;
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    return ::SetTokenInformation(impersonation.get(), TokenIntegrityLevel, &label,
                                 sizeof label + ::GetLengthSid(medium)) != FALSE;
}

} // namespace

std::optional<InvokingUser> WinPlatform::invokingUser() const {
    if (!isElevated()) return std::nullopt;
    return InvokingUser{};
}

std::optional<std::string> WinPlatform::runWithUserRights(const std::function<std::string()>& work) {
    TokenHandle impersonation;
    if (!userToken(impersonation) || !::SetThreadToken(nullptr, impersonation.get())) return std::nullopt;
    std::optional<std::string> result;
    try {
        result = work();
    } catch (...) {
        result.reset();
    }
    // The thread goes back to the process's own rights only after the work is over; if it cannot, the process
    // must not go on with them half taken.
    if (!::RevertToSelf()) ::ExitProcess(1);
    return result;
}

} // namespace k4m::win
