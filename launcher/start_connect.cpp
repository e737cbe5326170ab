// Placeholder until this command is built; answers plainly instead of pretending.
#include "launcher/start_connect.hpp"

namespace rovu {

Result<OrderedJson> start_connect(AppHandle&) { return fail("start_connect is not available in this build yet"); }

}  // namespace rovu
