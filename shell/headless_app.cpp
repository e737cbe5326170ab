#include "shell/headless_app.hpp"

#include "base/byte_path.hpp"
#include "base/os_error.hpp"
#include "shell/resource_dir.hpp"

namespace rovu {

HeadlessApp::HeadlessApp(EventSink sink, std::optional<std::filesystem::path> resources)
    : sink_(std::move(sink)), resources_(std::move(resources)) {}

void HeadlessApp::emit(const std::string& event, const Json& payload) {
    // One lock keeps events from several threads whole and in the order they were emitted.
    std::lock_guard lock(sink_mutex_);
    if (sink_) sink_(event, payload);
}

void HeadlessApp::arm_handover(const std::string& address) {
    std::lock_guard lock(window_mutex_);
    armed_ = address;
}

void HeadlessApp::reopen_start_page() {
    std::lock_guard lock(window_mutex_);
    ++reopened_;
    armed_.reset();
}

std::optional<std::string> HeadlessApp::armed() const {
    std::lock_guard lock(window_mutex_);
    return armed_;
}

int HeadlessApp::reopened() const {
    std::lock_guard lock(window_mutex_);
    return reopened_;
}

Result<std::filesystem::path> HeadlessApp::resource_dir() const {
    if (!resources_) return resource_dir_beside_executable();
    std::error_code error;
    auto resolved = std::filesystem::canonical(*resources_, error);
    if (error)
        return fail("cannot read the resource directory " + display_path(*resources_) + ": " +
                    os_error_text(error.value()));
    return resolved;
}

}  // namespace rovu
