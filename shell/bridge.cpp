#include "shell/bridge.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <initializer_list>

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "shell/permissions.hpp"

namespace rovu {
namespace {

// Everything spliced into script text goes through here: ASCII-only JSON is a valid
// JavaScript literal whatever the value holds (quotes, </script>, U+2028).
std::string js_literal(const Json& value) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

constexpr std::string_view BRIDGE_TEMPLATE = R"JS((() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[@CHANNEL@];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const secret = @SECRET@;
  const handlers = new Map();
  let lastHandler = 0;

  const plain = (error) =>
    typeof error === 'string' ? error : (error && typeof error.message === 'string' ? error.message : String(error));

  const invoke = (name, args) => {
    try {
      return post({ secret, name, args: args === undefined ? {} : args }).catch((error) => {
        throw plain(error);
      });
    } catch (error) {
      return Promise.reject(plain(error));
    }
  };

  const listen = async (event, handler) => {
    if (typeof handler !== 'function') throw 'a listener must be a function';
    const id = ++lastHandler;
    handlers.set(id, { event, handler });
    try {
      await invoke(@LISTEN@, { event, handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return () => {
      handlers.delete(id);
      return invoke(@UNLISTEN@, { event, handler: id });
    };
  };

  const deliver = (event, payload) => {
    for (const { event: name, handler } of [...handlers.values()]) {
      if (name !== event) continue;
      // One failing handler must not keep the event from the others.
      try {
        handler({ event, payload });
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  };

  const define = (name, value) =>
    Object.defineProperty(window, name, { value, writable: false, configurable: false, enumerable: false });
  define('rovuShell', Object.freeze({ invoke, listen }));
  define('__rovuShellDeliver', deliver);
})();
)JS";

struct Placeholder {
    std::string_view name;  // as written in the template, between '@'s
    std::string value;
};

// Replaces each @NAME@ of `text` in one pass: a value is never scanned again, so a value
// that holds another placeholder's name (a secret is any text) comes through unchanged.
std::string filled_in(std::string_view text, std::initializer_list<Placeholder> values) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find('@', at);
        const std::size_t close =
            open == std::string_view::npos ? std::string_view::npos : text.find('@', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const Placeholder* found = nullptr;
        for (const Placeholder& p : values)
            if (p.name == name) found = &p;
        if (!found) {
            // Not a placeholder: keep the first '@' and look again from the second.
            out.append(text.substr(at, close - at));
            at = close;
            continue;
        }
        out.append(text.substr(at, open - at)).append(found->value);
        at = close + 1;
    }
    return out;
}

}  // namespace

std::string bridge_script(std::string_view secret) {
    return filled_in(BRIDGE_TEMPLATE, {
                                          {"CHANNEL", js_literal(std::string(BRIDGE_CHANNEL))},
                                          {"SECRET", js_literal(std::string(secret))},
                                          {"LISTEN", js_literal(std::string(EVENT_LISTEN))},
                                          {"UNLISTEN", js_literal(std::string(EVENT_UNLISTEN))},
                                      });
}

std::string event_delivery_script(const std::string& event, const Json& payload) {
    return "window.__rovuShellDeliver && window.__rovuShellDeliver(" + js_literal(event) + "," +
           js_literal(payload) + ");";
}

namespace {

// Compares without an early exit, so that timing tells a guessing frame nothing.
bool same_secret(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

}  // namespace

Result<BridgeCall> read_bridge_call(std::string_view message_json, std::string_view secret) {
    const Json message = Json::parse(message_json, nullptr, false);
    if (!message.is_object() || !message.contains("name") || !message["name"].is_string())
        return fail("not a call: a command name must be a string");
    BridgeCall call{message["name"].get<std::string>(), message.value("args", Json::object())};
    const auto given = message.find("secret");
    if (secret.empty() || given == message.end() || !given->is_string() ||
        !same_secret(given->get<std::string>(), secret))
        return fail(command_not_allowed(call.name));
    return call;
}

Result<std::string> make_bridge_secret() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot make the page bridge's secret: " + os_error_text(errno));
        filled += static_cast<std::size_t>(n);
    }
    constexpr char HEX[] = "0123456789abcdef";
    std::string secret;
    for (const unsigned char b : bytes) {
        secret += HEX[b >> 4];
        secret += HEX[b & 15];
    }
    return secret;
}

std::string page_text(std::string_view message) {
    std::string text = lossy_utf8(message);
    for (char& c : text)
        if (c == '\0') c = ' ';
    // An empty message would leave the page nothing to show on its failure screen.
    return text.empty() ? std::string("the command failed without saying why") : text;
}

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string command_not_allowed(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace rovu
