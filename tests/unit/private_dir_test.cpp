// The folders Rovu keeps its files in: made private when they are its own, used but never
// changed when they belong to someone else, and never a way to touch what lies behind a link.
#include "base/private_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "base/remove_tree.hpp"
#include "fixtures/installer/installer_fixture.hpp"

namespace rovu {
namespace {

using namespace installer_test;

// The mode, including the special bits, or a value no folder has.
unsigned full_mode(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 010000;
    return info.st_mode & 07777;
}

// Everything under `dir` (not following links): kind and mode, size and content of files.
std::map<std::string, std::string> listing(const fs::path& dir) {
    std::map<std::string, std::string> seen;
    seen["."] = std::to_string(full_mode(dir));
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string value = std::to_string(full_mode(entry.path()));
        if (entry.is_symlink())
            value += " -> " + fs::read_symlink(entry.path()).native();
        else if (entry.is_regular_file())
            value += " " + read_text(entry.path());
        seen[fs::relative(entry.path(), dir).native()] = value;
    }
    return seen;
}

// A folder outside, with something in it, that no case may change.
fs::path marked_folder(const fs::path& where, unsigned mode, uid_t owner = ::geteuid()) {
    write_text(where / "precious.txt", "keep me\n");
    write_text(where / "inner" / "deep.txt", "me too\n", fs::perms(0600));
    fs::permissions(where, fs::perms(mode));
    ::chmod(where.c_str(), mode);  // fs::permissions leaves the sticky bit alone
    if (owner != ::geteuid()) {
        EXPECT_EQ(::chown(where.c_str(), owner, owner), 0);
    }
    return where;
}

TEST(PrivateDir, OwnFoldersAreMadePrivateAndLinkedOnesAreLeftAsTheUserMadeThem) {
    enum class At { nothing, folder, link_to_marked, link_to_nowhere, file, link_to_file };
    struct Case {
        const char* name;
        At at;
        unsigned mode = 0;  // of the folder (or of the marked folder a link leads to)
        uid_t owner = ::geteuid();
        // The mode afterwards, or nothing when it must fail with `error` ({D}: the path,
        // {T}: where the link leads).
        std::optional<unsigned> after;
        std::string error = "";
    };
    const Case cases[] = {
        {"new", At::nothing, 0, ::geteuid(), 0700},
        {"open", At::folder, 0777, ::geteuid(), 0755},
        {"group_writable", At::folder, 0775, ::geteuid(), 0755},
        {"read_only_stays", At::folder, 0500, ::geteuid(), 0500},
        {"odd", At::folder, 0713, ::geteuid(), 0711},
        {"own_sticky_open_is_closed", At::folder, 01777, ::geteuid(), 01755},
        {"another_users_folder", At::folder, 0755, 54321, std::nullopt,
         "could not use {D}: it belongs to another user"},
        {"link_to_own_private", At::link_to_marked, 0700, ::geteuid(), 0700},
        {"link_to_own_group_writable", At::link_to_marked, 0775, ::geteuid(), 0755},
        {"link_to_shared_sticky", At::link_to_marked, 01777, ::geteuid(), std::nullopt,
         "could not use {D}, a link to {T}: other users can write to that folder"},
        {"link_to_world_writable", At::link_to_marked, 0777, ::geteuid(), std::nullopt,
         "could not use {D}, a link to {T}: other users can write to that folder"},
        {"link_to_another_users", At::link_to_marked, 0755, 54321, std::nullopt,
         "could not use {D}, a link to {T}: that folder belongs to another user"},
        {"link_to_nowhere", At::link_to_nowhere, 0, ::geteuid(), std::nullopt,
         "could not use {D}, a link to {T}: No such file or directory (os error 2)"},
        {"link_to_a_file", At::link_to_file, 0, ::geteuid(), std::nullopt,
         "could not use {D}, a link to {T}: Not a directory (os error 20)"},
        {"file_in_the_way", At::file, 0, ::geteuid(), std::nullopt,
         "could not create {D}: Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = dir.path() / "home" / ".rovu";
        const fs::path marked = dir.path() / "elsewhere";
        fs::create_directories(target.parent_path());
        switch (c.at) {
            case At::nothing:
                break;
            case At::folder:
                marked_folder(target, c.mode, c.owner);
                break;
            case At::link_to_marked:
                marked_folder(marked, c.mode, c.owner);
                fs::create_symlink(marked, target);
                break;
            case At::link_to_nowhere:
                fs::create_symlink(marked, target);
                break;
            case At::file:
                write_text(target, "x");
                break;
            case At::link_to_file:
                write_text(marked, "x");
                fs::create_symlink(marked, target);
                break;
        }
        const auto before = fs::exists(marked) && fs::is_directory(marked)
                                ? listing(marked)
                                : std::map<std::string, std::string>{};

        auto opened = open_private_dir(target);
        if (c.after) {
            ASSERT_TRUE(opened) << opened.error();
            EXPECT_EQ(full_mode(fs::is_symlink(target) ? marked : target), *c.after);
            // The descriptor is the folder itself, whichever way it was reached.
            struct stat by_fd {
            }, by_path{};
            ASSERT_EQ(::fstat(opened->get(), &by_fd), 0);
            ASSERT_EQ(::stat(target.c_str(), &by_path), 0);
            EXPECT_EQ(by_fd.st_ino, by_path.st_ino);
        } else {
            ASSERT_FALSE(opened);
            std::string message = c.error;
            message.replace(message.find("{D}"), 3, target.native());
            if (const auto at = message.find("{T}"); at != std::string::npos)
                message.replace(at, 3, marked.native());
            EXPECT_EQ(opened.error(), message);
        }
        if (c.at == At::link_to_marked && !c.after) {
            EXPECT_EQ(listing(marked), before);
        }
        if (c.at == At::link_to_marked && c.after) {
            // Only the mode may have changed, and only as the case says.
            auto now = listing(marked);
            now.erase(".");
            auto was = before;
            was.erase(".");
            EXPECT_EQ(now, was);
        }
        if (c.at == At::link_to_file) {
            EXPECT_EQ(read_text(marked), "x");
        }
    }
}

TEST(PrivateDir, ParentsAreMadeWithTheSystemsDefaultAndInsideFoldersByTheSameRule) {
    TempDir dir;
    const fs::path root = dir.path() / "new" / "nested";
    auto opened = open_private_dir(root);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(permission_bits(root), 0700u);
    EXPECT_NE(permission_bits(dir.path() / "new"), 0700u);

    // Inside, a link to a shared folder is refused by the same rule, named by its full path.
    const fs::path shared = marked_folder(dir.path() / "shared", 01777);
    fs::create_symlink(shared, root / "tmp");
    auto inside = open_private_dir_at(opened->get(), "tmp", root / "tmp");
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error(), "could not use " + (root / "tmp").native() + ", a link to " +
                                  shared.native() + ": other users can write to that folder");
    EXPECT_EQ(full_mode(shared), 01777u);

    // Failures name the folder they were about, even when a parent is in the way.
    write_text(dir.path() / "file", "x");
    for (const fs::path& target : {dir.path() / "file" / "sub", dir.path() / "file"}) {
        auto blocked = open_private_dir(target);
        ASSERT_FALSE(blocked);
        EXPECT_EQ(blocked.error(),
                  "could not create " + target.native() + ": Not a directory (os error 20)");
        EXPECT_EQ(read_text(dir.path() / "file"), "x");
    }
}

TEST(RemoveTree, RemovesWhatIsThereButNeverWhatALinkLeadsTo) {
    struct Case {
        const char* name;
        bool link_at_the_name;  // the name itself is a link to the marked folder
    };
    const Case cases[] = {{"folder_holding_links", false}, {"link_at_the_name", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path marked = marked_folder(dir.path() / "marked", 01777);
        const auto before = listing(marked);
        const fs::path root = dir.path() / "root";
        fs::create_directories(root);
        if (c.link_at_the_name) {
            fs::create_symlink(marked, root / "staging");
        } else {
            write_text(root / "staging" / "bin" / "node", "x");
            fs::create_symlink(marked, root / "staging" / "bin" / "to-folder");
            fs::create_symlink(marked / "precious.txt", root / "staging" / "to-file");
        }
        write_text(root / "beside", "stays");
        const UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_TRUE(remove_tree_at(fd.get(), "staging"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / "staging")));
        EXPECT_EQ(read_text(root / "beside"), "stays");
        EXPECT_EQ(listing(marked), before);
        // A name that is not there counts as removed.
        EXPECT_TRUE(remove_tree_at(fd.get(), "staging"));
    }
}

}  // namespace
}  // namespace rovu
