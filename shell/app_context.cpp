#include "shell/app_context.hpp"

#include <algorithm>


namespace rovu {

Result<bool> check_app_context(const AppContext& context) {
    if (context.identity.product_name.empty()) return fail("the application has no product name");
    if (context.windows.empty()) return fail("the application has no window");
    for (const auto& window : context.windows) {
        const bool embedded =
            std::any_of(context.pages.begin(), context.pages.end(),
                        [&](const EmbeddedPage& p) { return p.key == window.start_page; });
        if (!embedded)
            return fail("the start page " + window.start_page + " of window " + window.label +
                        " is not an embedded page file");
        if (window.width <= 0 || window.height <= 0)
            return fail("window " + window.label + " has no size");
        if (window.min_width > window.width || window.min_height > window.height)
            return fail("window " + window.label + " is smaller than its minimum size");
    }
    return true;
}

}  // namespace rovu
