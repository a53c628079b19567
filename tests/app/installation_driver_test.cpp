// The installation driver's rules: the row label, the progress bar, the status line and the error prompt.
#include "app/installation_driver.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using k4m::RowStates;

// One row-label case: the flags handed to rowLabel, whether an offline package is being made, and
// the expected label, with nullptr meaning rowLabel returns no value.
struct LabelCase {
    const char* name;
    RowStates states;
    bool createOffline;
    const char* label; // nullptr: the label keeps its text
};

// Turns state codes into RowStates flags: 0 pending, 1 downloading, 2 completed, 3 skipped, 4
// installing, 5 failed. A code outside 0 to 5 sets nothing, and a repeated code only sets its flag
// again, so with({5, 2}) has just failed and completed set.
RowStates with(std::initializer_list<int> states) {
    RowStates s;
    for (int state : states) {
        switch (state) {
        case 0:
            s.pending = true;
            break;
        case 1:
            s.downloading = true;
            break;
        case 2:
            s.completed = true;
            break;
        case 3:
            s.skipped = true;
            break;
        case 4:
            s.installing = true;
            break;
        case 5:
            s.failed = true;
            break;
        }
    }
    return s;
}

class RowLabel : public testing::TestWithParam<LabelCase> {};

// value_or turns a missing label into the text "<keeps>", so a case that expected a label fails
// with a readable mismatch rather than an exception from value().
TEST_P(RowLabel, TheFirstRuleThatHoldsNamesTheRow) {
    const auto label = k4m::rowLabel(GetParam().states, GetParam().createOffline);
    if (GetParam().label == nullptr)
        EXPECT_FALSE(label.has_value());
    else
        EXPECT_EQ(label.value_or("<keeps>"), GetParam().label);
}

// Read together, the cases give the order rowLabel checks: installing, then downloading, failed,
// pending, skipped, completed. When an offline package is being made, installing alone and even an
// empty row both read "Completed". Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowLabel,
    testing::Values(LabelCase{"FailedBeatsCompleted", with({5, 2}), false, "Failed"},
                    LabelCase{"DownloadingBeatsFailed", with({1, 5}), false, "Downloading..."},
                    LabelCase{"InstallingBeatsEverything", with({0, 1, 2, 3, 4, 5}), false, "Installing..."},
                    LabelCase{"FetchedForAnOfflinePackageIsCompleted", with({4}), true, "Completed"},
                    LabelCase{"OfflineDownloadingStaysDownloading", with({4, 1}), true, "Downloading..."},
                    LabelCase{"PendingBeatsSkippedAndCompleted", with({0, 3, 2}), false, "Pending"},
                    LabelCase{"SkippedBeatsCompleted", with({3, 2}), false, "Skipped"},
                    LabelCase{"AllCompleted", with({2}), false, "Completed"},
                    LabelCase{"NothingToDoKeepsTheText", with({}), false, nullptr},
                    LabelCase{"NothingToDoWhilePackagingIsCompleted", with({}), true, "Completed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RowStates, OnlySlotsInUseOfTheRowToBeProcessedCount) {
    std::array<k4m::TcvDownload, 5> slots;
    auto set = [&](size_t i, bool inUse, int product, int iState, int dState) {
        slots[i].InUse = inUse;
        slots[i].ProductIndex = product;
        slots[i].iState = iState;
        slots[i].dState = dState;
    };
    set(0, true, 3, 0, k4m::StateCompleted);
    set(1, true, 3, 1, k4m::StateFailed);       // left alone by the user: not counted
    set(2, false, 3, 0, k4m::StateDownloading); // not in use
    set(3, true, 4, 0, k4m::StateSkipped);      // another row
    set(4, true, 3, 0, 9);                      // an unknown state sets nothing
    // For row 3 only slot 0 counts: slot 1 has iState 1, slot 2 is not in use, slot 3 belongs to
    // row 4, and slot 4's state 9 sets no flag, so completed is the only flag set.
    const RowStates s = k4m::rowStatesOf(slots, 3);
    EXPECT_TRUE(s.completed);
    EXPECT_FALSE(s.failed || s.downloading || s.skipped || s.pending || s.installing);
    // No slot belongs to row 7, so every flag stays false and rowLabel gives no value, leaving the
    // row's text as it was.
    EXPECT_FALSE(k4m::rowLabel(k4m::rowStatesOf(slots, 7), false).has_value()); // a row whose slots are all left alone
}

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
    const std::pair<double, int64_t> cases[] = {
        {0.5, 0},  {1.5, 2},  {2.5, 2},   {3.5, 4},    {2.4999, 2},
        {2.51, 3}, {-0.5, 0}, {-1.5, -2}, {99.5, 100}, {1e300, 9000000000000000000}};
    // Besides the ties, 2.4999 and 2.51 show that only an exact .5 goes to the even side, and
    // 1e300, far beyond the int64 range, is expected to come back as 9000000000000000000.
    for (const auto& [value, rounded] : cases)
        EXPECT_EQ(k4m::roundHalfEven(value), rounded) << value;
}

