#include "shell/resource_dir.hpp"

#include <system_error>

#include "base/byte_path.hpp"
#include "base/os_error.hpp"

namespace rovu {

Result<std::filesystem::path> resource_dir_beside_executable() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return fail("cannot tell where this program is: " + os_error_text(error.value()));
    const fs::path resources = exe.parent_path().parent_path() / "Resources";
    fs::path resolved = fs::canonical(resources, error);
    if (error)
        return fail("cannot read the resource directory " + display_path(resources) + ": " +
                    os_error_text(error.value()));
    return resolved;
}

}  // namespace rovu
