#pragma once

// Stand-in host programs for the tests that end host programs: copies of tests/support/stand_in.cpp under
// names no real program has, so that whatever a test asks the terminator to end, only its own copies match.
#include "child_process.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace k4m::test {

// A name prefix for one test program's stand-ins: "zz-k4m", the kind and the test process's number, so that
// tests running side by side never match each other's stand-ins.
inline std::string standInTag(const std::string& kind) {
    return "zz-k4m" + kind + std::to_string(::getpid());
}

// The helper program (the copy beside the test program when it runs as another user).
inline std::string standInProgram() {
    const char* copy = std::getenv("K4M_AS_USER_EXTRA");
    return copy != nullptr && *copy != '\0' ? copy : K4M_STAND_IN;
}

// Copies the helper into `folder` as `name`, starts it with `arguments` and waits until it is set up; nullptr
// (and the reason on standard error) when it did not come up.
inline std::unique_ptr<Child> startStandIn(const std::filesystem::path& folder, const std::string& name,
                                           const std::vector<std::string>& arguments = {}) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(standInProgram(), folder / name, std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> argv{(folder / name).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto child = std::make_unique<Child>(argv);
    if (!waitUntil([&] { return child->output() == "ready\n" || !child->running(); })) return nullptr;
    if (child->output() != "ready\n") return nullptr;
    return child;
}

} // namespace k4m::test
