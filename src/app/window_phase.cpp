#include "app/window_phase.h"

namespace k4m {

HeaderButtons headerButtonsFor(WindowPhase phase, const PhaseFacts& facts) {
    HeaderButtons on;
    switch (phase) {
    case WindowPhase::Idle:
        on.connect = on.connectGlow = true;
        // A Connect that failed after it had built rows with work leaves Start Installation on over them.
        on.install = on.installGlow = facts.workChosen;
        on.uninstall = facts.installationPresent;
        on.options = true;
        break;
    case WindowPhase::ServerDown:
        on.uninstall = facts.installationPresent;
        on.options = true;
        break;
    case WindowPhase::ListShown:
        on.install = on.installGlow = facts.workChosen;
        on.uninstall = facts.installationPresent;
        on.options = true;
        on.skipAll = on.repairAll = facts.allRowsButtons;
        on.reinstallAll = facts.allRowsButtons && facts.reinstallAll;
        break;
    case WindowPhase::Installing:
        // The glow stays behind the disabled Start Installation while the run goes: it marks what is running.
        on.installGlow = true;
        on.cancel = true;
        break;
    }
    return on;
}

} // namespace k4m
