#pragma once
// Waiting in tests for what another thread or process brings about.
#include <chrono>
#include <functional>
#include <thread>

namespace rovu::testing {

// True once `holds()` is true, asked every 10 ms; false if `limit` passes first.
inline bool eventually(const std::function<bool()>& holds,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace rovu::testing
