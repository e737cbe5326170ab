// The desktop rules the window follows without needing a window: the zoom steps and the file
// that keeps the level, and the languages read from the locale.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/page_zoom.hpp"
#include "shell/preferred_languages.hpp"

namespace rovu {
namespace {

namespace fs = std::filesystem;

TEST(PageZoom, WalksTheBrowserStepsAndStopsAtTheEnds) {
    struct Case {
        double from, in, out;
    };
    const Case cases[] = {
        {1.0, 1.1, 0.9}, {1.1, 1.25, 1.0}, {0.9, 1.0, 0.8},   {0.25, 0.33, 0.25},
        {5.0, 5.0, 4.0}, {1.2, 1.25, 1.1}, {0.1, 0.25, 0.25}, {9.0, 5.0, 5.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(zoom_in(c.from), c.in) << c.from;
        EXPECT_DOUBLE_EQ(zoom_out(c.from), c.out) << c.from;
    }
}

class ZoomFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/rovu-zoom-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        file = dir / ".rovu" / "zoom";
    }
    void TearDown() override { fs::remove_all(dir); }
    void put(const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir, file;
};

TEST_F(ZoomFile, AnythingButAKeptStepMeansTheDefault) {
    struct Case {
        const char* text;
        double level;
    };
    const Case cases[] = {
        {"1.25\n", 1.25},
        {"0.50", 0.5},
        {"3", 3.0},
        {"", 1.0},
        {"1.3\n", 1.0},
        {"abc", 1.0},
        {"1.25x", 1.0},
        {"nan", 1.0},
        {"-1.0", 1.0},
        {"1e308", 1.0},
        {"\x01\x02\xff", 1.0},
        {"1.25                                                                     ", 1.0},
    };
    for (const Case& c : cases) {
        put(c.text);
        EXPECT_DOUBLE_EQ(read_zoom(file), c.level) << "[" << c.text << "]";
    }
    fs::remove(file);
    EXPECT_DOUBLE_EQ(read_zoom(file), DEFAULT_ZOOM) << "missing";
    fs::create_directory(file);
    EXPECT_DOUBLE_EQ(read_zoom(file), DEFAULT_ZOOM) << "a folder";
}

TEST_F(ZoomFile, WrittenLevelIsReadBackAndTheFolderIsMadePrivate) {
    ASSERT_TRUE(write_zoom(file, 1.75));
    EXPECT_DOUBLE_EQ(read_zoom(file), 1.75);
    ASSERT_TRUE(write_zoom(file, 0.67));
    EXPECT_DOUBLE_EQ(read_zoom(file), 0.67);
    struct stat info {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Nothing of the temporary file is left beside it.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) ++entries, (void)entry;
    EXPECT_EQ(entries, 1);
}

TEST_F(ZoomFile, ALinkIsReplacedNeverWrittenThroughNorRead) {
    const fs::path elsewhere = dir / "someone-elses-file";
    std::ofstream(elsewhere) << "1.50\n";
    fs::create_directories(file.parent_path());
    fs::create_symlink(elsewhere, file);
    EXPECT_DOUBLE_EQ(read_zoom(file), DEFAULT_ZOOM);
    ASSERT_TRUE(write_zoom(file, 2.0));
    EXPECT_EQ(contents(elsewhere), "1.50\n");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_DOUBLE_EQ(read_zoom(file), 2.0);
}

TEST_F(ZoomFile, TheFolderGoesByThePrivateFolderRule) {
    // A ~/.rovu of this user's that others may write to loses that; one reached through a
    // link to a folder anybody may write to is refused, and nothing is written there.
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::chmod(file.parent_path().c_str(), 0777), 0);
    ASSERT_TRUE(write_zoom(file, 1.25));
    struct stat info {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0022, 0u);

    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    fs::remove_all(file.parent_path());
    fs::create_directory_symlink(shared, file.parent_path());
    auto written = write_zoom(file, 1.5);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find(file.parent_path().string()), std::string::npos)
        << written.error();
    EXPECT_TRUE(fs::is_empty(shared));
}

// The keeper's writes, as a fake writer sees them: which levels, on which thread. The first
// write can be held until the test lets it go.
struct HeldWrites {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> levels;
    std::vector<std::thread::id> threads;
    bool hold_first = false;
    bool first_started = false;
    const std::thread::id test_thread = std::this_thread::get_id();

