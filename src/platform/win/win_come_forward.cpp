// A later start asks the running window to come forward through a named pipe of this user's session.
#include "platform/win/wide_text.h"
#include "platform/win/win_platform.h"

#include <windows.h>

#include <sddl.h>

#include <cstring>
#include <thread>

namespace k4m::win {

namespace {

constexpr char kRequest[] = "come forward\n";
constexpr DWORD kAnswerWaitMs = 1000;

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~Handle() {
        if (valid()) ::CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// The user a process runs as, as a SID string; empty when it cannot be read.
std::wstring userOfProcess(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return {};
    const Handle token(rawToken);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

DWORD sessionOf(DWORD pid) {
    DWORD session = static_cast<DWORD>(-1);
    return ::ProcessIdToSessionId(pid, &session) ? session : static_cast<DWORD>(-1);
}

// One name per user and session: another user's (or another session's) instance never answers.
std::wstring pipeName(const std::string& name, const std::wstring& user) {
    return L"\\\\.\\pipe\\" + wide(name) + L"-" + std::to_wstring(sessionOf(::GetCurrentProcessId())) + L"-" + user;
}

class PipeListener : public ComeForwardListener {
public:
    PipeListener(HANDLE pipe, std::function<void()> asked)
        : m_pipe(pipe), m_stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_asked(std::move(asked)) {
        m_thread = std::thread([this] { serve(); });
    }
    ~PipeListener() override {
        ::SetEvent(m_stop.get());
        m_thread.join();
    }
    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;

private:
    // Waits for the overlapped operation or the stop; false when stopped or timed out (the operation is
    // cancelled then).
    bool finish(OVERLAPPED& overlapped, DWORD milliseconds, DWORD& transferred) {
        const HANDLE events[2] = {overlapped.hEvent, m_stop.get()};
        const DWORD which = ::WaitForMultipleObjects(2, events, FALSE, milliseconds);
        if (which != WAIT_OBJECT_0) {
            ::CancelIo(m_pipe.get());
            ::GetOverlappedResult(m_pipe.get(), &overlapped, &transferred, TRUE);
            return false;
        }
        return ::GetOverlappedResult(m_pipe.get(), &overlapped, &transferred, FALSE) != 0;
    }

    void serve() {
        const Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        for (;;) {
            if (::WaitForSingleObject(m_stop.get(), 0) == WAIT_OBJECT_0) return;
            OVERLAPPED overlapped{};
            overlapped.hEvent = event.get();
            ::ResetEvent(event.get());
            DWORD transferred = 0;
            bool connected = ::ConnectNamedPipe(m_pipe.get(), &overlapped) != 0;
            if (!connected) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_PIPE_CONNECTED)
                    connected = true;
                else if (error == ERROR_IO_PENDING)
                    connected = finish(overlapped, INFINITE, transferred);
                if (!connected && ::WaitForSingleObject(m_stop.get(), 0) == WAIT_OBJECT_0) return;
            }
            if (connected && readsRequest(event.get())) m_asked();
            ::DisconnectNamedPipe(m_pipe.get());
        }
    }

    // A peer that sends nothing, or something else, is dropped after a second: it never holds the listener.
    bool readsRequest(HANDLE event) {
        char text[sizeof(kRequest)] = {};
        DWORD got = 0;
        while (got < sizeof(kRequest) - 1) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = event;
            ::ResetEvent(event);
            DWORD n = 0;
            if (!::ReadFile(m_pipe.get(), text + got, sizeof(kRequest) - 1 - got, &n, &overlapped)) {
                if (::GetLastError() != ERROR_IO_PENDING || !finish(overlapped, kAnswerWaitMs, n)) return false;
            } else if (!::GetOverlappedResult(m_pipe.get(), &overlapped, &n, FALSE)) {
                return false;
            }
            if (n == 0) return false;
            got += n;
        }
        return std::memcmp(text, kRequest, got) == 0;
    }

    Handle m_pipe;
    Handle m_stop;
    std::function<void()> m_asked;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<ComeForwardListener> WinPlatform::listenForComeForward(const std::string& name, const std::string&,
                                                                       std::function<void()> asked) {
    const std::wstring user = userOfProcess(::GetCurrentProcess());
    if (user.empty()) return nullptr;
    // Only this user may open the pipe; with the first-instance flag a pipe of that name made earlier by anyone
    // else makes this fail instead of sharing it.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW((L"D:P(A;;GA;;;" + user + L")").c_str(),
                                                                SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    const HANDLE pipe = ::CreateNamedPipeW(
        pipeName(name, user).c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64, 0, &attributes);
    ::LocalFree(descriptor);
    if (pipe == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<PipeListener>(pipe, std::move(asked));
}

bool WinPlatform::askRunningInstanceToComeForward(const std::string& name, const std::string&) {
    const std::wstring user = userOfProcess(::GetCurrentProcess());
    if (user.empty()) return false;
    const std::wstring pipe = pipeName(name, user);
    const auto open = [&] { return ::CreateFileW(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr); };
    HANDLE opened = open();
    // The pipe serves one caller at a time: another start may be talking to it just now.
    if (opened == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_PIPE_BUSY &&
        ::WaitNamedPipeW(pipe.c_str(), kAnswerWaitMs))
        opened = open();
    const Handle connection(opened);
    if (!connection.valid()) return false;
    // The other end must be this user's program in this session before it is allowed to take the foreground.
    ULONG serverPid = 0;
    if (!::GetNamedPipeServerProcessId(connection.get(), &serverPid) ||
        sessionOf(serverPid) != sessionOf(::GetCurrentProcessId()))
        return false;
    const Handle server(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverPid));
    if (!server.valid() || userOfProcess(server.get()) != user) return false;
    ::AllowSetForegroundWindow(serverPid);
    DWORD written = 0;
    return ::WriteFile(connection.get(), kRequest, sizeof(kRequest) - 1, &written, nullptr) &&
           written == sizeof(kRequest) - 1;
}

} // namespace k4m::win
