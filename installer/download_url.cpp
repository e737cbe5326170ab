#include "installer/node_release.hpp"

namespace rovu {

std::string download_url(std::string_view base, std::string_view version,
                         std::string_view archive) {
    std::string url(base);
    url.append("/").append(version).append("/").append(archive);
    return url;
}

}  // namespace rovu