    ZoomKeeper::Writer writer() {
        return [this](const fs::path&, double level) -> Result<bool> {
            std::unique_lock lock(mutex);
            levels.push_back(level);
            threads.push_back(std::this_thread::get_id());
            // Held only off the test's thread: a keeper that wrote on the caller's thread
            // would otherwise hold the test itself.
            if (levels.size() == 1 && hold_first && std::this_thread::get_id() != test_thread) {
                first_started = true;
                changed.notify_all();
                changed.wait(lock, [this] { return !hold_first; });
            }
            return true;
        };
    }
};

TEST_F(ZoomFile, TheKeeperWritesOffTheCallersThreadAndOnlyTheLastOfABurst) {
    HeldWrites writes;
    writes.hold_first = true;
    ZoomKeeper keeper(file, writes.writer());
    keeper.keep(1.1);
    {
        std::unique_lock lock(writes.mutex);
        ASSERT_TRUE(writes.changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return writes.first_started;
        })) << "the first write never began on a thread of the keeper's";
    }
    // While the first write is held, a burst of steps: a wheel spun.
    for (const double level : {1.25, 1.5, 1.75, 2.0}) keeper.keep(level);
    {
        std::lock_guard lock(writes.mutex);
        writes.hold_first = false;
    }
    writes.changed.notify_all();
    ASSERT_TRUE(keeper.flush(std::chrono::seconds(30)));
    std::lock_guard lock(writes.mutex);
    EXPECT_EQ(writes.levels, (std::vector<double>{1.1, 2.0}));
    for (const std::thread::id thread : writes.threads)
        EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(ZoomFile, TheKeeperWritesTheFileAndWhatIsLeftWhenItEnds) {
    {
        ZoomKeeper keeper(file);
        keeper.keep(1.5);
        ASSERT_TRUE(keeper.flush(std::chrono::seconds(30)));
        EXPECT_DOUBLE_EQ(read_zoom(file), 1.5);
        keeper.keep(0.8);
    }
    EXPECT_DOUBLE_EQ(read_zoom(file), 0.8);
}

TEST_F(ZoomFile, AFolderThatCannotBeMadeIsAFailureNamingIt) {
    std::ofstream(dir / ".rovu") << "a file where the folder goes";
    auto written = write_zoom(file, 1.1);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find((dir / ".rovu").string()), std::string::npos) << written.error();
}

TEST(PreferredLanguages, ComeFromTheLocaleAsLanguageTags) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        {{{"LANGUAGE", "de:fr"}, {"LANG", "en_US.UTF-8"}}, {"de", "fr"}},
        {{{"LANGUAGE", "pt_BR:pt:C"}}, {"pt-BR", "pt"}},
        {{{"LANG", "de_DE.UTF-8@euro"}}, {"de-DE"}},
        {{{"LC_ALL", "fr_CA.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "it_IT"}}, {"fr-CA"}},
        {{{"LC_MESSAGES", "sv_SE"}, {"LANG", "it_IT"}}, {"sv-SE"}},
        {{{"LANGUAGE", ""}, {"LANG", "nl_NL.UTF-8"}}, {"nl-NL"}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, {}},
        {{{"LANG", "C"}}, {}},
        {{}, {}},
        {{{"LANGUAGE", "de::de_AT:de"}}, {"de", "de-AT"}},
        {{{"LANG", "es_419.UTF-8"}}, {"es-419"}},
        {{{"LANG", "ca_ES@valencia"}}, {"ca-ES"}},
        {{{"LANG", "tr_TR.ISO-8859-9"}}, {"tr-TR"}},
        {{{"LANG", "x"}}, {}},
        {{{"LANGUAGE", "../etc:en"}}, {"en"}},
    };
    for (const Case& c : cases) {
        const auto env = [&c](const char* name) -> const char* {
            auto found = c.env.find(name);
            return found == c.env.end() ? nullptr : found->second.c_str();
        };
        std::string described;
        for (const auto& [name, value] : c.env) described += name + "=" + value + " ";
        EXPECT_EQ(preferred_languages(env), c.tags) << described;
    }
}

}  // namespace
}  // namespace rovu