TEST(ProgressPosition, IsThePercentOfTheExpectedKilobytes) {
    EXPECT_EQ(k4m::progressPosition(0, 0, 0), std::nullopt); // nothing expected: the bar stays
    // In every case the sum of the first two arguments over 1000, as a percent of the third, gives
    // the position: (500,000 + 250,000) / 1000 = 750 of 1500 is 50.
    EXPECT_EQ(k4m::progressPosition(500'000, 250'000, 1500), 50);
    EXPECT_EQ(k4m::progressPosition(0, 5'000, 1000), 0);       // 0.5 %: ties to even
    EXPECT_EQ(k4m::progressPosition(0, 15'000, 1000), 2);      // 1.5 %
    // 3,000,000 / 1000 = 3000 kB is 300 % of 1000, which stops at 100.
    EXPECT_EQ(k4m::progressPosition(3'000'000, 0, 1000), 100); // more than announced keeps the bar full
}

TEST(RunStatusText, ShowsTheDownloadOrTheLastStep) {
    k4m::WorkerReport r;
    r.active = true;
    r.completion = 42.5f;
    r.maxBytes = 1'234'500;
    r.speedKbps = 870;
    r.name = "Funk Kits";
    r.lastAction = "Installing...";
    // Both the percent and the size in kB round half to even: 42.5 gives 42, and 1,234,500 bytes
    // is 1234.5 kB, which gives 1234.
    EXPECT_EQ(k4m::runStatusText(r, ""), "42% of 1234kB @870kB/s   [Funk Kits]");
    r.completion = 43.5f;
    r.maxBytes = 1'235'500;
    // Here the ties fall the other way: 43.5 gives 44, and 1235.5 kB gives 1236.
    EXPECT_EQ(k4m::runStatusText(r, ""), "44% of 1236kB @870kB/s   [Funk Kits]");
    // A non-empty second argument replaces the whole line, download figures and package name
    // included.
    EXPECT_EQ(k4m::runStatusText(r, "Downloading redist"), "Downloading redist");
    r.maxBytes = 0; // size not announced yet
    EXPECT_EQ(k4m::runStatusText(r, ""), "Installing...");
    r.maxBytes = 10;
    r.active = false;
    // An inactive worker shows its last action even when a size is known.
    EXPECT_EQ(k4m::runStatusText(r, ""), "Installing...");
}

// Outside a run the line follows the worker's last action, so the text of work that ended does not stay;
// only an open prompt keeps it, and only while neither a run nor an override text claims the line.
TEST(TickStatusText, FollowsTheLastActionUnlessAPromptIsAboutWhatTheLineShows) {
    // transferring becomes the worker's active flag, and a shown value of nullopt means
    // tickStatusText leaves the line as it is.
    struct Case {
        const char* name;
        bool runOn;
        bool transferring;
        const char* overrideText;
        bool promptOpen;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"idle: the last action", false, false, "", false, "Your installation is up-to-date."},
        {"idle under a prompt: kept", false, false, "", true, std::nullopt},
        {"override under a prompt", false, false, "Installing MS VC++ redistributable...", true,
         "Installing MS VC++ redistributable..."},
        {"run under a prompt", true, true, "", true, "50% of 2kB @3kB/s   [Funk Kits]"},
        {"run between transfers", true, false, "", false, "Your installation is up-to-date."},
        {"override during a run", true, true, "Elevated privilege plugin installation...", false,
         "Elevated privilege plugin installation..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        k4m::WorkerReport r;
        r.active = c.transferring;
        r.completion = 50;
        r.maxBytes = 2'000;
        r.speedKbps = 3;
        r.name = "Funk Kits";
        r.lastAction = "Your installation is up-to-date.";
        // In the run under a prompt the worker is active, so the download text wins: 2,000 bytes
        // shows as 2kB. Between transfers of a run the last action shows instead.
        EXPECT_EQ(k4m::tickStatusText(r, c.overrideText, c.runOn, c.promptOpen), c.shown);
    }
}

TEST(InstallationErrorsText, PutsEachErrorOnItsOwnLine) {
    // The given text is placed verbatim between the heading and the advice. It starts with its own
    // line break, which is why three CRLFs come before the first error.
    EXPECT_EQ(
        k4m::installationErrorsText("\r\nERROR: a @ x\r\n[pkg] b"),
        "The following errors were encountered during the installation:\r\n\r\n\r\nERROR: a @ x\r\n[pkg] b\r\n\r\n"
        "We recommend you re-open this tool and try installing again. If you still receive this error, please "
        "use \"Email Tech Support\" to request assistance.");
}

} // namespace
