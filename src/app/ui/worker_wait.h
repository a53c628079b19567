#pragma once

#include "core/ui/input_blocker.h"

#include <functional>
#include <utility>

namespace k4m {

// Thrown out of a run that waited for the worker when the user asked to close the window meanwhile: the
// request was cancelled and the run ends without its remaining steps. Not an error of a step, so no guard that
// swallows step errors catches it.
struct CloseRequested {};

// The window's waits for the worker: one request at a time, the window painted and closable meanwhile, and no
// user input reaching any window (no second click starts anything). A close asked for during a wait cancels
// what is waited for; the run that waited ends through CloseRequested and the window closes then.
class WorkerWait {
public:
    explicit WorkerWait(std::function<void()> pump) : m_pump(std::move(pump)) {}

    // Runs `request(pump)` and waits for it. Throws CloseRequested when a close was asked for meanwhile.
    template <typename Request> auto operator()(Request&& request) {
        m_waiting = true;
        auto result = [&] {
            UserInputBlocker noInput;
            return request(m_pump);
        }();
        m_waiting = false;
        if (m_closePending) throw CloseRequested{};
        return result;
    }

    // A wait of the caller's own (a loop of its own beside a thread): a close asked for meanwhile is only
    // recorded; the caller looks at closePending() when it is done.
    void setWaiting(bool waiting) { m_waiting = waiting; }
    bool waiting() const { return m_waiting; }

    // What a close asked for during a wait cancels: the worker's request, and the requests fetched ahead.
    void setCancelWorker(std::function<void()> cancel) { m_cancelWorker = std::move(cancel); }
    void setCancelOtherWaits(std::function<void()> cancel) { m_cancelOtherWaits = std::move(cancel); }

    // A close asked for now, during a wait: remembered and the waits cancelled.
    void askToClose() {
        m_closePending = true;
        if (m_cancelWorker) m_cancelWorker();
        if (m_cancelOtherWaits) m_cancelOtherWaits();
    }
    bool closePending() const { return m_closePending; }
    // The close is being carried out.
    void closeTaken() { m_closePending = false; }

private:
    std::function<void()> m_pump;
    std::function<void()> m_cancelWorker;
    std::function<void()> m_cancelOtherWaits;
    bool m_waiting = false;
    bool m_closePending = false;
};

} // namespace k4m
