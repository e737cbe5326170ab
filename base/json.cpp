#include "base/json.hpp"

namespace rovu {

std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_compact_json(const OrderedJson& value) {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

OrderedJson to_ordered(const Json& value) {
    // A std::map-backed object serialises in byte order, and parsing keeps document order.
    return OrderedJson::parse(to_compact_json(value));
}

}  // namespace rovu
