#pragma once

namespace k4m {

// 1 shows the busy (hourglass) cursor over the whole program, 0 the normal arrow again; other values do
// nothing. Calling 1 twice needs only one 0.
void BusyCursor(int state);

// The busy cursor for as long as the guard lives, whichever way the scope is left.
class BusyCursorGuard {
public:
    BusyCursorGuard() { BusyCursor(1); }
    ~BusyCursorGuard() { BusyCursor(0); }
    BusyCursorGuard(const BusyCursorGuard&) = delete;
    BusyCursorGuard& operator=(const BusyCursorGuard&) = delete;
};

} // namespace k4m
