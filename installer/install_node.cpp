// Placeholder until this command is built; answers plainly instead of pretending.
#include "installer/install_node.hpp"

namespace rovu {

Result<OrderedJson> install_node(AppHandle&) { return fail("install_node is not available in this build yet"); }

}  // namespace rovu
