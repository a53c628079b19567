/*
 * Checks the pure rules behind the product list's rows: which actions a row offers for a product
 * state, what choosing an action does to the download slots of that row, the size and status text
 * that follow the chosen work, which action an all-rows button picks, and where each row is
 * placed. The action tests share one fixed array of TcvDownload slots, so their step order
 * matters: each applyAction call starts from the slot fields the previous call left.
 */
#include "catalog/product_actions.h"

#include <array>
#include <gtest/gtest.h>

namespace {

using Items = std::vector<std::string>;

// One row of the table below: the menu items, status and colour expected for a state under the two
// flags, with status and colour compared as plain numbers.
struct ActionsCase {
    const char* name;
    k4m::ProductState state;
    bool createOffline;
    bool offlineMode;
    Items items;
    int status;
    int colour;
};

class RowActions : public testing::TestWithParam<ActionsCase> {};

TEST_P(RowActions, OfferWhatTheProductsStateAllows) {
    const auto r = k4m::rowActions(GetParam().state, GetParam().createOffline, GetParam().offlineMode);
    EXPECT_EQ(r.items, GetParam().items);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(r.colour, GetParam().colour);
}

using S = k4m::ProductState;
// Across the cases, making an offline package (createOffline) cuts every menu to its first item,
// while offline mode only drops RE-INSTALL from an up-to-date row.
INSTANTIATE_TEST_SUITE_P(
    States, RowActions,
    testing::Values(ActionsCase{"UpToDate", S::UpToDate, false, false, {"UP-TO-DATE", "REPAIR", "RE-INSTALL"}, 3, 1},
                    ActionsCase{"UpToDateOffline", S::UpToDate, false, true, {"UP-TO-DATE", "REPAIR"}, 3, 1},
                    ActionsCase{"UpToDateMakingAPackage", S::UpToDate, true, false, {"UP-TO-DATE"}, 3, 1},
                    ActionsCase{"Update", S::UpdateAvailable, false, false, {"UPDATE", "SKIP"}, 2, 2},
                    ActionsCase{"UpdateMakingAPackage", S::UpdateAvailable, true, false, {"UPDATE"}, 2, 2},
                    ActionsCase{"Install", S::NotInstalled, false, false, {"INSTALL", "SKIP"}, 1, 2},
                    ActionsCase{"InstallMakingAPackage", S::NotInstalled, true, false, {"INSTALL"}, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Row 2: one package Connect found current (iState 1), one to install afresh (iState 0, NoCache); row 5 other.
class Actions : public testing::Test {
protected:
    // Slots 0 and 1 belong to row 2 and slot 2 to row 5; the o-prefixed copies start equal to the
    // live fields, and the UPDATE step below expects exactly these values back.
    void SetUp() override {
        slot(0, 2, 1, false, 700);
        slot(1, 2, 0, true, 300);
        slot(2, 5, 0, false, 50);
    }
    void slot(int i, int row, int iState, bool noCache, int64_t size) {
        auto& s = slots[static_cast<size_t>(i)];
        s.InUse = true;
        s.ProductIndex = row;
        s.iState = s.oiState = iState;
        s.NoCache = s.oNoCache = noCache;
        s.Size = size;
    }
    // The functions take the whole 201-slot array; SetUp fills only the first three.
    std::array<k4m::TcvDownload, 201> slots;
};

TEST_F(Actions, EachActionSetsTheSlotsOfItsRowOnly) {
    struct Step {
        const char* action;
        int iState0, iState1, dState, noCache0, noCache1, colour;
        int64_t size;
    };
    // In this order: each step starts from what the one before left.
    const Step steps[] = {
        {"UP-TO-DATE", 3, 3, 2, 0, 1, 1, 50},   {"REPAIR", 0, 0, 0, 0, 0, 2, 1050},
        {"UPDATE", 1, 0, 0, 0, 1, 2, 350}, // exactly what Connect found, NoCache included
        {"RE-INSTALL", 0, 0, 0, 1, 1, 2, 1050}, {"SKIP", 1, 1, 3, 1, 1, 1, 50},
        {"INSTALL", 0, 0, 0, 1, 1, 2, 1050},
    };
    // Tracing the table: REPAIR clears NoCache on both row-2 slots, RE-INSTALL sets it, and SKIP
    // keeps what the step before left. The size is the Size of every slot left at iState 0, so
    // after UPDATE (iState 1 and 0) it is 300 + 50 = 350, and after REPAIR it is 700 + 300 + 50 =
    // 1050.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action);
        EXPECT_EQ(k4m::applyAction(s.action, 2, slots), s.colour);
        EXPECT_EQ(slots[0].iState, s.iState0);
        EXPECT_EQ(slots[1].iState, s.iState1);
        EXPECT_EQ(slots[0].dState, s.dState);
        EXPECT_EQ(slots[1].dState, s.dState);
        EXPECT_EQ(slots[0].NoCache, s.noCache0 == 1);
        EXPECT_EQ(slots[1].NoCache, s.noCache1 == 1);
        EXPECT_EQ(slots[2].iState, 0); // the other row is not touched
        EXPECT_EQ(k4m::actualInstallSize(slots), s.size);
    }
}

TEST_F(Actions, ARowWithoutSlotsKeepsItsColourAndStartInstallationFollowsTheWork) {
    // Row 9 owns no slot, so nothing changes and ColourUnchanged comes back; anyWork stays true
    // until both rows holding slots at iState 0 are skipped.
    EXPECT_EQ(k4m::applyAction("INSTALL", 9, slots), k4m::ColourUnchanged);
    EXPECT_TRUE(k4m::anyWork(slots));
    k4m::applyAction("SKIP", 2, slots);
    k4m::applyAction("SKIP", 5, slots);
    EXPECT_FALSE(k4m::anyWork(slots));
    EXPECT_EQ(k4m::actualInstallSize(slots), 0);
}

// The status line's summary follows the chosen work, in the user's decimal separator.
TEST_F(Actions, TheSummaryFollowsTheChosenWork) {
    // The figures below fit kilobytes divided by 1024 to two places: 350/1024 gives 0,34, 50/1024
    // gives 0,05, and 1000/1024 gives 0,98.
    const auto available = [](const std::string& megabytes) {
        return "New files available (" + megabytes +
               "MB). Click [Start Install] to proceed with download and installation.";
    };
    struct Step {
        const char* action;
        int row;
        std::string summary;
    };
    // In this order, starting from what Connect chose: 300 kB in row 2 and 50 kB in row 5.
    const Step steps[] = {
        {nullptr, 0, available("0,34")},
        {"SKIP", 2, available("0,05")},
        {"SKIP", 5, "Your installation is up-to-date."},
        {"REPAIR", 2, available("0,98")},
        {"UP-TO-DATE", 2, "Your installation is up-to-date."},
    };
    // A null action checks the summary before any change; the "," passed in is the decimal
    // separator that every figure must carry.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action == nullptr ? "as Connect chose" : s.action);
        if (s.action != nullptr) k4m::applyAction(s.action, s.row, slots);
        EXPECT_EQ(k4m::chosenWorkSummary(slots, ","), s.summary);
    }
}

struct ChoiceCase {
    const char* name;
    k4m::AllRowsButton button;
    Items items;
    const char* chosen; // nullptr: the row keeps its selection
};

class AllRows : public testing::TestWithParam<ChoiceCase> {};

// allRowsChoice must return the first item of the button's own order that the row's menu holds,
// and no value when it holds none, as for a row cut to INSTALL alone.
TEST_P(AllRows, TakeTheFirstItemOfTheirOrderThatTheRowHas) {
    const auto choice = k4m::allRowsChoice(GetParam().button, GetParam().items);
    if (GetParam().chosen == nullptr) {
        EXPECT_FALSE(choice.has_value());
    } else {
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(*choice, GetParam().chosen);
    }
}

using B = k4m::AllRowsButton;
INSTANTIATE_TEST_SUITE_P(
    Buttons, AllRows,
    testing::Values(
        ChoiceCase{"ReinstallOnAnUpToDateRow", B::ReinstallAll, {"UP-TO-DATE", "REPAIR", "RE-INSTALL"}, "RE-INSTALL"},
        ChoiceCase{"RepairOnAnUpdateRowUpdates", B::RepairAll, {"UPDATE", "SKIP"}, "UPDATE"},
        ChoiceCase{"RepairOnANewRowInstalls", B::RepairAll, {"INSTALL", "SKIP"}, "INSTALL"},
        ChoiceCase{"SkipOnAnInstallRow", B::SkipAll, {"INSTALL", "SKIP"}, "SKIP"},
        ChoiceCase{"SkipLeavesAnUpToDateRowUpToDate", B::SkipAll, {"UP-TO-DATE", "REPAIR"}, "UP-TO-DATE"},
        ChoiceCase{"SkipOnAnOfflinePackageRow", B::SkipAll, {"INSTALL"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The left column is x 10, and y is 168 plus 30 for each shown row before it, so index 4 sits at
// 258 because hidden index 3 takes no step. The break to the right column (x 350, y from 198 in
// steps of 30) comes at index 12, whatever is hidden.
TEST(RowPositions, TwelveRowsOnTheLeftTheRestOnTheRightHiddenIndicesCountForTheBreak) {
    std::vector<bool> hasRow(15, true);
    hasRow[3] = false; // Environment 2
    const auto at = k4m::rowPositions(hasRow);
    EXPECT_EQ(at[0], std::make_pair(10, 168));
    EXPECT_FALSE(at[3].has_value());
    EXPECT_EQ(at[4], std::make_pair(10, 258)); // the hidden index does not move y
    EXPECT_EQ(at[11], std::make_pair(10, 468));
    EXPECT_EQ(at[12], std::make_pair(350, 198));
    EXPECT_EQ(at[13], std::make_pair(350, 228));
    EXPECT_EQ(at[14], std::make_pair(350, 258));
}

} // namespace
