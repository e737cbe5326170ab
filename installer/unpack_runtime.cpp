#include "installer/unpack_runtime.hpp"

#include "base/byte_path.hpp"
#include "base/os_error.hpp"
#include "installer/report_progress.hpp"
#include "installer/runtime_staging.hpp"
#include "installer/shell_command.hpp"
#include "installer/write_fault.hpp"

namespace rovu {

Result<void> unpack_runtime(AppHandle& app, int root, const std::filesystem::path& archive,
                            const std::filesystem::path& staging_dir, std::uint64_t total) {
    report_progress(app, "unpacking", total, total, "");
    if (auto made = make_staging_dir(root, staging_dir); !made) return fail(made.error());
    // tar is given no path at all: GNU tar reads backslash escapes in the names on its
    // command line, so a home such as ann\the\home would name another folder. The shell
    // opens the archive and enters the folder, taking both names as they are.
    const std::string command = "cd '" + shell_quoted(staging_dir.native()) +
                                "' && exec tar -xJf - --strip-components=1 < '" +
                                shell_quoted(archive.native()) + "'";
    // run_shell keeps only the beginning and the end of what tar says: on a full disk it
    // complains once for every file it could not write.
    auto unpacked = run_shell(command);
    if (unpacked) return {};
    // tar words a full disk as a short write of some member; the folder's own file system
    // tells the cause. The probe goes with the staging folder.
    if (const int code = write_fault(staging_dir / ".rovu-write-probe"); code != 0)
        return fail("could not unpack the Node runtime: could not write " +
                    display_path(staging_dir) + ": " + os_error_text(code));
    return fail("could not unpack the Node runtime: " + unpacked.error());
}

}  // namespace rovu
