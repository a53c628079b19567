#pragma once

#include <cstdint>
#include <string>

namespace k4m {

// What the window reads of the worker on a tick, taken in one go.
struct WorkerReport {
    int command = 0;          // the command code: 0 idle, 1..7 a request, -1 the batch has finished
    std::string lastAction;   // what the worker is doing, for the status line
    std::string name;         // the product whose package is in transfer
    int slot = 0;             // the slot of that package
    int64_t sizeKb = 0;       // its size from the catalog
    bool active = false;      // a transfer is under way
    int64_t maxBytes = 0;     // the transfer's expected bytes (0 while unknown)
    int64_t currentBytes = 0; // bytes received so far
    float completion = 0;     // per cent of maxBytes
    int speedKbps = 0;        // bytes per millisecond since the transfer began
};

} // namespace k4m
