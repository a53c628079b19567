// Host programs on Windows: the programs of the user's own session found in a Toolhelp snapshot, asked to quit
// with WM_CLOSE to their top-level windows and ended with TerminateProcess, each only while a handle shows it
// is still the very process that was found.
#include "platform/process_match.h"
#include "platform/win/wide_text.h"
#include "platform/win/win_platform.h"

// tlhelp32.h uses the types windows.h declares, and includes nothing itself: windows.h stays first.
#include <windows.h>

#include <tlhelp32.h>

#include <limits>

namespace k4m::win {

namespace {

// Calls `visit(entry)` for every process of a snapshot taken now; false when no snapshot could be taken.
template <typename Visit> bool forEachProcess(Visit&& visit) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        visit(entry);
    ::CloseHandle(snapshot);
    return true;
}

unsigned long long creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Whether the process runs in this program's session: the programs of another user logged on at the same
// time, and the system's services, are never the user's to end.
bool inOwnSession(DWORD pid) {
    DWORD own = 0, theirs = 0;
    return ::ProcessIdToSessionId(::GetCurrentProcessId(), &own) && ::ProcessIdToSessionId(pid, &theirs) &&
           own == theirs;
}

bool isProcessNumber(long long pid) {
    return pid > 4 && pid <= static_cast<long long>(std::numeric_limits<DWORD>::max()) &&
           static_cast<DWORD>(pid) != ::GetCurrentProcessId();
}

// A handle on the program found, with `access` besides the right to look at it and wait for it; nullptr when it
// has ended, runs in another session, or its number now belongs to another process (another start time).
// While the handle is open the number cannot pass to another process, so what is done through it, or with
// the number, reaches this program alone.
HANDLE openSameProgram(const RunningProcess& program, DWORD access) {
    if (!isProcessNumber(program.pid)) return nullptr;
    const DWORD pid = static_cast<DWORD>(program.pid);
    HANDLE process = ::OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return nullptr;
    const bool same = creationTime(process) == program.started && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
                      inOwnSession(pid);
    if (!same) {
        ::CloseHandle(process);
        return nullptr;
    }
    return process;
}

struct CloseRequest {
    DWORD pid = 0;
    int asked = 0;
};

BOOL CALLBACK askWindowToClose(HWND window, LPARAM parameter) {
    auto* request = reinterpret_cast<CloseRequest*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == request->pid && ::PostMessageW(window, WM_CLOSE, 0, 0)) ++request->asked;
    return TRUE;
}

} // namespace

std::vector<RunningProcess> WinPlatform::runningProcesses(const std::string& name, bool prefix) const {
    std::vector<RunningProcess> found;
    if (programNameKey(name).empty()) return found;
    forEachProcess([&](const PROCESSENTRY32W& entry) {
        const std::string fileName = narrow(entry.szExeFile);
        if (!isProcessNumber(entry.th32ProcessID) || !processImageMatches(fileName, name, prefix)) return;
        if (!inOwnSession(entry.th32ProcessID)) return;
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        // A process this user may not even look at is not the user's to end.
        if (process == nullptr) return;
        const unsigned long long started = creationTime(process);
        const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        ::CloseHandle(process);
        if (started != 0 && alive) found.push_back({static_cast<long long>(entry.th32ProcessID), started, fileName});
    });
    return found;
}

bool WinPlatform::stillRunning(const RunningProcess& program) const {
    HANDLE process = openSameProgram(program, 0);
    if (process == nullptr) return false;
    ::CloseHandle(process);
    return true;
}

bool WinPlatform::askToQuit(const RunningProcess& program) {
    HANDLE process = openSameProgram(program, 0);
    if (process == nullptr) return false;
    CloseRequest request{static_cast<DWORD>(program.pid), 0};
    ::EnumWindows(askWindowToClose, reinterpret_cast<LPARAM>(&request));
    ::CloseHandle(process);
    return request.asked > 0;
}

bool WinPlatform::endByForce(const RunningProcess& program) {
    HANDLE process = openSameProgram(program, PROCESS_TERMINATE);
    if (process == nullptr) return false;
    const bool ended = ::TerminateProcess(process, 0) != 0;
    ::CloseHandle(process);
    return ended;
}

} // namespace k4m::win
