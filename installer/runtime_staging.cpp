#include "installer/runtime_staging.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/byte_path.hpp"
#include "base/os_error.hpp"

namespace rovu {

std::filesystem::path staging_dir(const std::filesystem::path& root) {
    return root / "node.staging";
}

std::filesystem::path retired_dir(const std::filesystem::path& root) {
    return root / "node.old";
}

void remove_leftovers(const std::filesystem::path& root, const std::filesystem::path& tmp) {
    std::error_code ignored;
    std::filesystem::remove_all(staging_dir(root), ignored);
    std::filesystem::remove_all(retired_dir(root), ignored);
    // tmp holds nothing but archives on their way in.
    for (auto it = std::filesystem::directory_iterator(tmp, ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored)) {
        std::filesystem::remove_all(it->path(), ignored);
        if (ignored) break;
    }
    // A record is written beside its final name first; a killed write leaves that file.
    const std::string record_prefix = "node-install.json.tmp-";
    for (auto it = std::filesystem::directory_iterator(root, ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored)) {
        if (it->path().filename().native().starts_with(record_prefix))
            std::filesystem::remove(it->path(), ignored);
        if (ignored) break;
    }
}

Result<void> make_staging_dir(const std::filesystem::path& staging) {
    if (::mkdir(staging.c_str(), 0700) != 0)
        return fail("could not create " + display_path(staging) + ": " + os_error_text(errno));
    return {};
}

Result<void> put_in_place(const std::filesystem::path& staging,
                          const std::filesystem::path& runtime_dir,
                          const std::filesystem::path& retired) {
    // A directory can only be renamed over an empty one, so what is there steps aside first.
    struct stat info {};
    const bool occupied = ::lstat(runtime_dir.c_str(), &info) == 0;
    if (occupied && ::rename(runtime_dir.c_str(), retired.c_str()) != 0)
        return fail("could not move " + display_path(runtime_dir) + " aside to " +
                    display_path(retired) + ": " + os_error_text(errno));
    if (::rename(staging.c_str(), runtime_dir.c_str()) != 0) {
        const int code = errno;
        if (occupied) ::rename(retired.c_str(), runtime_dir.c_str());
        return fail("could not move " + display_path(staging) + " to " + display_path(runtime_dir) +
                    ": " + os_error_text(code));
    }
    std::error_code ignored;
    if (occupied) std::filesystem::remove_all(retired, ignored);
    return {};
}

}  // namespace rovu
