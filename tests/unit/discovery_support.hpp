#pragma once
// What the discovery tests share: a throw-away home, fake "node" executables and scoped
// changes to the environment that discovery reads (HOME, SHELL, PATH).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace rovu::testing {

namespace fs = std::filesystem;

inline constexpr std::string_view ARROW = " \u2192 ";
inline constexpr std::string_view REPLACEMENT = "\uFFFD";

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "rovu-discovery-XXXXXX").native();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rest) const { return path_ / rest; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.native());
}

inline std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Environment variable whose file a fake node appends its own path to when it runs, so a
// test can tell which candidates were started, and in which order.
inline constexpr const char* RUN_LOG_VARIABLE = "ROVU_TEST_NODE_RUN_LOG";

// An executable /bin/sh script at `file` that logs its start, then runs `body` (for example
// "echo v16.20.2" or "echo v22.3.0; exit 1"). Only shell built-ins are used, so it behaves
// the same whatever PATH the test gives the launcher.
inline fs::path write_fake_node(const fs::path& file, const std::string& body) {
    write_file(file, std::string("#!/bin/sh\n") + "[ -n \"$" + RUN_LOG_VARIABLE +
                         "\" ] && echo \"$0\" >> \"$" + RUN_LOG_VARIABLE + "\"\n" + body + "\n");
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return file;
}

// Sets or unsets environment variables for one scope and puts the old values back.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    ScopedEnv& set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
        return *this;
    }
    ScopedEnv& unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
        return *this;
    }

private:
    void save(const std::string& name) {
        const char* old = ::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Variables that would point the user's shells at start-up files outside the test home.
inline void isolate_shell_start_up(ScopedEnv& env) {
    for (const char* name : {"ZDOTDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "ENV", "BASH_ENV"})
        env.unset(name);
}

// A PATH for the launcher itself that holds no node, so that the bare "node" candidate is
// not found: one empty directory.
inline std::string path_without_node(const TempDir& scratch) {
    const fs::path dir = scratch / "launcher-path";
    fs::create_directories(dir);
    return dir.native();
}

}  // namespace rovu::testing
