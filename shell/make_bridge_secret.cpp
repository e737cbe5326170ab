#include <sys/random.h>

#include <array>
#include <cerrno>

#include "base/os_error.hpp"
#include "shell/bridge_call.hpp"

namespace rovu {

Result<std::string> make_bridge_secret() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot make the page bridge's secret: " + os_error_text(errno));
        filled += static_cast<std::size_t>(n);
    }
    constexpr char HEX[] = "0123456789abcdef";
    std::string secret;
    for (const unsigned char b : bytes) {
        secret += HEX[b >> 4];
        secret += HEX[b & 15];
    }
    return secret;
}

}  // namespace rovu
