// What must hold of the header's buttons in every phase, whatever the facts: a run can only be cancelled, and
// nothing that changes the slots or the folders can be started while it goes.
#include "app/window_phase.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using k4m::HeaderButtons;
using k4m::PhaseFacts;
using k4m::WindowPhase;

// Builds every combination of the four facts. Bit 0 fills the first field of PhaseFacts and bit 3
// the fourth, so bits = 5 sets the first and third. Each test loops over all sixteen, so no rule
// can hold for one setting only.
std::vector<PhaseFacts> everyFacts() {
    std::vector<PhaseFacts> all;
    for (int bits = 0; bits < 16; ++bits)
        all.push_back({(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0});
    return all;
}

// The whole HeaderButtons is compared with a default one that has only cancel and installGlow set.
// Every other button must therefore keep its default in all sixteen cases, while the install glow
// stays lit.
TEST(WindowPhase, DuringARunOnlyCancelIsOn) {
    for (const PhaseFacts& facts : everyFacts()) {
        const HeaderButtons on = k4m::headerButtonsFor(WindowPhase::Installing, facts);
        HeaderButtons expected;
        expected.cancel = true;
        expected.installGlow = true;
        EXPECT_EQ(on, expected);
    }
}

// In the three phases without a run, uninstall follows installationPresent alone, and each glow
// must equal its button.
TEST(WindowPhase, OutsideARunCancelIsOffAndOptionsAreOn) {
    for (const WindowPhase phase : {WindowPhase::Idle, WindowPhase::ServerDown, WindowPhase::ListShown}) {
        for (const PhaseFacts& facts : everyFacts()) {
            const HeaderButtons on = k4m::headerButtonsFor(phase, facts);
            EXPECT_FALSE(on.cancel);
            EXPECT_TRUE(on.options);
            EXPECT_EQ(on.uninstall, facts.installationPresent);
            // A glow shines only behind a button that can be clicked.
            EXPECT_EQ(on.connectGlow, on.connect);
            EXPECT_EQ(on.installGlow, on.install);
        }
    }
}

// Idle turns connect on whatever the facts; in ListShown, install follows workChosen and nothing
// else.
TEST(WindowPhase, ConnectIsOnOnlyWhileNoListIsShownAndTheServerIsUp) {
    for (const PhaseFacts& facts : everyFacts()) {
        EXPECT_TRUE(k4m::headerButtonsFor(WindowPhase::Idle, facts).connect);
        EXPECT_FALSE(k4m::headerButtonsFor(WindowPhase::ServerDown, facts).connect);
        EXPECT_FALSE(k4m::headerButtonsFor(WindowPhase::ServerDown, facts).install);
        const HeaderButtons listed = k4m::headerButtonsFor(WindowPhase::ListShown, facts);
        EXPECT_FALSE(listed.connect);
        EXPECT_EQ(listed.install, facts.workChosen);
    }
}

// reinstallAll needs both allRowsButtons and the reinstallAll fact; skipAll and repairAll need
// only allRowsButtons.
TEST(WindowPhase, TheAllRowsButtonsShowOnlyWithTheList) {
    for (const PhaseFacts& facts : everyFacts()) {
        for (const WindowPhase phase : {WindowPhase::Idle, WindowPhase::ServerDown, WindowPhase::Installing}) {
            const HeaderButtons on = k4m::headerButtonsFor(phase, facts);
            EXPECT_FALSE(on.skipAll || on.repairAll || on.reinstallAll);
        }
        const HeaderButtons listed = k4m::headerButtonsFor(WindowPhase::ListShown, facts);
        EXPECT_EQ(listed.skipAll, facts.allRowsButtons);
        EXPECT_EQ(listed.repairAll, facts.allRowsButtons);
        EXPECT_EQ(listed.reinstallAll, facts.allRowsButtons && facts.reinstallAll);
    }
}

} // namespace
