#pragma once
// Where a shell finds the application's resources: ../Resources beside the folder of the
// running executable, the same in the build tree and in an installed copy.
#include <filesystem>

#include "base/result.hpp"

namespace rovu {

// ../Resources beside the folder of the running executable, absolute with links resolved.
Result<std::filesystem::path> resource_dir_beside_executable();

}  // namespace rovu
