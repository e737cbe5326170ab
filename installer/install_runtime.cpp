#include "installer/install_runtime.hpp"

#include <sys/stat.h>

#include "base/byte_path.hpp"
#include "base/clock.hpp"
#include "base/os_error.hpp"
#include "base/private_dir.hpp"
#include "base/remove_tree.hpp"
#include "base/unique_fd.hpp"
#include "discovery/check_node.hpp"
#include "discovery/find_node.hpp"
#include "installer/desktop_proxy.hpp"
#include "installer/download_archive.hpp"
#include "installer/install_lock.hpp"
#include "installer/install_record.hpp"
#include "installer/node_release.hpp"
#include "installer/probes.hpp"
#include "installer/report_progress.hpp"
#include "installer/runtime_staging.hpp"
#include "installer/unpack_runtime.hpp"
#include "installer/verify_archive.hpp"

namespace rovu {
namespace {

bool has_metadata(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The staging folder goes whatever ends the attempt: a failure, or the rename that empties
// its name.
struct StagingCleanup {
    int root;
    ~StagingCleanup() { (void)remove_tree_at(root, STAGING_NAME); }
};

// The install proper, from the first change under ~/.rovu (open at `root`) to a runtime in
// place. Runs with the install lock held.
Result<std::string> install_held(AppHandle& app, const InstallPlan& plan, const PinnedBuild& build,
                                 const InstallPaths& paths, int root) {
    const std::string installed = display_path(paths.executable);
    // Whoever held the lock before may have just installed the runtime.
    if (check_node(paths.executable)) return installed;
    // An executable that is there but unusable is a broken install: it goes before anything
    // else, so that a failure later does not leave it looking like a runtime.
    if (has_metadata(paths.executable)) (void)remove_tree_at(root, RUNTIME_NAME);

    const std::string archive = archive_name(plan.version, THIS_OS, THIS_ARCH);

    auto tmp = open_private_dir_at(root, "tmp", paths.tmp);
    if (!tmp) return fail(tmp.error());
    remove_leftovers(root, tmp->get(), archive);
    const std::filesystem::path download_path = paths.tmp / archive;

    const MonotonicTime started = monotonic_now();
    report_progress(app, "finding", 0, 0, "");

    auto chosen = try_sources(app, plan, archive, download_path, build.sha256);
    if (!chosen) return fail(chosen.error());

    const std::uint64_t total = chosen->total;
    const StagingCleanup cleanup{root};
    if (auto unpacked = unpack_runtime(app, root, download_path, paths.staging, total); !unpacked)
        return fail(unpacked.error());
    (void)remove_tree_at(tmp->get(), archive);

    // Proven where it was unpacked, so that ~/.rovu/node only ever holds a runtime that ran.
    if (!check_node(paths.staging / "bin" / "node"))
        return fail("the Node runtime unpacked but will not run");
    if (auto placed = put_in_place(root, paths.root); !placed) return fail(placed.error());
    // Only now is there a runtime for the record and the page to speak of.
    write_install_record(paths.record,
                         success_record(plan.version, total, millis_since(started), chosen->refused,
                                        url_host(chosen->url).value_or("?")));
    report_progress(app, "done", total, total, "");
    return installed;
}

}  // namespace

Result<InstallPaths> install_paths() {
    // The same home as the search's: a runtime installed here must be the one it finds.
    std::filesystem::path executable = installed_node_path();
    if (executable.empty())
        return fail("there is no home folder to install the Node runtime into: " +
                    std::string(NO_HOME_REASON));
    // A relative home (HOME=relhome) is taken against the working directory once, here: the
    // unpack enters a folder before it opens the archive, and a relative path would then
    // lead somewhere else.
    std::error_code error;
    if (executable.is_relative()) {
        auto absolute = std::filesystem::absolute(executable, error);
        if (error)
            return fail("could not tell where " + display_path(executable) +
                        " is: " + os_error_text(error.value()));
        executable = absolute.lexically_normal();
    }
    InstallPaths paths;
    paths.executable = executable;
    paths.runtime_dir = executable.parent_path().parent_path();
    paths.root = paths.runtime_dir.parent_path();
    paths.tmp = paths.root / "tmp";
    paths.record = paths.root / RECORD_NAME;
    paths.staging = paths.root / STAGING_NAME;
    paths.retired = paths.root / RETIRED_NAME;
    paths.lock = paths.root / LOCK_NAME;
    return paths;
}

Result<std::string> install_runtime(AppHandle& app, const InstallPlan& plan,
                                    MonotonicTime started) {
    const auto found_paths = install_paths();
    if (!found_paths) return fail(found_paths.error());
    const InstallPaths& paths = *found_paths;
    if (check_node(paths.executable)) return display_path(paths.executable);
    // Nothing to install on this platform: ~/.rovu is left as it is.
    const auto build = pinned_build(plan.builds, THIS_OS, THIS_ARCH);
    if (!build)
        return fail("no Node build pinned for " + std::string(THIS_OS) + "-" +
                    std::string(THIS_ARCH));

    // ~/.rovu is made (or opened) to hold the lock; everything after that changes it, and
    // happens under the lock.
    auto root = open_private_dir(paths.root);
    if (!root) return fail(root.error());
    LockWait wait;
    wait.waiting = [&app](const std::string& note) { report_progress(app, "finding", 0, 0, note); };
    wait.download = paths.tmp / archive_name(plan.version, THIS_OS, THIS_ARCH);
    // A holder stuck for as long as a download may stand still is given up on: the same
    // judgement, made from the other side of the lock.
    wait.no_progress_limit = plan.stall_limit;
    wait.running_limit = RUNNING_HOLDER_STALLS * plan.stall_limit;
    auto lock = take_install_lock(root->get(), LOCK_NAME, paths.lock, wait);
    if (!lock) return fail(lock.error());

    // Written before the lock goes: a record written after it could be the next holder's
    // leftover to clear away, or land over that holder's own.
    auto installed = install_held(app, plan, *build, paths, root->get());
    if (!installed)
        write_install_record(
            paths.record, failure_record(plan.version, millis_since(started),
                                         last_verified_source().value_or(""), installed.error()));
    return installed;
}

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

}  // namespace

Result<ChosenSource> try_sources(AppHandle& app, const InstallPlan& plan,
                                 const std::string& archive,
                                 const std::filesystem::path& download_path,
                                 const std::string& sha256) {
    std::vector<std::string> refused;
    // A refusal through the desktop's proxy names that proxy: it may be what refused.
    std::string via_proxy;
    const auto refuse = [&](const std::string& label, const std::string& reason) {
        refused.push_back(label + " (" + reason + via_proxy + ")");
    };
    for (const std::string& base : plan.sources) {
        const std::string label = source_label(base);
        const std::string url = download_url(base, plan.version, archive);
        via_proxy = desktop_proxy_note(url);

        const std::string status = probe_source(url);
        if (status.empty()) {
            refuse(label, "no answer");
            continue;
        }
        if (status != "200") {
            refuse(label, status);
            continue;
        }
        const std::uint64_t total = probe_size(url);

        auto downloaded = download_archive(app, url, download_path, total, plan.stall_limit);
        if (!downloaded) {
            if (downloaded.error().stops_install) return fail(downloaded.error().text);
            refuse(label, downloaded.error().text);
            continue;
        }
        auto verdict = verify_archive(app, download_path, sha256, url, total);
        if (!verdict) return fail(verdict.error());
        if (*verdict == Verdict::mismatch) {
            refuse(label, "checksum");
            continue;
        }
        return ChosenSource{url, total, std::move(refused)};
    }
    return fail("no source for the Node runtime worked \u2014 tried " + joined(refused));
}

Result<std::string> run_install(AppHandle& app, const InstallPlan& plan) {
    return install_runtime(app, plan, monotonic_now());
}

}  // namespace rovu
