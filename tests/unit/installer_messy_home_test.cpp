// Installing and searching on machines as they are: homes on a tiny or read-only file
// system, odd or relative names, no HOME, links in ~/.rovu, a killed unpack, another install
// that holds the lock, a stalled or trickling source, start-up files that misbehave.
// Each row drives rovu-doctor as a user would, in a mount namespace of this test's own, so
// that tmpfs and read-only mounts can stand in for full and read-only disks. Every row checks
// that the message names the real cause, that nothing partial is left in ~/.rovu/node, that no
// file outside ~/.rovu changed, that memory stays bounded, and that a following run recovers
// once the machine allows it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <functional>
#include <map>
#include <tuple>

#include "fixtures/installer/installer_fixture.hpp"

namespace rovu {
namespace {

using namespace installer_test;

// Peak resident memory of rovu-doctor and everything it started (curl, tar, xz, the login
// shell). Before these mends a start-up file that printed without end grew it to 1.9 GB.
constexpr long PEAK_BOUND_KIB = 96 * 1024;

// ---- The mount namespace -------------------------------------------------------------------

std::string namespace_refusal;  // why this process could not have mounts of its own

// Runs before any test, while the process still has one thread: unshare refuses a mount
// namespace to a process whose threads share its file-system context.
class PrivateMounts : public ::testing::Environment {
  public:
    void SetUp() override {
        if (::unshare(CLONE_NEWNS) != 0) {
            namespace_refusal = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            return;
        }
        // Nothing mounted here may reach the machine's own mount table.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            namespace_refusal = std::string("making / private: ") + std::strerror(errno);
    }
};
const auto* const private_mounts = ::testing::AddGlobalTestEnvironment(new PrivateMounts);

void must_mount(const char* source, const fs::path& target, const char* type, unsigned long flags,
                const std::string& data = "") {
    ASSERT_EQ(::mount(source, target.c_str(), type, flags, data.empty() ? nullptr : data.c_str()),
              0)
        << "mount " << target << ": " << std::strerror(errno);
}

void mount_tmpfs(const fs::path& dir, const std::string& size) {
    must_mount("tmpfs", dir, "tmpfs", 0, "size=" + size + ",mode=0755");
}
void resize_tmpfs(const fs::path& dir, const std::string& size) {
    must_mount(nullptr, dir, nullptr, MS_REMOUNT, "size=" + size);
}
void bind_read_only(const fs::path& dir) {
    must_mount(dir.c_str(), dir, nullptr, MS_BIND);
    must_mount(nullptr, dir, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY);
}
void make_writable(const fs::path& dir) {
    must_mount(nullptr, dir, nullptr, MS_REMOUNT | MS_BIND);
}

// ---- What a row looks at -------------------------------------------------------------------

// Every entry under `dir` but ~/.rovu's contents: kind, size, mode, mtime, link target.
using Snapshot = std::map<std::string, std::string>;

void snap(const fs::path& dir, const fs::path& rovu, Snapshot& into) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        std::string value = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) +
                            " " + std::to_string(info.st_mtim.tv_sec) + "." +
                            std::to_string(info.st_mtim.tv_nsec);
        if (S_ISLNK(info.st_mode)) value += " -> " + fs::read_symlink(it->path(), error).native();
        if (S_ISREG(info.st_mode) && info.st_size < 4096) value += " " + read_text(it->path());
        into[it->path().native()] = value;
        if (it->path() == rovu && S_ISDIR(info.st_mode)) it.disable_recursion_pending();
    }
}

long peak_kib(const fs::path& time_output) {
    // GNU time puts a line about a signal first when the command was killed by one.
    const std::string text = read_text(time_output);
    std::istringstream lines(text);
    long last = -1;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            last = std::atol(line.c_str());
    return last;
}

bool process_alive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// ---- The rows ------------------------------------------------------------------------------

struct Row;

// One row's world: a home, a working directory, a file beside the home, and the sources.
struct World {
    TempDir base{"rovu-messy"};
    fs::path home, cwd = base.path() / "cwd", outside = base.path() / "outside.txt";
    SourceServer* server = nullptr;
    std::string good_sum, bulky_sum;
    std::vector<fs::path> mounts;         // undone at the end, innermost first
    std::optional<fs::path> passwd_home;  // the passwd home stood in for, when HOME is unset
    std::optional<Child> holder;          // another install holding the lock, when a row has one

