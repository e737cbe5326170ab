#include "installer/install_runtime.hpp"

#include <sys/stat.h>

#include <optional>

#include "base/byte_path.hpp"
#include "base/clock.hpp"
#include "base/unique_fd.hpp"
#include "discovery/check_node.hpp"
#include "discovery/find_node.hpp"
#include "installer/desktop_proxy.hpp"
#include "installer/download_archive.hpp"
#include "installer/ensure_private_dir.hpp"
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
    std::filesystem::path dir;
    ~StagingCleanup() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace

Result<InstallPaths> install_paths() {
    // The same home as the search's: a runtime installed here must be the one it finds.
    const std::filesystem::path executable = installed_node_path();
    if (executable.empty())
        return fail("there is no home folder to install the Node runtime into: " +
                    std::string(NO_HOME_REASON));
    InstallPaths paths;
    paths.executable = executable;
    paths.runtime_dir = executable.parent_path().parent_path();
    paths.root = paths.runtime_dir.parent_path();
    paths.tmp = paths.root / "tmp";
    paths.record = paths.root / "node-install.json";
    paths.staging = staging_dir(paths.root);
    paths.retired = retired_dir(paths.root);
    paths.lock = paths.root / "install.lock";
    return paths;
}

Result<std::string> install_runtime(AppHandle& app, const InstallPlan& plan) {
    const auto found_paths = install_paths();
    if (!found_paths) return fail(found_paths.error());
    const InstallPaths& paths = *found_paths;
    const std::string installed = display_path(paths.executable);
    if (check_node(paths.executable)) return installed;

    // Everything from here on changes ~/.rovu, so it happens under the lock. Whoever waited
    // for it may find that the holder has just installed the runtime.
    std::optional<UniqueFd> lock;
    const auto hold_lock = [&]() -> Result<void> {
        if (lock) return {};
        if (auto made = ensure_private_dir(paths.root); !made) return fail(made.error());
        auto taken = take_install_lock(paths.lock);
        if (!taken) return fail(taken.error());
        lock = std::move(*taken);
        return {};
    };

    std::error_code ignored;
    // An executable that is there but unusable is a broken install: it goes before anything
    // else, so that a failure later does not leave it looking like a runtime.
    if (has_metadata(paths.executable)) {
        if (auto held = hold_lock(); !held) return fail(held.error());
        if (check_node(paths.executable)) return installed;
        std::filesystem::remove_all(paths.runtime_dir, ignored);
    }

    const auto build = pinned_build(plan.builds, THIS_OS, THIS_ARCH);
    if (!build)
        return fail("no Node build pinned for " + std::string(THIS_OS) + "-" +
                    std::string(THIS_ARCH));
    const std::string archive = archive_name(plan.version, THIS_OS, THIS_ARCH);

    if (!lock) {
        if (auto held = hold_lock(); !held) return fail(held.error());
        if (check_node(paths.executable)) return installed;
    }
    remove_leftovers(paths.root, paths.tmp);
    if (auto made = ensure_private_dir(paths.tmp); !made) return fail(made.error());
    const std::filesystem::path download_path = paths.tmp / archive;

    const MonotonicTime started = monotonic_now();
    report_progress(app, "finding", 0, 0, "");

    auto chosen = try_sources(app, plan, archive, download_path, build->sha256);
    if (!chosen) return fail(chosen.error());

    const std::uint64_t total = chosen->total;
    const StagingCleanup cleanup{paths.staging};
    if (auto unpacked = unpack_runtime(app, download_path, paths.staging, total); !unpacked)
        return fail(unpacked.error());
    std::filesystem::remove(download_path, ignored);
    write_install_record(paths.record,
                         success_record(plan.version, total, millis_since(started), chosen->refused,
                                        url_host(chosen->url).value_or("?")));
    report_progress(app, "done", total, total, "");

    // Proven where it was unpacked, so that ~/.rovu/node only ever holds a runtime that ran.
    if (!check_node(paths.staging / "bin" / "node"))
        return fail("the Node runtime unpacked but will not run");
    if (auto placed = put_in_place(paths.staging, paths.runtime_dir, paths.retired); !placed)
        return fail(placed.error());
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
    const MonotonicTime started = monotonic_now();
    auto installed = install_runtime(app, plan);
    const auto paths = install_paths();
    if (!installed && paths) {
        write_install_record(
            paths->record, failure_record(plan.version, millis_since(started),
                                          last_verified_source().value_or(""), installed.error()));
    }
    return installed;
}

}  // namespace rovu
