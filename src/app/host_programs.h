#pragma once

#include "platform/platform.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace k4m {

// The first text of the "Close DAWs" question, shown alone when none of the host programs runs.
inline constexpr const char* kCloseHostsText = "Make sure all hosts/DAWs are closed and then click OK";

// How long a host program asked to quit is given to save and close before it is ended by force.
inline constexpr std::chrono::milliseconds kHostQuitGrace{10'000};

// The "Close DAWs" question when host programs are running: the first text, then the programs that will be
// ended, one line per program name with its process numbers.
std::string closeHostsQuestion(const std::vector<RunningProcess>& running);

// What became of a host program the installation start ended.
enum class HostProgramEnd {
    AlreadyGone, // it had quit before it was asked (nothing to log)
    Quit,        // it quit when asked
    Forced,      // it still ran after the grace period and was ended by force
    Failed,      // it still ran and could not be ended
};

struct EndedHostProgram {
    RunningProcess program;
    HostProgramEnd end = HostProgramEnd::AlreadyGone;
};

// Asks every program to quit and gives them `grace` to do it, calling `wait` with short steps meanwhile (the
// window keeps painting; `wait` may throw to abandon the rest); the programs that still run then are ended by
// force. A program that quits during the grace period is never signalled again.
std::vector<EndedHostProgram> endHostPrograms(Platform& platform, const std::vector<RunningProcess>& programs,
                                              std::chrono::milliseconds grace,
                                              const std::function<void(std::chrono::milliseconds)>& wait);

// The log line for one program ("Ended host program: NAME (pid N)" and its kinds); empty for one that was gone.
std::string hostProgramLogLine(const EndedHostProgram& ended);

} // namespace k4m
