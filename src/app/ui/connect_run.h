#pragma once

#include "app/ui/manager_session.h"
#include "app/ui/window_port.h"
#include "catalog/connect_sequence.h"
#include "catalog/product_actions.h"
#include "catalog/ui/tcv_product.h"
#include "core/ui/busy_cursor.h"

#include <array>
#include <optional>
#include <string>

class QComboBox;

namespace k4m {

// What a completed Connect found out about the customer and the products.
struct ConnectOutcome {
    std::string EID; // "Qm8W" and the trimmed customer key
    std::string UserName;
    std::string UserEmail;
    std::string AllProducts;
    std::array<bool, 3> LocationStatus{}; // MediaFire, Dropbox, Google Drive answered "OK"
    int64_t InstallSize = 0;              // kB of the packages not at their manifest version
    RedistributableSettings Redistributable;
};

// Connect and the product list: logs in, scans the catalog and the manifests through the worker, builds the
// rows with their action lists and keeps the slots, the size of the chosen work and the header's buttons in
// step with the user's choices.
class ConnectRun {
public:
    ConnectRun(ManagerSession& session, WindowPort& window) : m_session(session), m_window(window) {}

    // Connect after the options were chosen: from the key check to the summary. Errors are reported in a
    // prompt; a close asked for during a request closes the window.
    void run();
    bool connecting() const { return m_connecting; }

    // A row's action list changed.
    void cbChange(QComboBox* sender);
    // One of the three all-rows buttons.
    void selectInAllRows(AllRowsButton button);
    // The rows go, with the customer's list (after the options changed).
    void logOut();

    std::array<TcvProduct, kMaxProductRows>& rows() { return m_rows; }
    const ConnectOutcome& outcome() const { return m_outcome; }
    // kB of the packages chosen for work.
    int64_t actualInstallSize() const { return m_actualInstallSize; }

private:
    class Host;

    void endConnect();
    void buildRow(const RowSpec& row);
    void removeProductRows();
    // The size of the work the slots hold and whether Start Installation is offered for it.
    void showChosenWork();
    void showListButtons();

    ManagerSession& m_session;
    WindowPort& m_window;
    std::array<TcvProduct, kMaxProductRows> m_rows;
    ConnectOutcome m_outcome;
    int64_t m_actualInstallSize = 0;
    bool m_connecting = false;
    // The busy cursor while Connect runs; its end may come on several paths (endConnect).
    std::optional<BusyCursorGuard> m_cursor;
};

} // namespace k4m
