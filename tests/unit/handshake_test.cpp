// The handshake line: the strict parse, the line reader under it, and the search through the
// CLI's first lines, fed through real pipes.
#include "launcher/handshake.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "launcher/line_reader.hpp"
#include "launcher/read_handshake.hpp"

namespace rovu {
namespace {

using namespace std::chrono_literals;

// A reader over a pipe that already holds `bytes`; with `close_after`, the writer's end is
// closed so the reader meets the end of the stream after them. The write end is returned
// otherwise, to keep the stream open.
struct PipeFeed {
    LineReader reader;
    UniqueFd write_end;
};

PipeFeed pipe_holding(std::string_view bytes, bool close_after = true) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    EXPECT_LT(bytes.size(), 65536u) << "more than the pipe holds; the write would block";
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    UniqueFd write_end(fds[1]);
    if (close_after) write_end.reset();
    return {LineReader(UniqueFd(fds[0])), std::move(write_end)};
}

TEST(ParseHandshake, AcceptsOnlyAnObjectOfHandshakeShape) {
    struct Case {
        std::string_view line;
        std::optional<Handshake> expected;
    };
    const Case cases[] = {
        {R"({"url":"http://127.0.0.1:5/?token=t","port":5,"token":"t","pid":77,"cli":"0.9.0"})",
         Handshake{"http://127.0.0.1:5/?token=t", 5, "t", 77, "0.9.0"}},
        {R"({"url":"u"})", Handshake{"u"}},
        {R"({"url":"u","port":null,"token":null,"pid":null,"cli":null})", Handshake{"u"}},
        {R"({"cli":"2","url":"u"})", Handshake{"u", {}, {}, {}, "2"}},
        {R"({"url":"u","port":0,"pid":0})", Handshake{"u", 0, {}, 0}},
        {R"({"url":"u","port":65535,"pid":4294967295})", Handshake{"u", 65535, {}, 4294967295u}},
        // Other keys are skipped whatever they hold, nested duplicates included.
        {R"({"url":"u","extra":{"a":[1,{"b":null}],"a":true},"n":1.5,"s":"x","z":[]})",
         Handshake{"u"}},
        {"  {\"url\":\"u\\u00e9\\n\"}\t ", Handshake{"u\xC3\xA9\n"}},
        {R"({"URL":"u"})", std::nullopt},
        {R"({"port":1})", std::nullopt},
        {R"({"url":null})", std::nullopt},
        {R"({"url":7})", std::nullopt},
        {R"({"url":["u"]})", std::nullopt},
        {R"({"url":"u","port":65536})", std::nullopt},
        {R"({"url":"u","port":-1})", std::nullopt},
        {R"({"url":"u","port":5.0})", std::nullopt},
        {R"({"url":"u","port":"5"})", std::nullopt},
        {R"({"url":"u","pid":4294967296})", std::nullopt},
        {R"({"url":"u","pid":18446744073709551616})", std::nullopt},
        {R"({"url":"u","token":5})", std::nullopt},
        {R"({"url":"u","token":{}})", std::nullopt},
        {R"({"url":"u","cli":false})", std::nullopt},
        {R"({"url":"u","url":"v"})", std::nullopt},
        {R"({"url":"u","x":1,"x":2})", std::nullopt},
        {R"({"url":"u"} trailing)", std::nullopt},
        {R"({"url":"u"}{"url":"v"})", std::nullopt},
        {R"({"url":"u",})", std::nullopt},
        {R"([{"url":"u"}])", std::nullopt},
        {R"("url")", std::nullopt},
        {"rovu connect: listening on http://127.0.0.1:5/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_handshake(c.line), c.expected) << c.line;
}

TEST(HandshakeJson, AlwaysCarriesAllFiveKeysInTheirOrder) {
    EXPECT_EQ(handshake_json(Handshake{"u"}).dump(),
              R"({"url":"u","port":null,"token":null,"pid":null,"cli":null})");
    EXPECT_EQ(handshake_json(Handshake{"http://h/", 65535, "t", 4294967295u, "0.9.0"}).dump(),
              R"({"url":"http://h/","port":65535,"token":"t","pid":4294967295,"cli":"0.9.0"})");
}

TEST(LineReader, ReadsLinesLongerThanItsBufferWithTheirEnds) {
    const std::string long_line(3 * LineReader::BUFFER_SIZE + 17, 'a');
    auto feed = pipe_holding("one\r\n" + long_line + "\n\nlast without end");
    EXPECT_EQ(feed.reader.read_line().value(), "one\r\n");
    EXPECT_EQ(feed.reader.read_line().value(), long_line + "\n");
    EXPECT_EQ(feed.reader.read_line().value(), "\n");
    EXPECT_EQ(feed.reader.read_line().value(), "last without end");
    EXPECT_EQ(feed.reader.read_line().value(), std::nullopt);
}

// Bytes that do not fit a pipe's buffer, written by a thread while the reader reads.
struct WrittenFeed {
    LineReader reader;
    std::jthread writer;
};

WrittenFeed pipe_fed(std::string bytes) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::jthread writer([fd = UniqueFd(fds[1]), bytes = std::move(bytes)] {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = write(fd.get(), bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    });
    return {LineReader(UniqueFd(fds[0])), std::move(writer)};
}

TEST(LineReader, ALineLongerThanItKeepsIsConsumedAndReportedByItsLength) {
    const std::size_t limit = LineReader::LINE_MAX_BYTES;
    const std::string just_fits(limit - 1, 'a');  // with its line feed: exactly the limit
    auto feed =
        pipe_fed(just_fits + "\n" + std::string(limit, 'b') + "\n" +
                 std::string(3 * limit + 5, 'c') + "\nafter\n" + std::string(limit + 1, 'd'));
    EXPECT_EQ(feed.reader.read_line().value(), just_fits + "\n");
    const auto over = feed.reader.read_line();
    ASSERT_FALSE(over.has_value());
    EXPECT_TRUE(over.error().too_long);
    EXPECT_EQ(over.error().message, "a line of " + std::to_string(limit + 1) +
                                        " bytes (more than " + std::to_string(limit) + ")");
    const auto far_over = feed.reader.read_line();
    ASSERT_FALSE(far_over.has_value());
    EXPECT_EQ(far_over.error().message, "a line of " + std::to_string(3 * limit + 6) +
                                            " bytes (more than " + std::to_string(limit) + ")");
    EXPECT_EQ(feed.reader.read_line().value(), "after\n");
    const auto last = feed.reader.read_line();  // unterminated, at the end of the stream
    ASSERT_FALSE(last.has_value());
    EXPECT_TRUE(last.error().too_long);
    EXPECT_EQ(feed.reader.read_line().value(), std::nullopt);
}

TEST(LineReader, ALineThatIsNotUtf8FailsButIsConsumed) {
    auto feed = pipe_holding("caf\xC3\xA9\nbad \xFF here\nnext\n");
    EXPECT_EQ(feed.reader.read_line().value(), "caf\xC3\xA9\n");
    const auto bad = feed.reader.read_line();
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "stream did not contain valid UTF-8");
    EXPECT_FALSE(bad.error().timed_out);
    EXPECT_EQ(feed.reader.read_line().value(), "next\n");
}

TEST(LineReader, AReadPastTheDeadlineFailsAsTimedOut) {
    auto feed = pipe_holding("complete\npartial", /*close_after=*/false);
    feed.reader.set_deadline(std::chrono::steady_clock::now() + 200ms);
    EXPECT_EQ(feed.reader.read_line().value(), "complete\n");
    // The writer's end stays open: without the deadline this read would wait for ever.
    const auto late = feed.reader.read_line();
    ASSERT_FALSE(late.has_value());
    EXPECT_TRUE(late.error().timed_out);
}

std::string numbered_lines(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += "log " + std::to_string(i) + "\n";
    return out;
}

// What start_connect answers for a CLI whose standard output carries exactly `output`.
TEST(WaitForHandshake, FindsTheHandshakeWithinTheFirstLinesOrSaysWhatTheCliSaid) {
    const std::string handshake = R"({"url":"http://127.0.0.1:5/"})";
    const std::string never = "the CLI never sent an address to open. What it did say: ";
    struct Case {
        std::string name, output;
        Result<std::string> url;
    };
    const Case cases[] = {
        {"first line", handshake + "\nlater output\n", "http://127.0.0.1:5/"},
        {"after logs and blanks", "starting\n\n  \n" + handshake + "\n", "http://127.0.0.1:5/"},
        {"CRLF line ends", "starting\r\n" + handshake + "\r\n", "http://127.0.0.1:5/"},
        {"last line without end", "starting\n" + handshake, "http://127.0.0.1:5/"},
        {"on line 201", numbered_lines(200) + handshake + "\n", "http://127.0.0.1:5/"},
        {"blank lines count", std::string(200, '\n') + handshake + "\n", "http://127.0.0.1:5/"},
        {"on line 202", numbered_lines(201) + handshake + "\n",
         fail(never + "log 1 | log 2 | log 3 | log 4 | log 5 | log 6 | log 7 | log 8")},
        {"blank not remembered", "A\n\nB\n", fail(never + "A | B")},
        {"trimmed when remembered",
         " \t A \r\n\xC2\xA0"
         "B\xE2\x80\xA8\n",
         fail(never + "A | B")},
        {"nothing said", "", fail(never)},
        {"near misses",
         R"({"url":"u","port":65536})"
         "\n"
         R"({"url":"u"} x)"
         "\n",
         fail(never + R"({"url":"u","port":65536} | {"url":"u"} x)")},
        {"first line not UTF-8", "\xFF\n" + handshake + "\n",
         fail("the CLI started but said nothing: stream did not contain valid UTF-8")},
        {"later line not UTF-8", "A\nB\n\xFF\n" + handshake + "\n", fail(never + "A | B")},
    };
    for (const auto& c : cases) {
        auto feed = pipe_holding(c.output);
        const auto found = wait_for_handshake(feed.reader);
        if (c.url) {
            ASSERT_TRUE(found.has_value()) << c.name << ": " << found.error();
            EXPECT_EQ(found->url, *c.url) << c.name;
        } else {
            ASSERT_FALSE(found.has_value()) << c.name;
            EXPECT_EQ(found.error(), c.url.error()) << c.name;
        }
    }
}

TEST(WaitForHandshake, ALineTooLongToKeepCountsAsALineThatIsNotTheHandshake) {
    const std::string handshake = R"({"url":"http://127.0.0.1:5/"})";
    const std::string endless(LineReader::LINE_MAX_BYTES + 10, 'x');
    const std::string note =
        "[a line of " + std::to_string(endless.size() + 1) + " bytes (more than 65536)]";
    {
        auto feed = pipe_fed(endless + "\n" + handshake + "\n");
        const auto found = wait_for_handshake(feed.reader);
        ASSERT_TRUE(found.has_value()) << found.error();
        EXPECT_EQ(found->url, "http://127.0.0.1:5/");
    }
    {
        auto feed = pipe_fed("A\n" + endless + "\nB\n");
        EXPECT_EQ(wait_for_handshake(feed.reader).error(),
                  std::string(NEVER_SENT) + "A | " + note + " | B");
    }
    {
        // It counts towards the lines examined like any other.
        std::string output;
        for (int i = 0; i < 201; ++i) output += "x\n";
        auto feed = pipe_fed(endless + "\n" + output.substr(2) + handshake + "\n");
        EXPECT_FALSE(wait_for_handshake(feed.reader).has_value());
    }
}

TEST(WaitForHandshake, ACliThatStopsSpeakingIsGivenUpAtTheDeadline) {
    const std::string never = "the CLI never sent an address to open. What it did say: ";
    struct Case {
        std::string output, expected;
    };
    const Case cases[] = {{"", never}, {"warming up\n\nstill\n", never + "warming up | still"}};
    for (const auto& c : cases) {
        auto feed = pipe_holding(c.output, /*close_after=*/false);
        feed.reader.set_deadline(std::chrono::steady_clock::now() + 150ms);
        const auto found = wait_for_handshake(feed.reader);
        ASSERT_FALSE(found.has_value()) << c.output;
        EXPECT_EQ(found.error(), c.expected);
    }
}

TEST(ReadHandshake, StopsAtTheFirstHandshakeAndLeavesTheRestInTheReader) {
    auto feed = pipe_holding(
        "B\n"
        R"({"url":"second"})"
        "\n"
        R"({"url":"third"})"
        "\nrest\n");
    const auto found = read_handshake(R"({"url":"first"})", feed.reader);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->url, "first");
    const auto next = read_handshake("A", feed.reader);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->url, "second");
    EXPECT_EQ(feed.reader.read_line().value(), R"({"url":"third"})"
                                               "\n");
}

}  // namespace
}  // namespace rovu
