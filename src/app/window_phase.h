#pragma once

namespace k4m {

// Where the main window stands. Which header buttons and glows are on follows from the phase alone, with the
// few facts below that the phase does not carry.
enum class WindowPhase {
    Idle,       // no product list, or the list of a run that ended: Connect is on
    ServerDown, // the server's status was not OK: nothing may be started (the program ends after the notice)
    ListShown,  // Connect built the product list: the rows' actions decide whether there is work to start
    Installing, // the batch runs: only Cancel is on
};

struct PhaseFacts {
    bool installationPresent = false; // a product is installed: Uninstall is offered
    bool workChosen = false;          // the rows hold work: Start Installation is offered
    bool allRowsButtons = false;      // Skip All and Repair All are offered with the list (not while packaging)
    bool reinstallAll = false;        // Re-Install All is offered with them (not offline, where nothing is fetched)
};

// The header's buttons, their glows and the all-rows buttons; true is enabled (or shown, for the all-rows buttons).
struct HeaderButtons {
    bool connect = false;
    bool connectGlow = false;
    bool install = false;
    bool installGlow = false;
    bool cancel = false;
    bool uninstall = false;
    bool options = false;
    bool skipAll = false;
    bool repairAll = false;
    bool reinstallAll = false;
    bool operator==(const HeaderButtons&) const = default;
};

// The one table of which header buttons are on in each phase.
HeaderButtons headerButtonsFor(WindowPhase phase, const PhaseFacts& facts);

} // namespace k4m
