#include "installer/unpack_runtime.hpp"

#include "installer/report_progress.hpp"
#include "installer/runtime_staging.hpp"
#include "installer/shell_command.hpp"

namespace rovu {

Result<void> unpack_runtime(AppHandle& app, const std::filesystem::path& archive,
                            const std::filesystem::path& staging_dir, std::uint64_t total) {
    report_progress(app, "unpacking", total, total, "");
    if (auto made = make_staging_dir(staging_dir); !made) return fail(made.error());
    // tar is given no path at all: GNU tar reads backslash escapes in the names on its
    // command line, so a home such as ann\the\home would name another folder. The shell
    // opens the archive and enters the folder, taking both names as they are.
    const std::string command = "cd '" + shell_quoted(staging_dir.native()) +
                                "' && exec tar -xJf - --strip-components=1 < '" +
                                shell_quoted(archive.native()) + "'";
    // run_shell keeps only the beginning and the end of what tar says: on a full disk it
    // complains once for every file it could not write.
    auto unpacked = run_shell(command);
    if (!unpacked) return fail("could not unpack the Node runtime: " + unpacked.error());
    return {};
}

}  // namespace rovu
