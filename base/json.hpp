#pragma once
// JSON the system writes itself is compact with members in byte order of their names;
// nlohmann::json's default object map keeps them that way.
#include <nlohmann/json.hpp>
#include <string>

namespace rovu {

using Json = nlohmann::json;
// Keeps members in the order they were put in; for records whose field order is fixed
// (the handshake) and for command results, which may be either kind.
using OrderedJson = nlohmann::ordered_json;

// `value` with its members in byte order, as an OrderedJson.
OrderedJson to_ordered(const Json& value);

// Compact text; invalid UTF-8 inside strings is replaced rather than thrown on.
std::string to_compact_json(const Json& value);
std::string to_compact_json(const OrderedJson& value);

}  // namespace rovu
