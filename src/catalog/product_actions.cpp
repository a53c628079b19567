/*
 * Turns a product's state into its row's action list, starting status and colour. It carries a
 * chosen action out onto every download slot of that row through a table of effects. The remaining
 * slot functions read back what was chosen: a slot in use whose iState is ChoiceProcess counts as
 * work, and its Size goes into the summary's total. allRowsChoice maps an all-rows button to an
 * item by preference, and rowPositions lays the frames out in two columns.
 */
#include "catalog/product_actions.h"

#include "catalog/connect_sequence.h"

namespace k4m {

RowActions rowActions(ProductState state, bool createOffline, bool offlineMode) {
    RowActions r;
    if (state == ProductState::UpToDate) {
        r.items = {kActionUpToDate};
        // While an offline package is being made, an up-to-date row lists UP-TO-DATE alone.
        if (!createOffline) r.items.push_back(kActionRepair);
        if (!createOffline && !offlineMode) r.items.push_back(kActionReinstall);
        r.status = 3;
        r.colour = ColourGreen;
        return r;
    }
    const bool update = state == ProductState::UpdateAvailable;
    r.items = {update ? kActionUpdate : kActionInstall};
    if (!createOffline) r.items.push_back(kActionSkip);
    r.status = update ? 2 : 1;
    r.colour = ColourPaleRed;
    return r;
}

namespace {

// What each action does to a slot of its row. iState and NoCache may also be taken back from what Connect
// found (oiState, oNoCache) or, for NoCache, left as they are.
enum class Take { Value, Connect, Unchanged };

struct ActionEffect {
    const char* action;
    Take iStateFrom;
    int iState;
    int dState;
    Take noCacheFrom;
    bool noCache;
    int colour;
};

// UPDATE restores iState and NoCache from what slot filling found. A package of the row already at
// its version therefore stays ChoiceLeave, and only the others are processed. RE-INSTALL sets
// NoCache, REPAIR clears it, and the remaining actions leave it as it is.
constexpr ActionEffect kEffects[] = {
    {kActionUpToDate, Take::Value, ChoiceUpToDate, StateCompleted, Take::Unchanged, false, ColourGreen},
    {kActionReinstall, Take::Value, ChoiceProcess, StatePending, Take::Value, true, ColourPaleRed},
    {kActionRepair, Take::Value, ChoiceProcess, StatePending, Take::Value, false, ColourPaleRed},
    {kActionUpdate, Take::Connect, ChoiceProcess, StatePending, Take::Connect, false, ColourPaleRed},
    {kActionSkip, Take::Value, ChoiceLeave, StateSkipped, Take::Unchanged, false, ColourGreen},
    {kActionInstall, Take::Value, ChoiceProcess, StatePending, Take::Unchanged, false, ColourPaleRed},
};

} // namespace

int applyAction(const std::string& action, int row, std::span<TcvDownload> slots) {
    const ActionEffect* effect = nullptr;
    // Each text appears once in the table, so at most one entry matches. The comparison is by
    // content, since action is a std::string.
    for (const ActionEffect& e : kEffects) {
        if (action == e.action) effect = &e;
    }
    // A text that is not in the table leaves every slot untouched.
    if (effect == nullptr) return ColourUnchanged;
    bool any = false;
    for (TcvDownload& slot : slots) {
        if (!slot.InUse || slot.ProductIndex != row) continue;
        slot.iState = effect->iStateFrom == Take::Connect ? slot.oiState : effect->iState;
        slot.dState = effect->dState;
        if (effect->noCacheFrom == Take::Connect)
            slot.NoCache = slot.oNoCache;
        else if (effect->noCacheFrom == Take::Value)
            slot.NoCache = effect->noCache;
        any = true;
    }
    return any ? effect->colour : ColourUnchanged;
}

// Sizes are kB, summed in 64 bits so many large packages cannot overflow an int.
int64_t actualInstallSize(std::span<const TcvDownload> slots) {
    int64_t total = 0;
    for (const TcvDownload& slot : slots) {
        if (slot.InUse && slot.iState == ChoiceProcess) total += slot.Size;
    }
    return total;
}

bool anyWork(std::span<const TcvDownload> slots) {
    for (const TcvDownload& slot : slots) {
        if (slot.InUse && slot.iState == ChoiceProcess) return true;
    }
    return false;
}

std::string chosenWorkSummary(std::span<const TcvDownload> slots, const std::string& decimalSeparator) {
    return connectSummary(anyWork(slots), actualInstallSize(slots), decimalSeparator);
}

// For example, ReinstallAll on a list {UPDATE, SKIP} returns UPDATE, since RE-INSTALL is absent.
// SkipAll on a list holding only UP-TO-DATE returns UP-TO-DATE.
std::optional<std::string> allRowsChoice(AllRowsButton button, const std::vector<std::string>& items) {
    std::vector<const char*> order;
    switch (button) {
    case AllRowsButton::ReinstallAll:
        order = {kActionReinstall, kActionUpdate, kActionInstall};
        break;
    case AllRowsButton::RepairAll:
        order = {kActionRepair, kActionUpdate, kActionInstall};
        break;
    case AllRowsButton::SkipAll:
        order = {kActionSkip, kActionUpToDate};
        break;
    }
    for (const char* wanted : order) {
        for (const std::string& item : items) {
            if (item == wanted) return item;
        }
    }
    return std::nullopt;
}

std::vector<std::optional<std::pair<int, int>>> rowPositions(const std::vector<bool>& hasRow) {
    std::vector<std::optional<std::pair<int, int>>> positions(hasRow.size());
    // y starts 30 above the first row, because each row adds 30 before it is placed. The first row
    // of the left column thus lands at (10, 168).
    int x = 10;
    int y = 138;
    for (size_t i = 0; i < hasRow.size(); ++i) {
        // The second column starts once, before the thirteenth index, whether or not that index has a row.
        if (i > 11 && x < 100) {
            // After the reset, the first row of the right column lands at (350, 198), 30 lower
            // than the left column's first row. An index without a row takes no place, so it
            // leaves no gap.
            x = 350;
            y = 168;
        }
        if (!hasRow[i]) continue;
        y += 25 + 5;
        positions[i] = std::make_pair(x, y);
    }
    return positions;
}

} // namespace k4m
