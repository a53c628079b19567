#include "app/host_programs.h"

#include <algorithm>

namespace k4m {

namespace {

// At most this many program names and numbers per name are listed: the question's window grows only so far.
constexpr size_t kListedNames = 10;
constexpr size_t kListedNumbers = 3;

// A program's name as shown and logged: a control character in a file name (a line break) could otherwise
// fake another line of the question or of the log.
std::string shownName(const std::string& name) {
    std::string shown = name;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

std::string processNumbers(const std::vector<long long>& pids) {
    std::string text = pids.size() == 1 ? "pid " : "pids ";
    for (size_t i = 0; i < pids.size() && i < kListedNumbers; ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(pids[i]);
    if (pids.size() > kListedNumbers) text += " and " + std::to_string(pids.size() - kListedNumbers) + " more";
    return text;
}

} // namespace

std::string closeHostsQuestion(const std::vector<RunningProcess>& running) {
    // One line per program name, in the order found: a host running as a dozen processes is one line.
    std::vector<std::pair<std::string, std::vector<long long>>> programs;
    for (const RunningProcess& p : running) {
        auto it = std::find_if(programs.begin(), programs.end(), [&](const auto& e) { return e.first == p.name; });
        if (it == programs.end()) it = programs.insert(programs.end(), {p.name, {}});
        it->second.push_back(p.pid);
    }
    std::string text = std::string(kCloseHostsText) +
                       "\n\nThese programs are still running and will be ended when you click OK (unsaved work in "
                       "them is lost):";
    for (size_t i = 0; i < programs.size() && i < kListedNames; ++i)
        text += "\n" + shownName(programs[i].first) + " (" + processNumbers(programs[i].second) + ")";
    if (programs.size() > kListedNames)
        text += "\nand " + std::to_string(programs.size() - kListedNames) + " more programs";
    return text;
}

std::vector<EndedHostProgram> endHostPrograms(Platform& platform, const std::vector<RunningProcess>& programs,
                                              std::chrono::milliseconds grace,
                                              const std::function<void(std::chrono::milliseconds)>& wait) {
    using Clock = std::chrono::steady_clock;
    std::vector<EndedHostProgram> ended;
    for (const RunningProcess& program : programs) {
        if (!platform.stillRunning(program)) {
            ended.push_back({program, HostProgramEnd::AlreadyGone});
            continue;
        }
        // A program that cannot be asked (no window to close) still gets its grace period: it may be closing.
        platform.askToQuit(program);
        ended.push_back({program, HostProgramEnd::Quit});
    }
    const auto stillRunning = [&](const EndedHostProgram& e) {
        return e.end == HostProgramEnd::Quit && platform.stillRunning(e.program);
    };
    const auto deadline = Clock::now() + grace;
    constexpr std::chrono::milliseconds kStep{100};
    while (std::any_of(ended.begin(), ended.end(), stillRunning)) {
        // Rounded up: a grace cut short by a fraction of a millisecond would force a program too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero()) break;
        wait(std::min(left, kStep));
    }
    for (EndedHostProgram& e : ended)
        if (stillRunning(e)) e.end = platform.endByForce(e.program) ? HostProgramEnd::Forced : HostProgramEnd::Failed;
    return ended;
}

std::string hostProgramLogLine(const EndedHostProgram& ended) {
    const std::string program = shownName(ended.program.name) + " (pid " + std::to_string(ended.program.pid) + ")";
    switch (ended.end) {
    case HostProgramEnd::Quit:
        return "Ended host program: " + program;
    case HostProgramEnd::Forced:
        return "Ended host program by force: " + program;
    case HostProgramEnd::Failed:
        return "Could not end host program: " + program;
    case HostProgramEnd::AlreadyGone:
        break;
    }
    return {};
}

} // namespace k4m
