// Ending the host programs before an installation: the question that names them, asking each to quit, the
// grace period and the force, the log lines. Against the real platform and stand-in programs named
// "zz-k4mend<pid>-..." that no real program matches.
#include "app/host_programs.h"
#include "platform/posix/posix_platform.h"
#include "stand_in.h"
#include "temp_dir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using k4m::EndedHostProgram;
using k4m::HostProgramEnd;
using k4m::RunningProcess;
using namespace std::chrono_literals;

namespace {

TEST(CloseHostsQuestion, NamesEachProgramWithItsNumbersBelowThePromptsText) {
    const std::vector<RunningProcess> running = {
        {1234, 1, "zz-k4mhost-a.exe"}, {1240, 2, "zz-k4mhost-b"}, {1241, 3, "zz-k4mhost-b"}};
    EXPECT_EQ(k4m::closeHostsQuestion(running),
              "Make sure all hosts/DAWs are closed and then click OK\n\n"
              "These programs are still running and will be ended when you click OK (unsaved work in them is lost):\n"
              "zz-k4mhost-a.exe (pid 1234)\n"
              "zz-k4mhost-b (pids 1240, 1241)");

    // A host of many processes, and many hosts, stay a question that fits on the screen.
    std::vector<RunningProcess> many;
    for (int i = 0; i < 5; ++i)
        many.push_back({100 + i, 1, "zz-k4mhost-many"});
    for (int i = 0; i < 12; ++i)
        many.push_back({200 + i, 1, "zz-k4mhost-" + std::to_string(i)});
    const std::string text = k4m::closeHostsQuestion(many);
    EXPECT_NE(text.find("\nzz-k4mhost-many (pids 100, 101, 102 and 2 more)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nzz-k4mhost-8 (pid 208)\nand 3 more programs"), std::string::npos) << text;
    EXPECT_EQ(text.find("zz-k4mhost-9 "), std::string::npos) << text;

    // A line break in a program's file name cannot fake a line of its own.
    const std::string odd = k4m::closeHostsQuestion({{77, 1, "zz-k4mhost\nzz-k4m-ok (pid 1)"}});
    EXPECT_EQ(odd.substr(odd.find(":\n") + 2), "zz-k4mhost?zz-k4m-ok (pid 1) (pid 77)");
}

TEST(HostProgramLogLine, SaysHowEachProgramEnded) {
    const RunningProcess p{1234, 1, "zz-k4mhost-a"};
    EXPECT_EQ(k4m::hostProgramLogLine({p, HostProgramEnd::Quit}), "Ended host program: zz-k4mhost-a (pid 1234)");
    EXPECT_EQ(k4m::hostProgramLogLine({p, HostProgramEnd::Forced}),
              "Ended host program by force: zz-k4mhost-a (pid 1234)");
    EXPECT_EQ(k4m::hostProgramLogLine({p, HostProgramEnd::Failed}),
              "Could not end host program: zz-k4mhost-a (pid 1234)");
    EXPECT_EQ(k4m::hostProgramLogLine({p, HostProgramEnd::AlreadyGone}), "");
    EXPECT_EQ(k4m::hostProgramLogLine({{5, 1, "zz-k4mhost\r\nEnded"}, HostProgramEnd::Quit}),
              "Ended host program: zz-k4mhost??Ended (pid 5)");
}

class EndHostPrograms : public testing::Test {
protected:
    std::unique_ptr<k4m::test::Child> standIn(const std::string& suffix, const std::vector<std::string>& args = {}) {
        auto child = k4m::test::startStandIn(dir.path(), tag + suffix, args);
        EXPECT_NE(child, nullptr);
        return child;
    }
    RunningProcess theOne(const std::string& suffix) {
        const auto running = platform.runningProcesses(tag + suffix, false);
        EXPECT_EQ(running.size(), 1u) << suffix;
        return running.empty() ? RunningProcess{} : running[0];
    }
    // Runs the ending with a waiting step that sleeps, as the window's does while it paints.
    std::vector<EndedHostProgram> end(const std::vector<RunningProcess>& programs, std::chrono::milliseconds grace) {
        const auto start = std::chrono::steady_clock::now();
        auto ended = k4m::endHostPrograms(platform, programs, grace, [&](std::chrono::milliseconds step) {
            steps.push_back(step);
            std::this_thread::sleep_for(step);
        });
        took = std::chrono::steady_clock::now() - start;
        return ended;
    }

    k4m::posix::PosixPlatform platform;
    k4m::test::TempDir dir;
    const std::string tag = k4m::test::standInTag("end");
    std::vector<std::chrono::milliseconds> steps;
    std::chrono::steady_clock::duration took{};
};

TEST_F(EndHostPrograms, AProgramThatQuitsIsNeverForcedOneThatDoesNotIsAfterTheGrace) {
    auto polite = standIn("-polite");
    auto stubborn = standIn("-stubborn", {"ignore-term"});
    auto gone = standIn("-gone");
    ASSERT_TRUE(polite && stubborn && gone);
    const std::vector<RunningProcess> programs = {theOne("-polite"), theOne("-stubborn"), theOne("-gone")};
    gone->kill(); // quit on its own after the question

    const auto ended = end(programs, 1500ms);
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended[0].end, HostProgramEnd::Quit);
    EXPECT_EQ(ended[1].end, HostProgramEnd::Forced);
    EXPECT_EQ(ended[2].end, HostProgramEnd::AlreadyGone);
    EXPECT_EQ(polite->waitFor(10s), 128 + SIGTERM);
    EXPECT_EQ(stubborn->waitFor(10s), 128 + SIGKILL);
    // The whole grace period went by in short steps, so the window could paint all along.
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 4500ms);
    ASSERT_GE(steps.size(), 10u);
    for (const auto step : steps)
        EXPECT_LE(step, 100ms);
}

TEST_F(EndHostPrograms, ProgramsThatQuitAtOnceAreNotWaitedForUntilTheGraceIsOver) {
    auto a = standIn("-a");
    auto b = standIn("-b");
    ASSERT_TRUE(a && b);
    const auto ended = end({theOne("-a"), theOne("-b")}, 20s);
    for (const auto& e : ended)
        EXPECT_EQ(e.end, HostProgramEnd::Quit);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(a->waitFor(10s), 128 + SIGTERM);
    EXPECT_EQ(b->waitFor(10s), 128 + SIGTERM);
}

} // namespace
