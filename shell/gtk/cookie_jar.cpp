#include "shell/gtk/cookie_jar.hpp"

#include <webkit2/webkit2.h>

namespace rovu {

void keep_cookies(WebKitWebContext* context, const std::filesystem::path& folder) {
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(context));
    webkit_cookie_manager_set_persistent_storage(cookies, (folder / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace rovu
