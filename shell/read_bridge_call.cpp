#include "shell/bridge_call.hpp"
#include "shell/bridge_texts.hpp"

namespace rovu {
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

}  // namespace rovu
