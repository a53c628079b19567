/*
 * Turns the download slots and the worker's report into what the installation window shows:
 * per-row state flags, a label chosen by priority, the progress-bar position and the status-line
 * text. rowStatesOf feeds rowLabel, whose label rowLooksDone reads, and roundHalfEven rounds every
 * figure shown.
 */
#include "app/installation_driver.h"

#include <algorithm>
#include <cmath>

namespace k4m {

int64_t roundHalfEven(double value) {
    // NaN and infinities give 0 rather than an undefined conversion.
    if (!std::isfinite(value)) return 0;
    const double whole = std::floor(value);
    const double fraction = value - whole;
    double result = whole;
    // A tie goes up only from an odd floor: 2.5 has floor 2 and stays 2; -2.5 has floor -3, fmod
    // gives -1, so it becomes -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) result = whole + 1;
    // Far beyond any figure the window shows; keeps the conversion defined.
    result = std::clamp(result, -9.0e18, 9.0e18);
    return static_cast<int64_t>(result);
}

RowStates rowStatesOf(std::span<const TcvDownload> slots, int productIndex) {
    RowStates states;
    for (const TcvDownload& slot : slots) {
        // Unused slots, other products' slots and slots not marked for processing leave every flag
        // false.
        if (!slot.InUse || slot.ProductIndex != productIndex || slot.iState != ChoiceProcess) continue;
        switch (slot.dState.load()) {
        case StatePending:
            states.pending = true;
            break;
        case StateDownloading:
            states.downloading = true;
            break;
        case StateCompleted:
            states.completed = true;
            break;
        case StateSkipped:
            states.skipped = true;
            break;
        case StateInstalling:
            states.installing = true;
            break;
        case StateFailed:
            states.failed = true;
            break;
        // States outside these six set no flag.
        default:
            break;
        }
    }
    return states;
}

std::optional<std::string> rowLabel(const RowStates& s, bool createOffline) {
    // When an offline package is made, "installing" means fetched and stored: nothing is installed.
    if (s.installing && !createOffline) return "Installing...";
    // Earlier rules win: a row with one slot downloading and another failed reads
    // "Downloading...".
    if (s.downloading) return "Downloading...";
    if (s.failed) return "Failed";
    if (s.pending) return "Pending";
    if (s.skipped) return "Skipped";
    if (s.completed) return "Completed";
    // Offline creation with no flag set, such as a row with no slot in process, still reads
    // Completed.
    if (createOffline) return "Completed";
    return std::nullopt;
}

bool rowLooksDone(const std::string& label) {
    return label == "Completed" || label == "Skipped";
}

std::optional<int> progressPosition(int64_t finishedBytes, int64_t currentBytes, int64_t actualInstallSizeKb) {
    // A zero size would divide by zero.
    if (actualInstallSizeKb == 0) return std::nullopt;
    const double kilobytes = (static_cast<double>(finishedBytes) + static_cast<double>(currentBytes)) * 0.1;
    // Example: 3000 finished and 2000 current bytes give 500, and over a size of 100 that rounds
    // to 5.
    const int64_t percent = roundHalfEven(kilobytes / static_cast<double>(actualInstallSizeKb));
    // Sizes in the manifests are advisory: a download larger than announced keeps the bar full, not empty.
    return static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
}

std::string runStatusText(const WorkerReport& r, const std::string& overrideText) {
    if (!overrideText.empty()) return overrideText;
    if (!r.active || r.maxBytes == 0) return r.lastAction;
    // Example: completion 49.5 and 2,500,000 bytes give "50% of 2500kB @...", since 49.5 rounds to
    // the even 50.
    return std::to_string(roundHalfEven(r.completion)) + "% of " +
           std::to_string(roundHalfEven(static_cast<double>(r.maxBytes) / 1000.0)) + "kB @" +
           std::to_string(r.speedKbps) + "kB/s   [" + r.name + "]";
}

std::optional<std::string> tickStatusText(const WorkerReport& report, const std::string& overrideText, bool runOn,
                                          bool promptOpen) {
    // Only a finished run under an open prompt and without an override keeps the line.
    if (!runOn && overrideText.empty() && promptOpen) return std::nullopt;
    return runStatusText(report, overrideText);
}

std::string installationErrorsText(const std::string& errors) {
    return "The following errors were encountered during the installation:\r\n\r\n" + errors +
           "\r\n\r\nWe recommend you re-open this tool and try installing again. If you still receive this error, "
           "please use \"Email Tech Support\" to request assistance.";
}

} // namespace k4m