    fs::path rovu() const { return home / ".rovu"; }
    // A folder of the user's outside the home, with files in it, for links to lead to.
    fs::path marked() const { return base.path() / "marked"; }
    fs::path time_file() const { return base.path() / "time.txt"; }
    DoctorEnv env(std::optional<fs::path> with_home) const {
        DoctorEnv e(std::move(with_home), cwd);
        e.wrapper = {"/usr/bin/time", "-f", "%M", "-o", time_file().native()};
        return e;
    }
    DoctorEnv env() const { return env(home); }
    fs::path plan_file(const std::vector<std::string>& modes, const std::string& sum,
                       std::optional<int> stall_seconds = std::nullopt) const {
        std::vector<std::string> sources;
        for (const std::string& mode : modes) sources.push_back(server->base(mode));
        Json plan = plan_json(sources, sum);
        if (stall_seconds) plan["stall_seconds"] = *stall_seconds;
        const fs::path file = base.path() / "plan.json";
        write_text(file, plan.dump());
        return file;
    }
    DoctorRun install(const DoctorEnv& e, const std::vector<std::string>& modes = {"ok"},
                      std::optional<std::string> sum = std::nullopt,
                      std::optional<int> stall_seconds = std::nullopt) const {
        return run_doctor(e, {"install_node", "--plan",
                              plan_file(modes, sum.value_or(good_sum), stall_seconds).native()});
    }
    ~World() {
        if (holder) {
            holder->kill(SIGKILL);
            (void)holder->wait();
        }
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
    }
};

