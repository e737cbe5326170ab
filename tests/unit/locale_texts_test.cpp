// Texts bound for a page stay UTF-8 and mean the same whatever the user's locale: the
// system's error texts in an 8-bit locale, and case mapping in Turkish, where the C library
// maps 'i' and 'I' outside ASCII. The locales are made with the real localedef into a folder
// of this test's own (LOCPATH), as a user's machine would have them installed.
#include <gtest/gtest.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "launcher/cli_address.hpp"
#include "launcher/start_connect.hpp"
#include "shell/bridge.hpp"
#include "shell/page_zoom.hpp"

namespace rovu {
namespace {

namespace fs = std::filesystem;

class EightBitLocale : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("rovu-locales-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        for (const char* spec :
             {"fr_FR ISO-8859-1 fr_FR.ISO-8859-1", "tr_TR ISO-8859-9 tr_TR.ISO-8859-9"}) {
            char input[16], charmap[16], name[32];
            std::sscanf(spec, "%15s %15s %31s", input, charmap, name);
            const std::string command = std::string("localedef -i ") + input + " -f " + charmap +
                                        " '" + (folder_ / name).string() + "' >/dev/null 2>&1";
            // localedef warns (and exits 1) about harmless things; the locale is there or not.
            if (std::system(command.c_str()) != 0) continue;
        }
        ::setenv("LOCPATH", folder_.c_str(), 1);
    }
    static void TearDownTestSuite() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // Switches the whole process to `name`, as GTK does with the user's locale at start.
    static bool use(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

    static fs::path folder_;
};
fs::path EightBitLocale::folder_;

TEST_F(EightBitLocale, OsErrorTextsAreUtf8InTheUsersLanguage) {
    if (!use("fr_FR.ISO-8859-1")) GTEST_SKIP() << "localedef could not make fr_FR.ISO-8859-1";
    ASSERT_STREQ(nl_langinfo(CODESET), "ISO-8859-1");
    struct Case {
        int code;
        const char* french;  // libc's own translation, as UTF-8
    };
    const Case cases[] = {
        {ENOSPC, "Aucun espace disponible sur le périphérique (os error 28)"},
        {EACCES, "Permission non accordée (os error 13)"},
        {ENOENT, "Aucun fichier ou dossier de ce type (os error 2)"},
    };
    const bool translated = std::strcmp(std::strerror(ENOENT), "No such file or directory") != 0;
    for (const Case& c : cases) {
        const std::string text = os_error_text(c.code);
        EXPECT_TRUE(is_valid_utf8(text)) << text;
        if (translated) {
            EXPECT_EQ(text, c.french);
        }
        // However it is worded, it can reach a page as a failure.
        EXPECT_EQ(page_text(text), text);
    }
}

TEST_F(EightBitLocale, SystemTextsAreTakenAsTheLocaleWritesThem) {
    struct Case {
        const char* locale;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // Latin-1 bytes are letters there, not broken UTF-8.
        {"fr_FR.ISO-8859-1", "p\xE9riph\xE9rique", "périphérique"},
        {"tr_TR.ISO-8859-9", "\xDD\xFD\xDE\xFE", "İıŞş"},
        // Text that is UTF-8 already is taken as it is.
        {"fr_FR.ISO-8859-1", "périphérique", "périphérique"},
        // In a UTF-8 (or ASCII) locale, what is not UTF-8 is replaced.
        {"C", "p\xE9riph\xE9rique", "p\uFFFDriph\uFFFDrique"},
        {"C.UTF-8", "a\xC3", "a\uFFFD"},
    };
    for (const Case& c : cases) {
        if (!use(c.locale)) {
            ADD_FAILURE() << "no locale " << c.locale;
            continue;
        }
        EXPECT_EQ(system_text_as_utf8(c.in), c.out) << c.locale << ": " << c.in;
    }
}

// In tr_TR the C library's toupper('i') is 0xDD, a byte that is not UTF-8, and tolower('I')
// is 0xFD: a message starting with "it …" and a host in capitals would come out broken.
TEST_F(EightBitLocale, CaseMappingIsAsciiInTurkish) {
    if (!use("tr_TR.ISO-8859-9")) GTEST_SKIP() << "localedef could not make tr_TR.ISO-8859-9";
    // Through a volatile: GCC folds toupper of a constant as if the locale were C.
    volatile int lower_i = 'i';
    const int upper_i = std::toupper(lower_i);
    ASSERT_EQ(upper_i, 0xDD) << "the locale does not map case the Turkish way";
    EXPECT_EQ(canonical_cli_address("HTTP://LOCALHOST:41234/IN"), "http://localhost:41234/IN");
    EXPECT_TRUE(check_cli_address("HTTP://LOCALHOST:41234/"));

    // A CLI that ends before its handshake: the message says how, as a sentence.
    const fs::path resources =
        fs::temp_directory_path() / ("rovu-tr-" + std::to_string(::getpid()));
    const fs::path entry = resources / "resources/cli/node_modules/@fixture/cli/dist/index.js";
    fs::create_directories(entry.parent_path());
    {
        std::FILE* marker = std::fopen((resources / "resources/cli/bundled.json").c_str(), "w");
        ASSERT_NE(marker, nullptr);
        std::fputs("{\"package\":\"@fixture/cli\"}", marker);
        std::fclose(marker);
        std::FILE* script = std::fopen(entry.c_str(), "w");
        ASSERT_NE(script, nullptr);
        std::fputs("process.exit(4)\n", script);
        std::fclose(script);
    }
    Running running;
    const ConnectInputs inputs{
        .find_node = [] { return NodeSearch(fs::path("node")); },
        .resource_dir = [&] { return Result<fs::path>(resources); },
        .started_at = 1,
        .handshake_wait = std::chrono::seconds(20),
    };
    const auto started = start_connect_with(running, inputs);
    std::error_code ignored;
    fs::remove_all(resources, ignored);
    ASSERT_FALSE(started);
    EXPECT_TRUE(is_valid_utf8(started.error())) << started.error();
    EXPECT_NE(started.error().find("It exited with status 4."), std::string::npos)
        << started.error();
}

// The kept zoom level is written the same in every locale: in French, printf's decimal comma
// made "1,75", which reads back as no level at all.
TEST_F(EightBitLocale, TheKeptZoomLevelReadsBackInAFrenchLocale) {
    if (!use("fr_FR.ISO-8859-1")) GTEST_SKIP() << "localedef could not make fr_FR.ISO-8859-1";
    const fs::path home = folder_ / "zoom-home";
    const fs::path file = home / ".rovu" / "zoom";
    fs::create_directories(home);
    ASSERT_TRUE(write_zoom(file, 1.75));
    EXPECT_DOUBLE_EQ(read_zoom(file), 1.75);
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

}  // namespace
}  // namespace rovu
