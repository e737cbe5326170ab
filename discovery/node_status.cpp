// Placeholder until this command is built; answers plainly instead of pretending.
#include "discovery/node_status.hpp"

namespace rovu {

Result<OrderedJson> node_status(AppHandle&) { return fail("node_status is not available in this build yet"); }

}  // namespace rovu
