// A stand-in for a host program, for the tests that end host programs. A test copies it under a name no real
// program has (zz-k4mhost-...) and starts that copy, so the terminator can only ever find the copy.
//   stand_in                  sleeps until ended; SIGTERM ends it, as it ends most programs
//   stand_in ignore-term      sleeps; ignores SIGTERM, so only SIGKILL ends it (a program that will not quit)
//   stand_in as-user UID      started as root: becomes that user (real, effective and saved), then sleeps
//   stand_in quiet            sleeps without a word (started by the program under test, not by a test)
// Prints "ready" once it is set up; ends with 3 when the setting up failed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <unistd.h>

int main(int argc, char** argv) {
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "ignore-term") == 0) {
            std::signal(SIGTERM, SIG_IGN);
        } else if (std::strcmp(argv[i], "quiet") == 0) {
            quiet = true;
        } else if (std::strcmp(argv[i], "as-user") == 0 && i + 1 < argc) {
            const auto id = static_cast<uid_t>(std::strtoul(argv[++i], nullptr, 10));
            if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) return 3;
        } else {
            return 3;
        }
    }
    if (!quiet) {
        std::puts("ready");
        std::fflush(stdout);
    }
    for (;;)
        ::pause();
}
