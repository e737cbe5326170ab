#include "shell/bridge_script.hpp"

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
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[CHANNEL];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const secret = SECRET;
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
      await invoke(LISTEN, { event, handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return () => {
      handlers.delete(id);
      return invoke(UNLISTEN, { event, handler: id });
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

void replace_all(std::string& text, std::string_view what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::string bridge_script(std::string_view secret) {
    std::string script(BRIDGE_TEMPLATE);
    replace_all(script, "CHANNEL", js_literal(std::string(BRIDGE_CHANNEL)));
    replace_all(script, "SECRET", js_literal(std::string(secret)));
    replace_all(script, "UNLISTEN", js_literal(std::string(EVENT_UNLISTEN)));
    replace_all(script, "LISTEN", js_literal(std::string(EVENT_LISTEN)));
    return script;
}

std::string event_delivery_script(const std::string& event, const Json& payload) {
    return "window.__rovuShellDeliver && window.__rovuShellDeliver(" + js_literal(event) + "," +
           js_literal(payload) + ");";
}

}  // namespace rovu