struct Row {
    const char* name;
    // Makes the home (and whatever else the row needs) before the first run.
    std::function<void(World&)> prepare;
    // The first run, as the user met the fault.
    std::function<DoctorRun(World&)> run;
    // The real cause, as the message must name it; {H} stands for ~/.rovu. Empty: success.
    std::string message;
    bool message_is_prefix = false;
    // Takes the fault away where the machine allows it, or nothing when it cannot be mended.
    std::function<void(World&)> mend;
    // More that this row must show after its first run.
    std::function<void(World&, const DoctorRun&)> also = nullptr;
    // The marked folder is ~/.rovu or ~/.rovu/tmp by the user's own link, so Rovu may add
    // to it: what was in it, and its mode, must stay as they were all the same.
    bool rovu_writes_in_marked = false;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

const std::string NODE = "/node/bin/node";

// The row's message with {H} for ~/.rovu, {B} for the row's base folder and {P} for the
// process id of the other install holding the lock.
std::string expand(std::string text, const World& w) {
    const std::pair<std::string, std::string> fills[] = {
        {"{H}", w.rovu().native()},
        {"{B}", w.base.path().native()},
        {"{P}", w.holder ? std::to_string(w.holder->pid()) : "?"}};
    for (const auto& [key, value] : fills)
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    return text;
}

// The marked folder, holding files, with `mode` (the sticky bit too).
void make_marked(World& w, unsigned mode) {
    write_text(w.marked() / "precious.txt", "the user's\n");
    write_text(w.marked() / "inner" / "deep.bin", std::string(3000, 'x'), fs::perms(0600));
    ASSERT_EQ(::chmod(w.marked().c_str(), mode), 0);
}

// ~/.rovu/`name` as a link to the marked folder of `mode`; `name` "" links ~/.rovu itself.
void link_to_marked(World& w, const std::string& name, unsigned mode) {
    make_marked(w, mode);
    const fs::path at = name.empty() ? w.rovu() : w.rovu() / name;
    fs::create_directories(at.parent_path());
    fs::create_symlink(w.marked(), at);
}

// Starts rovu-doctor installing from the source `mode` in the background, as a second window
// or a support session would (with `path` as its PATH when given), and waits until it holds
// the install lock and `got_there` says it has come far enough.
void start_holder(World& w, const std::string& mode, const std::function<bool()>& got_there,
                  std::optional<std::string> path = std::nullopt) {
    const fs::path plan = w.base.path() / "holder-plan.json";
    write_text(plan, plan_json({w.server->base(mode)}, w.good_sum).dump());
    DoctorEnv e = w.env();
    e.path = std::move(path);
    SpawnOptions options;
    options.argv = {(fs::path(ROVU_BIN_DIR) / "rovu-doctor").native(), "install_node", "--plan",
                    plan.native()};
    options.env = doctor_environment(e);
    options.stdout_mode = OutputMode::discard;
    options.stderr_mode = OutputMode::discard;
    auto child = spawn(options);
    ASSERT_TRUE(child) << child.error().text();
    w.holder.emplace(std::move(*child));
    const std::string holds = std::to_string(w.holder->pid()) + "\n";
    for (int i = 0; i < 600; ++i) {
        if (read_text(w.rovu() / "install.lock") == holds && got_there()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the other install never got far enough";
}

// The holder's download has begun.
std::function<bool()> downloading(const World& w) {
    return [&w] {
        std::error_code error;
        const auto size = fs::file_size(w.rovu() / "tmp" / ARCHIVE, error);
        return !error && size > 0;
    };
}

// A directory with a tar that unpacks and then hangs, writing its pid to tar.pid first.
fs::path hanging_tar(const World& w) {
    const fs::path tools = w.base.path() / "slow-tar";
    const std::string found = sh("command -v tar");
    write_text(tools / "tar",
               "#!/bin/sh\n" + sh_quoted(found.substr(0, found.find('\n'))) +
                   " \"$@\" || exit $?\necho $$ > " + sh_quoted(w.base.path() / "tar.pid") +
                   "\nexec sleep 120\n",
               fs::perms(0755));
    return tools;
}

// How long the lock wait may go without progress in these rows. The plan's stall limit is
// the same judgement the shipped code makes with its 60 s default; a shorter one keeps the
// rows quick without a path of their own.
constexpr int HOLDER_STALL_SECONDS = 3;

// A login profile for bash: a node that only the login PATH leads to, and `extra` before it.
void login_profile(World& w, const std::string& extra) {
    write_text(w.home / "login-bin" / "node", "#!/bin/sh\necho v22.1.0\n", fs::perms(0755));
    write_text(w.home / ".bash_profile",
               extra + "\nexport PATH=" + sh_quoted(w.home / "login-bin") + ":$PATH\n");
}

DoctorRun node_status_with_bash(World& w) {
    DoctorEnv e = w.env();
    e.extra = {"SHELL=/bin/bash"};
    // No node on the doctor's own PATH: only the login shell can lead to one.
    e.path = tool_dir(w.base.path() / "no-tools", {}).native();
    return run_doctor(e, {"node_status"});
}

void expect_found_through_login(World& w, const DoctorRun& run) {
    EXPECT_EQ(run.ok, (Json{{"have", true},
                            {"path", (w.home / "login-bin" / "node").native()},
                            {"where", "system"}}));
}

const Row ROWS[] = {
    {"tiny_home_during_download",
     [](World& w) { mount_tmpfs(w.home, "256k"), w.mounts.push_back(w.home); },
     [](World& w) {
         return w.install(w.env(), {"ok", "ok"});
     },
     "could not write {H}/tmp/" + ARCHIVE + ": No space left on device (os error 28)", false,
     [](World& w) { resize_tmpfs(w.home, "16m"); },
     [](World& w, const DoctorRun& run) {
         // The machine's fault, not the source's: the second source is never asked.
         std::size_t gets = 0;
         for (const std::string& r : w.server->requests()) gets += r.starts_with("GET");
         EXPECT_EQ(gets, 1u);
         for (const std::string& stage : run.stages())
             EXPECT_TRUE(stage == "finding" || stage == "downloading") << stage;
         EXPECT_FALSE(fs::exists(w.rovu() / "tmp" / ARCHIVE));
     }},
    {"tiny_home_during_unpack",
     [](World& w) { mount_tmpfs(w.home, "1m"), w.mounts.push_back(w.home); },
     [](World& w) { return w.install(w.env(), {"ok/bulky"}, w.bulky_sum); },
     // tar words it as a short write of some member; the cause is the disk's.
     "could not unpack the Node runtime: could not write {H}/node.staging: No space left on "
     "device (os error 28)",
     false, [](World& w) { resize_tmpfs(w.home, "64m"); },
     [](World& w, const DoctorRun&) {
         // The verified archive stays for the next attempt to clear away; what was unpacked
         // went with the staging folder.
         EXPECT_TRUE(fs::exists(w.rovu() / "tmp" / ARCHIVE));
         EXPECT_FALSE(fs::exists(w.rovu() / "node"));
     }},
    {"sigint_during_unpack_then_a_second_run",
     [](World& w) {
         // What an earlier, broken attempt left, without an executable: it must stay as it is
         // while the unpack runs, and go once a runtime that runs replaces it.
         write_text(w.rovu() / "node" / "leftover.txt", "x");
         // A tar that finishes unpacking and then holds on, so that the interrupt lands
         // between the unpack and the rename.
         hanging_tar(w);
     },
     [](World& w) {
         DoctorEnv e = w.env();
         e.path = (w.base.path() / "slow-tar").native() + ":" + std::getenv("PATH");
         SpawnOptions options;
         options.argv = {"/bin/sh", "-c",
                         doctor_command(e, {"install_node", "--plan",
                                            w.plan_file({"ok"}, w.good_sum).native()})};
         options.env = doctor_environment(e);
         options.stdout_mode = OutputMode::discard;
         options.stderr_mode = OutputMode::discard;
         auto child = spawn(options);
         EXPECT_TRUE(child);
         DoctorRun run;
         if (!child) return run;
         const fs::path pid_file = w.base.path() / "tar.pid";
         for (int i = 0; i < 600 && read_text(pid_file).empty(); ++i)
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
         const pid_t tar = std::atoi(read_text(pid_file).c_str());
         EXPECT_GT(tar, 0) << "the unpack never finished";
         child->kill(SIGINT);  // Ctrl-C: the whole foreground group
         auto status = child->wait();
         run.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
         // The unpack was started by the doctor and must not outlive it.
         for (int i = 0; i < 100 && tar > 0 && process_alive(tar); ++i)
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
         EXPECT_FALSE(tar > 0 && process_alive(tar)) << "tar outlived the interrupted doctor";
         return run;
     },
     "",  // no message: it was interrupted
     false, [](World&) {},
     [](World& w, const DoctorRun&) {
         // ~/.rovu/node is as it was; the staged runtime is the next run's to clear away.
         EXPECT_EQ(read_text(w.rovu() / "node" / "leftover.txt"), "x");
         EXPECT_FALSE(fs::exists(w.rovu() / "node" / "bin"));
         EXPECT_TRUE(fs::exists(w.rovu() / "node.staging" / "bin" / "node"));
     }},
    {"read_only_home", [](World& w) { bind_read_only(w.home), w.mounts.push_back(w.home); },
     [](World& w) { return w.install(w.env()); },
     "could not create {H}: Read-only file system (os error 30)", false,
     [](World& w) { make_writable(w.home); }},
    {"rovu_is_a_regular_file", [](World& w) { write_text(w.rovu(), "not a folder\n"); },
     [](World& w) { return w.install(w.env()); },
     "could not create {H}: Not a directory (os error 20)", false,
     [](World& w) { fs::remove(w.rovu()); }},
    {"record_is_a_link_to_a_file_outside",
     [](World& w) {
         fs::create_directories(w.rovu());
         fs::create_symlink(w.home / ".bashrc", w.rovu() / "node-install.json");
     },
     [](World& w) { return w.install(w.env()); }, "", false, nullptr,
     [](World& w, const DoctorRun&) {
         EXPECT_FALSE(fs::is_symlink(w.rovu() / "node-install.json"));
         EXPECT_EQ(Json::parse(read_text(w.rovu() / "node-install.json")).at("state"), "ok");
     }},
    // Links the user put in ~/.rovu, each to a folder outside with files in it: what is behind
    // a link is never emptied, changed in mode or walked into by a removal. A link Rovu can
    // use safely keeps working; one it cannot is a failure that names it.
    {"tmp_is_a_link_to_a_shared_folder", [](World& w) { link_to_marked(w, "tmp", 01777); },
     [](World& w) { return w.install(w.env()); },
     "could not use {H}/tmp, a link to {B}/marked: other users can write to that folder", false,
     [](World& w) { fs::remove(w.rovu() / "tmp"); }},
    {"tmp_is_a_link_to_a_folder_of_ones_own", [](World& w) { link_to_marked(w, "tmp", 0700); },
     [](World& w) { return w.install(w.env()); }, "", false, nullptr,
     [](World& w, const DoctorRun&) {
         EXPECT_TRUE(fs::is_symlink(w.rovu() / "tmp"));
         EXPECT_FALSE(fs::exists(w.marked() / ARCHIVE));
         EXPECT_EQ(permission_bits(w.marked()), 0700u);
     },
     true},
    {"node_is_a_link_to_a_folder_outside",
     [](World& w) {
         link_to_marked(w, "node", 01777);
         // An executable that does not run: the broken runtime that is removed before the
         // install, here by way of the link.
         write_text(w.marked() / "bin" / "node", "#!/bin/sh\nexit 1\n", fs::perms(0755));
     },
     [](World& w) { return w.install(w.env()); }, "", false, nullptr,
     [](World& w, const DoctorRun&) { EXPECT_FALSE(fs::is_symlink(w.rovu() / "node")); }},
    {"staging_is_a_link_to_a_folder_outside",
     [](World& w) { link_to_marked(w, "node.staging", 01777); },
     [](World& w) { return w.install(w.env()); }, "", false, nullptr},
    {"record_is_a_link_to_a_folder_outside",
     [](World& w) { link_to_marked(w, "node-install.json", 01777); },
     [](World& w) { return w.install(w.env()); }, "", false, nullptr,
     [](World& w, const DoctorRun&) {
         EXPECT_FALSE(fs::is_symlink(w.rovu() / "node-install.json"));
         EXPECT_EQ(Json::parse(read_text(w.rovu() / "node-install.json")).at("state"), "ok");
     }},
    {"lock_is_a_link_to_a_folder_outside",
     [](World& w) { link_to_marked(w, "install.lock", 01777); },
     [](World& w) { return w.install(w.env()); },
     "could not open {H}/install.lock: Too many levels of symbolic links (os error 40)", false,
     [](World& w) { fs::remove(w.rovu() / "install.lock"); }},
    {"rovu_is_a_link_to_a_shared_folder", [](World& w) { link_to_marked(w, "", 01777); },
     [](World& w) { return w.install(w.env()); },
     "could not use {H}, a link to {B}/marked: other users can write to that folder", false,
     [](World& w) { fs::remove(w.rovu()); }},
    {"rovu_is_a_link_to_a_folder_of_ones_own", [](World& w) { link_to_marked(w, "", 0755); },
     [](World& w) { return w.install(w.env()); }, "", false, nullptr,
     [](World& w, const DoctorRun&) {
         EXPECT_TRUE(fs::is_symlink(w.rovu()));
         EXPECT_EQ(sh(sh_quoted(w.marked() / "node/bin/node") + " -v"), VERSION + "\n");
         EXPECT_EQ(permission_bits(w.marked()), 0755u);
     },
     true},
    {"relative_home", nullptr,
     [](World& w) {
         // HOME=relhome, taken against the working directory, which holds it.
         return w.install(w.env(fs::path("relhome")));
     },
     "", false, nullptr,
     [](World& w, const DoctorRun& run) {
         EXPECT_EQ(run.ok, Json((w.rovu() / "node/bin/node").native()));
     }},
    {"stopped_lock_holder", [](World& w) { start_holder(w, "stallbody", downloading(w)); },
     [](World& w) {
         // Ctrl+Z on the other install, after its download has begun.
         if (!w.holder) return DoctorRun{};
         EXPECT_EQ(::kill(w.holder->pid(), SIGSTOP), 0);
         const auto started = std::chrono::steady_clock::now();
         DoctorRun run = w.install(w.env(), {"ok"}, std::nullopt, HOLDER_STALL_SECONDS);
         EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
         return run;
     },
     "gave up waiting for another install of the Node runtime (process {P}, rovu-doctor): it "
     "has made no progress for 3 s \u2014 it may be stopped; end it and try again",
     false,
     [](World& w) {
         w.holder->kill(SIGKILL);
         (void)w.holder->wait();
     },
     [](World& w, const DoctorRun& run) {
         // The wait was told as it went, naming the other process.
         ASSERT_FALSE(run.events.empty());
         EXPECT_EQ(run.events.front(),
                   (Json{{"done", 0},
                         {"note", expand("waiting for another install of the Node runtime to "
                                         "finish (process {P}, rovu-doctor)",
                                         w)},
                         {"stage", "finding"},
                         {"total", 0}}));
         // Nothing of the holder's was touched, and no record was written over its attempt.
         EXPECT_GT(fs::file_size(w.rovu() / "tmp" / ARCHIVE), 0u);
         EXPECT_FALSE(fs::exists(w.rovu() / "node-install.json"));
     }},
    {"gone_lock_holder",
     [](World& w) {
         start_holder(w, "stallbody", downloading(w));
         // The other install is killed mid-download: its lock file still names it.
         w.holder->kill(SIGKILL);
         (void)w.holder->wait();
     },
     [](World& w) { return w.install(w.env(), {"ok"}, std::nullopt, HOLDER_STALL_SECONDS); }, "",
     false, nullptr,
     [](World&, const DoctorRun& run) {
         // Taken over at once: not one word of waiting.
         for (const Json& e : run.events)
             EXPECT_EQ(e.at("note").get<std::string>().find("waiting"), std::string::npos) << e;
     }},
    {"lock_holder_hangs_in_its_unpack",
     [](World& w) {
         const std::string tools = hanging_tar(w).native() + ":" + std::getenv("PATH");
         start_holder(
             w, "ok", [&w] { return !read_text(w.base.path() / "tar.pid").empty(); }, tools);
     },
     [](World& w) {
         // Running, but no further for ten stall limits: its download long finished, its
         // unpack never returns.
         const auto started = std::chrono::steady_clock::now();
         DoctorRun run = w.install(w.env(), {"ok"}, std::nullopt, HOLDER_STALL_SECONDS);
         EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
         return run;
     },
     "gave up waiting for another install of the Node runtime (process {P}, rovu-doctor): it "
     "has run for 30 s without getting any further \u2014 end it and try again",
     false,
     [](World& w) {
         w.holder->kill(SIGKILL);
         (void)w.holder->wait();
     }},
    {"trickle_source_then_a_good_one", nullptr,
     [](World& w) {
         return w.install(w.env(), {"trickle", "ok"});
     },
     "", false, nullptr,
     [](World& w, const DoctorRun&) {
         const Json record = Json::parse(read_text(w.rovu() / "node-install.json"));
         ASSERT_EQ(record.at("refused").size(), 1u) << record;
         const std::string refusal = record.at("refused")[0];
         const std::string says = w.server->label() + " (the source was too slow: ";
         EXPECT_TRUE(refusal.starts_with(says)) << refusal;
         EXPECT_TRUE(refusal.ends_with(" min for the archive, past the 15 min limit)")) << refusal;
         // Judged after a minute, not after curl's fifteen (three times over with retries).
         EXPECT_LT(record.at("ms").get<std::uint64_t>(), 150000u);
     }},
    {"home_with_a_backslash", nullptr, [](World& w) { return w.install(w.env()); }, "", false,
     nullptr},
    {"home_with_a_newline", nullptr, [](World& w) { return w.install(w.env()); }, "", false,
     nullptr},
    {"home_unset_uses_the_passwd_home", nullptr,
     [](World& w) { return w.install(w.env(std::nullopt)); }, "", false, nullptr,
     [](World& w, const DoctorRun& run) {
         EXPECT_EQ(run.ok, Json((*w.passwd_home / ".rovu/node/bin/node").native()));
         // Nothing landed in the working directory, and from another one the runtime is
         // found where it was put: answered at once, without a single event.
         EXPECT_TRUE(fs::is_empty(w.cwd));
         DoctorEnv elsewhere = w.env(std::nullopt);
         elsewhere.cwd = "/";
         const DoctorRun again = w.install(elsewhere);
         EXPECT_EQ(again.ok, run.ok);
         EXPECT_TRUE(again.events.empty());
     }},
    {"no_home_at_all", nullptr,
     [](World& w) {
         // A user without a passwd entry and without HOME, as some containers run. The plan
         // must be readable to that user.
         EXPECT_FALSE(::getpwuid(54321)) << "uid 54321 has a passwd entry on this machine";
         fs::permissions(w.base.path(), fs::perms(0755));
         DoctorEnv e = w.env(std::nullopt);
         e.cwd = "/";
         e.wrapper.insert(e.wrapper.end(),
                          {"setpriv", "--reuid=54321", "--regid=54321", "--clear-groups"});
         return w.install(e);
     },
     "there is no home folder to install the Node runtime into: HOME is not set and this user "
     "has no home folder in the system's user database",
     false, nullptr},
    {"stalled_source_then_a_good_one", nullptr,
     [](World& w) {
         return w.install(w.env(), {"stallbody", "ok"}, std::nullopt, 2);
     },
     "", false, nullptr,
     [](World& w, const DoctorRun&) {
         const Json record = Json::parse(read_text(w.rovu() / "node-install.json"));
         EXPECT_EQ(record.at("refused"),
                   Json::array({w.server->label() + " (the source stopped responding)"}));
         // Two seconds of silence, not curl's fifteen minutes.
         EXPECT_LT(record.at("ms").get<std::uint64_t>(), 20000u);
     }},
    {"login_profile_leaves_a_background_job",
     [](World& w) {
         login_profile(w, "sleep 300 &\necho $! > " + sh_quoted(w.base.path() / "job.pid"));
     },
     [](World& w) {
         const auto started = std::chrono::steady_clock::now();
         DoctorRun run = node_status_with_bash(w);
         // The probe takes the PATH when it arrives instead of waiting out its 10 s bound.
         EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
         return run;
     },
     "", false, nullptr,
     [](World& w, const DoctorRun& run) {
         expect_found_through_login(w, run);
         const pid_t job = std::atoi(read_text(w.base.path() / "job.pid").c_str());
         EXPECT_GT(job, 0);
         for (int i = 0; i < 100 && job > 0 && process_alive(job); ++i)
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
         EXPECT_FALSE(job > 0 && process_alive(job)) << "the profile's job outlived the probe";
     }},
    {"login_profile_prints_300_MB",
     [](World& w) { login_profile(w, "yes 'chatter from the profile' | head -c 300000000"); },
     [](World& w) { return node_status_with_bash(w); }, "", false, nullptr,
     [](World& w, const DoctorRun& run) { expect_found_through_login(w, run); }},
};

// The archives and the source server are made once for all rows.
class MessyHome : public ::testing::TestWithParam<Row> {
  protected:
    static void SetUpTestSuite() {
        shared_ = new Shared;
        shared_->good_sum = make_archive(shared_->served(""), VERSION, 600000);
        shared_->bulky_sum = make_bulky_archive(shared_->served("bulky"));
        shared_->server.emplace(shared_->dir.path() / "srv");
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }

    // A runtime whose unpacked size (3000 files of 8 KiB) is far beyond what its archive
    // takes, to fill a disk during the unpack rather than the download.
    static std::string make_bulky_archive(const fs::path& file) {
        TempDir work("rovu-bulky");
        const fs::path top = work.path() / ARCHIVE_TOP;
        write_text(top / "bin" / "node", "#!/bin/sh\necho " + VERSION + "\n", fs::perms(0755));
        fs::create_directories(top / "lib");
        sh("cd " + sh_quoted(top / "lib") + " && seq -f 'part%04g' 3000 | xargs truncate -s 8K");
        fs::create_directories(file.parent_path());
        sh("tar -C " + sh_quoted(work.path()) + " -cJf " + sh_quoted(file) + " " +
           sh_quoted(top.filename()));
        return sha256_of(file);
    }

    struct Shared {
        TempDir dir{"rovu-messy-srv"};
        std::string good_sum, bulky_sum;
        std::optional<SourceServer> server;
        fs::path served(const std::string& variant) const {
            return dir.path() / "srv" / variant / VERSION / ARCHIVE;
        }
    };
    static Shared* shared_;
};
MessyHome::Shared* MessyHome::shared_ = nullptr;

fs::path home_for(const World& w, const std::string& row) {
    if (row == "home_with_a_backslash") return w.base.path() / "ann\\the\\home";
    if (row == "home_with_a_newline") return w.base.path() / "ann\nhome";
    if (row == "relative_home") return w.cwd / "relhome";
    return w.base.path() / "home";
}

TEST_P(MessyHome, NamesTheCauseLeavesNothingPartialAndRecovers) {
    if (!namespace_refusal.empty())
        GTEST_SKIP() << "no mount namespace here: " << namespace_refusal;
    const Row& row = GetParam();
    World w;
    w.server = &*shared_->server;
    w.good_sum = shared_->good_sum;
    w.bulky_sum = shared_->bulky_sum;
    w.home = home_for(w, row.name);
    fs::create_directories(w.home);
    fs::create_directories(w.cwd);
    if (std::string(row.name) == "home_unset_uses_the_passwd_home") {
        // The user's passwd home is the machine's own: a private, empty one stands in for it.
        const passwd* entry = ::getpwuid(::getuid());
        ASSERT_TRUE(entry && entry->pw_dir && *entry->pw_dir);
        w.passwd_home = entry->pw_dir;
        must_mount(w.home.c_str(), *w.passwd_home, nullptr, MS_BIND);
        w.mounts.push_back(*w.passwd_home);
    }
    if (row.prepare) row.prepare(w);
    // What belongs to the user, written after the home's file system is in place.
    if (!fs::exists(w.home / ".bashrc") && ::access(w.home.c_str(), W_OK) == 0)
        write_text(w.home / ".bashrc", "alias ll='ls -l'\n");
    write_text(w.outside, "beside the home\n");

    Snapshot before;
    snap(w.home, w.rovu(), before);
    snap(w.base.path(), w.home, before);
    const auto unchanged_outside = [&] {
        Snapshot now;
        snap(w.home, w.rovu(), now);
        snap(w.base.path(), w.home, now);
        // The doctor's own bookkeeping in the test's folder is not the user's.
        if (row.rovu_writes_in_marked) {
            // What Rovu added there is its own; what was there, and the folder's mode, stay.
            const std::string marked = w.marked().native();
            for (auto it = now.begin(); it != now.end();) {
                const bool added =
                    it->first.starts_with(marked + "/") && !before.contains(it->first);
                it = added ? now.erase(it) : std::next(it);
            }
            const auto mode_of = [](const std::string& value) {
                return value.substr(0, value.find(' '));
            };
            if (now.contains(marked) && mode_of(now[marked]) == mode_of(before[marked]))
                now[marked] = before[marked];
        }
        for (const char* ours :
             {"time.txt", "plan.json", "holder-plan.json", "tar.pid", "job.pid"}) {
            now.erase((w.base.path() / ours).native());
            before.erase((w.base.path() / ours).native());
        }
        for (auto it = now.begin(); it != now.end();) {
            const bool under_rovu = it->first.starts_with(w.rovu().native() + "/") ||
                                    it->first.starts_with((w.base.path() / "slow-tar").native()) ||
                                    it->first.starts_with((w.base.path() / "no-tools").native());
            it = under_rovu ? now.erase(it) : std::next(it);
        }
        for (auto it = before.begin(); it != before.end();) {
            const bool ours = it->first.starts_with((w.base.path() / "slow-tar").native()) ||
                              it->first.starts_with((w.base.path() / "no-tools").native());
            it = ours ? before.erase(it) : std::next(it);
        }
        // The home's own times change as ~/.rovu comes into being.
        now.erase(w.home.native());
        before.erase(w.home.native());
        // ~/.rovu itself may come into being, unless something else stood there.
        if (!before.contains(w.rovu().native()))
            now.erase(w.rovu().native());
        else if (now.contains(w.rovu().native()) && fs::is_directory(w.rovu()))
            now[w.rovu().native()] = before[w.rovu().native()];
        EXPECT_EQ(now, before) << "a file outside ~/.rovu changed";
    };
    const fs::path rovu = w.passwd_home ? *w.passwd_home / ".rovu" : w.rovu();
    const auto nothing_partial = [&](bool interrupted) {
        const fs::path node = rovu / "node" / "bin" / "node";
        if (fs::exists(node)) {
            EXPECT_EQ(sh(sh_quoted(node) + " -v"), VERSION + "\n");
        }
        if (!interrupted) {
            EXPECT_FALSE(fs::exists(rovu / "node.staging"));
            EXPECT_FALSE(fs::exists(rovu / "node.old"));
        }
        const long peak = peak_kib(w.time_file());
        EXPECT_GT(peak, 0) << "no peak memory measured";
        EXPECT_LT(peak, PEAK_BOUND_KIB) << "peak memory of the doctor and its children";
    };

    const DoctorRun first = row.run(w);
    const std::string message = expand(row.message, w);
    const bool interrupted = std::string(row.name).starts_with("sigint");
    if (interrupted) {
        EXPECT_NE(first.status, 0);
    } else if (message.empty()) {
        EXPECT_EQ(first.status, 0) << first.err << first.error.value_or("");
        if (first.ok && first.ok->is_string()) {
            EXPECT_EQ(sh(sh_quoted(first.ok->get<std::string>()) + " -v"), VERSION + "\n");
        }
    } else {
        EXPECT_EQ(first.status, 1) << first.err;
        ASSERT_TRUE(first.error) << first.err;
        if (row.message_is_prefix) {
            EXPECT_TRUE(first.error->starts_with(message)) << *first.error;
        } else {
            EXPECT_EQ(*first.error, message);
        }
    }
    // A hung holder's unpack is still going on in its staging folder.
    nothing_partial(interrupted || std::string(row.name) == "lock_holder_hangs_in_its_unpack");
    unchanged_outside();
    if (row.also) row.also(w, first);

    if (!row.mend) return;
    row.mend(w);
    const DoctorRun again = w.install(w.env());
    ASSERT_EQ(again.status, 0) << again.err << again.error.value_or("");
    EXPECT_EQ(again.ok, Json((rovu / "node/bin/node").native()));
    EXPECT_EQ(sh(sh_quoted(rovu / "node/bin/node") + " -v"), VERSION + "\n");
    // The killed attempt's leftovers are gone, and only the runtime stands in ~/.rovu/node.
    EXPECT_TRUE(fs::is_empty(rovu / "tmp"));
    EXPECT_FALSE(fs::exists(rovu / "node" / "leftover.txt"));
    nothing_partial(false);
    if (std::string(row.name) != "rovu_is_a_regular_file") unchanged_outside();
}

INSTANTIATE_TEST_SUITE_P(Installer, MessyHome, ::testing::ValuesIn(ROWS),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace rovu
