#include "launcher/locate_cli.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <iterator>
#include <utility>

#include "base/byte_path.hpp"
#include "base/child_process.hpp"
#include "base/json.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace rovu {
namespace {

namespace fs = std::filesystem;

// A marker is a line or two; anything far beyond that is not a marker (and a marker that
// is a device such as /dev/zero never ends).
constexpr std::size_t MAX_MARKER_BYTES = 64 << 10;

// The whole file as bytes, or the reason it could not be read.
expected<std::string, std::string> read_whole_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return unexpected(last_os_error().text());
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read_retrying(fd.get(), buffer, sizeof buffer);
        if (n < 0) return unexpected(last_os_error().text());
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > MAX_MARKER_BYTES)
            return unexpected("larger than " + std::to_string(MAX_MARKER_BYTES) +
                              " bytes, which no marker is");
    }
    if (!is_valid_utf8(content))
        return unexpected(std::string("stream did not contain valid UTF-8"));
    return content;
}

bool exists_following_links(const fs::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Walks the marker's text for the JSON reader and notes how far it has read, so that a value
// can be cut out of the text as it is written, escapes and all.
class CountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, std::size_t* furthest, const char* begin)
        : at_(at), furthest_(furthest), begin_(begin) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        *furthest_ = static_cast<std::size_t>(at_ - begin_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

  private:
    const char* at_;
    std::size_t* furthest_;
    const char* begin_;
};

// Finds the text of the top-level member "package" when it is a string: where its key ends
// and where its value ends in the marker's text. The first such member counts.
class PackageMember : public nlohmann::json_sax<Json> {
  public:
    explicit PackageMember(const std::size_t* read) : read_(read) {}
    std::optional<std::pair<std::size_t, std::size_t>> found;

    bool key(string_t& name) override {
        key_end_ = depth_ == 1 && name == "package" && !found ? *read_ : 0;
        return true;
    }
    bool string(string_t&) override {
        if (key_end_ != 0) found = std::pair{key_end_, *read_};
        return value();
    }
    bool start_object(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        found.reset();
        return false;
    }

  private:
    bool value() {
        key_end_ = 0;
        return true;
    }
    bool enter() {
        key_end_ = 0;
        ++depth_;
        return true;
    }
    bool leave() {
        --depth_;
        return true;
    }
    const std::size_t* read_;
    std::size_t key_end_ = 0;
    int depth_ = 0;
};

}  // namespace

std::optional<std::string> marker_package_name(std::string_view marker) {
    std::size_t read = 0;
    PackageMember member(&read);
    const CountingIterator first(marker.data(), &read, marker.data());
    const CountingIterator last(marker.data() + marker.size(), &read, marker.data());
    const bool whole = Json::sax_parse(first, last, &member);
    if (!whole || !member.found) return std::nullopt;
    // Between the key and the end of the value stand the colon, white space and the quoted
    // value; the name is what the quotes hold, escapes left as they are written.
    const auto [key_end, value_end] = *member.found;
    const std::string_view value = marker.substr(key_end, value_end - key_end);
    const std::size_t open = value.find('"');
    return std::string(value.substr(open + 1, value.size() - open - 2));
}

Result<fs::path> locate_cli_in(const fs::path& resource_dir) {
    const fs::path cli_dir = resource_dir / "resources" / "cli";
    const fs::path marker = cli_dir / "bundled.json";
    auto text = read_whole_file(marker);
    if (!text)
        return fail("this app carries no CLI marker (" + display_path(marker) +
                    "): " + text.error());
    const auto package = marker_package_name(*text);
    if (!package) return fail("the CLI marker does not name a package");
    // A scoped name such as "@rovu/cli" is two folders deep, which appending it as a path gives.
    const fs::path entry = cli_dir / "node_modules" / *package / "dist" / "index.js";
    if (!exists_following_links(entry))
        return fail(
            "the bundled Rovu CLI is missing from this app \u2014 reinstall it (looked for " +
            display_path(entry) + ")");
    return entry;
}

Result<fs::path> locate_cli(AppHandle& app) {
    auto resource_dir = app.resource_dir();
    if (!resource_dir) return fail(resource_dir.error());
    return locate_cli_in(*resource_dir);
}

}  // namespace rovu
