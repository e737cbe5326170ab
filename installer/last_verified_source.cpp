#include "installer/last_verified_source.hpp"

#include <mutex>

namespace rovu {
namespace {

std::mutex source_mutex;
std::optional<std::string> source;

}  // namespace

void set_last_verified_source(std::optional<std::string> host) {
    std::lock_guard lock(source_mutex);
    source = std::move(host);
}

std::optional<std::string> last_verified_source() {
    std::lock_guard lock(source_mutex);
    return source;
}

}  // namespace rovu
