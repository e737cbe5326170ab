#include "installer/report_progress.hpp"

namespace rovu {

void report_progress(AppHandle& app, std::string_view stage, std::uint64_t done,
                     std::uint64_t total, std::string_view note) {
    Json payload = Json::object();
    payload["done"] = done;
    payload["note"] = note;
    payload["stage"] = stage;
    payload["total"] = total;
    try {
        app.emit("node-install", payload);
    } catch (...) {
        // A page that cannot be told must not stop the install.
    }
}

}  // namespace rovu
