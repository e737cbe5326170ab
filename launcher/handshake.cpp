#include "launcher/handshake.hpp"

#include <limits>
#include <set>

namespace rovu {
namespace {

// Walks the parser's events, keeping the five known members of the top-level object and
// stepping over everything else. Returning false stops the parse: the line is refused.
class HandshakeReader {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return at_member() ? field_ != Field::url : in_skipped_value(); }
    bool boolean(bool) { return at_member() ? field_ == Field::other : in_skipped_value(); }
    bool number_integer(number_integer_t value) {
        if (!at_member()) return in_skipped_value();
        if (field_ == Field::other) return true;
        return value >= 0 && number_unsigned(static_cast<number_unsigned_t>(value));
    }
    bool number_unsigned(number_unsigned_t value) {
        if (!at_member()) return in_skipped_value();
        switch (field_) {
            case Field::port:
                return take_in_range(value, handshake_.port);
            case Field::pid:
                return take_in_range(value, handshake_.pid);
            case Field::other:
                return true;
            default:
                return false;
        }
    }
    bool number_float(number_float_t, const string_t&) {
        return at_member() ? field_ == Field::other : in_skipped_value();
    }
    bool string(string_t& value) {
        if (!at_member()) return in_skipped_value();
        switch (field_) {
            case Field::url:
                handshake_.url = value;
                has_url_ = true;
                return true;
            case Field::token:
                handshake_.token = value;
                return true;
            case Field::cli:
                handshake_.cli = value;
                return true;
            case Field::other:
                return true;
            default:
                return false;
        }
    }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return open_container(); }
    bool end_object() { return --depth_, true; }
    bool start_array(std::size_t) { return depth_ > 0 && open_container(); }
    bool end_array() { return --depth_, true; }
    bool key(string_t& name) {
        if (depth_ != 1) return true;
        if (!seen_.insert(name).second) return false;
        field_ = field_named(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    std::optional<Handshake> result() const {
        if (!has_url_) return std::nullopt;
        return handshake_;
    }

  private:
    enum class Field { url, port, token, pid, cli, other };

    static Field field_named(std::string_view name) {
        if (name == "url") return Field::url;
        if (name == "port") return Field::port;
        if (name == "token") return Field::token;
        if (name == "pid") return Field::pid;
        if (name == "cli") return Field::cli;
        return Field::other;
    }

    template <class T>
    static bool take_in_range(number_unsigned_t value, std::optional<T>& into) {
        if (value > std::numeric_limits<T>::max()) return false;
        into = static_cast<T>(value);
        return true;
    }

    // A value directly under the top-level object, i.e. a member's value.
    bool at_member() const { return depth_ == 1; }
    // Scalars deeper down belong to a skipped member; a bare scalar is no object at all.
    bool in_skipped_value() const { return depth_ > 1; }

    bool open_container() {
        // Only skipped members may hold objects or arrays; the top level must be an object.
        if (depth_ == 1 && field_ != Field::other) return false;
        ++depth_;
        return true;
    }

    int depth_ = 0;
    Field field_ = Field::other;
    std::set<std::string, std::less<>> seen_;
    bool has_url_ = false;
    Handshake handshake_;
};

template <class T>
OrderedJson or_null(const std::optional<T>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

}  // namespace

std::optional<Handshake> parse_handshake(std::string_view line) {
    HandshakeReader reader;
    if (!Json::sax_parse(line.begin(), line.end(), &reader)) return std::nullopt;
    return reader.result();
}

OrderedJson handshake_json(const Handshake& handshake) {
    OrderedJson json = OrderedJson::object();
    json["url"] = handshake.url;
    json["port"] = or_null(handshake.port);
    json["token"] = or_null(handshake.token);
    json["pid"] = or_null(handshake.pid);
    json["cli"] = or_null(handshake.cli);
    return json;
}

}  // namespace rovu
