#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "host/app_handle.hpp"

namespace rovu {

// Sends one node-install event: {"done":..,"note":..,"stage":..,"total":..}. A courtesy to
// the page; nothing about the install depends on it being heard.
void report_progress(AppHandle& app, std::string_view stage, std::uint64_t done,
                     std::uint64_t total, std::string_view note);

}  // namespace rovu
