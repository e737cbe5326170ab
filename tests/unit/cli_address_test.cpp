// The address the CLI asks the window to open: only a web page on this computer may take the
// window over, and the message names the address without its token.
#include "launcher/cli_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rovu {
namespace {

// Each row is judged only by whether check_cli_address yields a value; the wording of a refusal is
// pinned by the next test.
TEST(CliAddress, OnlyHttpOnALoopbackHostPasses) {
    struct Case {
        std::string url;
        bool passes;
    };
    const Case cases[] = {
        {"http://127.0.0.1:41234/?token=abc", true},
        {"http://127.0.0.1/", true},
        {"http://127.8.9.10:80/page", true},
        {"http://[::1]:41234/", true},
        {"http://[::1]", true},
        {"https://localhost:8443/?token=abc", true},
        {"HTTP://LocalHost:1/", true},
        {"http://127.0.0.1:65535", true},
        {"javascript:window.rovuShell.invoke('install_node')", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"http://example.com/", false},
        {"https://rovu.dev/?token=abc", false},
        {"ftp://127.0.0.1/", false},
        {"ws://127.0.0.1:5/", false},
        {"rovu://app/index.html", false},
        {"127.0.0.1:5", false},
        {"//127.0.0.1:5/", false},
        {"", false},
        // Hosts that only look local.
        {"http://127.0.0.1.example.com/", false},
        {"http://localhost.example.com/", false},
        {"http://localhost./", false},
        {"http://128.0.0.1/", false},
        {"http://10.0.0.1/", false},
        {"http://0.0.0.0/", false},
        {"http://[::2]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://127.1/", false},
        {"http://0x7f.0.0.1/", false},
        {"http://0177.0.0.1/", false},
        {"http://127.0.0.256/", false},
        {"http://127.0.0.1.1/", false},
        // User info and characters that readers split differently.
        {"http://127.0.0.1@example.com/", false},
        {"http://example.com@127.0.0.1/", false},
        {"http://127.0.0.1\\@example.com/", false},
        {"http://127.0.0.1 /", false},
        {"http://127.0.0.1\t.example.com/", false},
        {"http://127.0.0.1:5\n/", false},
        // Ports.
        {"http://127.0.0.1:65536/", false},
        {"http://127.0.0.1:/", false},
        {"http://127.0.0.1:5x/", false},
        {"http://127.0.0.1:-1/", false},
    };
    for (const auto& c : cases) {
        const auto checked = check_cli_address(c.url);
        // The brackets keep the empty address and stray blanks visible in a failure message, and
        // EXPECT lets the remaining rows run.
        EXPECT_EQ(checked.has_value(), c.passes) << "[" << c.url << "]";
    }
}

TEST(CliAddress, TheRefusalNamesTheAddressWithoutItsQuery) {
    // The question mark stays to show that a query was there, but the token after it must not
    // reach the message.
    EXPECT_EQ(check_cli_address("https://rovu.dev/open?token=secret").error(),
              "the Rovu CLI asked to open https://rovu.dev/open?…, which is not a web page on this "
              "computer (http or https on 127.0.0.1, [::1] or localhost)");
    // With no query or fragment to hide, the address is quoted whole and gets no ellipsis.
    EXPECT_EQ(check_cli_address("javascript:alert(1)").error(),
              "the Rovu CLI asked to open javascript:alert(1), which is not a web page on this "
              "computer (http or https on 127.0.0.1, [::1] or localhost)");
}

TEST(CliAddress, ShownWithoutQueryOrFragmentAndCut) {
    EXPECT_EQ(shown_address("http://127.0.0.1:5/?token=abc"), "http://127.0.0.1:5/?…");
    EXPECT_EQ(shown_address("http://127.0.0.1:5/page#token=abc"), "http://127.0.0.1:5/page#…");
    EXPECT_EQ(shown_address("http://127.0.0.1:5/"), "http://127.0.0.1:5/");
    // The limit is 200 bytes before the ellipsis: the prefix takes 15, so 185 of the 5000 x
    // remain. In the next case 199 letters leave room for just the first byte of a two-byte
    // character, and that lone byte becomes U+FFFD.
    const std::string shown = shown_address("data:text/html," + std::string(5000, 'x'));
    EXPECT_EQ(shown, "data:text/html," + std::string(185, 'x') + "…");
    // Cut in the middle of a character, or never UTF-8: still text.
    EXPECT_EQ(shown_address(std::string(199, 'a') + "\xC3\xA9"),
              std::string(199, 'a') + "\xEF\xBF\xBD…");
    // 0xFF never occurs in UTF-8, so it is replaced too, but without an ellipsis because nothing
    // was cut.
    EXPECT_EQ(shown_address("http://h/\xFF"), "http://h/\xEF\xBF\xBD");
}

// What WebKit navigates to for each address, so that the window expects exactly what it is
// asked to open (the real WebKit agrees with these rows: tests/shell).
TEST(CliAddress, CanonicalFormIsHowTheUrlStandardWritesIt) {
    struct Case {
        std::string url;
        std::string canonical;
    };
    // A port is dropped only when it is the default of its own scheme, after leading zeros go:
    // 00080 becomes 80 and vanishes for http, while https keeps 80. Path, query and fragment
    // escape different characters: braces change in the path but not in the fragment, and a single
    // quote changes in the query but not in the fragment. Dot segments, also written %2e, are
    // resolved in the path alone, so /a/./b/../c drops b and gives /a/c.
    const Case cases[] = {
        {"http://127.0.0.1:41234/?token=abc", "http://127.0.0.1:41234/?token=abc"},
        {"http://LOCALHOST:41234/", "http://localhost:41234/"},
        {"HTTP://LocalHost:1", "http://localhost:1/"},
        {"http://127.0.0.1:80/", "http://127.0.0.1/"},
        {"https://localhost:443/x", "https://localhost/x"},
        {"https://localhost:80/x", "https://localhost:80/x"},
        {"http://127.0.0.1:00080/", "http://127.0.0.1/"},
        {"http://127.0.0.1:04123/", "http://127.0.0.1:4123/"},
        {"http://[::1]:5", "http://[::1]:5/"},
        {"http://127.0.0.1:5?q", "http://127.0.0.1:5/?q"},
        {"http://127.0.0.1:5#top", "http://127.0.0.1:5/#top"},
        {"http://127.0.0.1:5/?q=\"x\"", "http://127.0.0.1:5/?q=%22x%22"},
        {"http://127.0.0.1:5/?q='x'&a=<b>", "http://127.0.0.1:5/?q=%27x%27&a=%3Cb%3E"},
        {"http://127.0.0.1:5/#<b>", "http://127.0.0.1:5/#%3Cb%3E"},
        {"http://127.0.0.1:5/#\"`'{}", "http://127.0.0.1:5/#%22%60'{}"},
        {"http://127.0.0.1:5/{start}", "http://127.0.0.1:5/%7Bstart%7D"},
        {"http://127.0.0.1:5/a\"b<c>d`e", "http://127.0.0.1:5/a%22b%3Cc%3Ed%60e"},
        {"http://127.0.0.1:5/caf\xC3\xA9?\xC3\xA9#\xC3\xA9",
         "http://127.0.0.1:5/caf%C3%A9?%C3%A9#%C3%A9"},
        {"http://127.0.0.1:5/a/./b/../c", "http://127.0.0.1:5/a/c"},
        {"http://127.0.0.1:5/a/b/..", "http://127.0.0.1:5/a/"},
        {"http://127.0.0.1:5/a/%2e/b/%2E%2e/c", "http://127.0.0.1:5/a/c"},
        {"http://127.0.0.1:5/../..", "http://127.0.0.1:5/"},
        {"http://127.0.0.1:5/a/.", "http://127.0.0.1:5/a/"},
        {"http://127.0.0.1:5/%7b%zz/", "http://127.0.0.1:5/%7b%zz/"},
        {"http://127.0.0.1:5/a?b/../c", "http://127.0.0.1:5/a?b/../c"},
        {"http://127.0.0.1:5/?", "http://127.0.0.1:5/?"},
        {"http://127.0.0.1:5/#", "http://127.0.0.1:5/#"},
        {"http://127.0.0.1:5/?a#b#c?d", "http://127.0.0.1:5/?a#b#c?d"},
    };
    for (const auto& c : cases) {
        // Only addresses that pass the check are put in canonical form, so a refused row ends the
        // test here.
        ASSERT_TRUE(check_cli_address(c.url)) << c.url;
        // Existing percent signs must stay untouched, even in a broken escape like %zz; otherwise
        // a second pass would turn %22 into %2522.
        EXPECT_EQ(canonical_cli_address(c.url), c.canonical) << "[" << c.url << "]";
        // Written once, it stays as it is.
        EXPECT_EQ(canonical_cli_address(c.canonical), c.canonical) << "[" << c.canonical << "]";
    }
}

}  // namespace
}  // namespace rovu
