#include "shell/gtk/languages.hpp"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <vector>

#include "shell/preferred_languages.hpp"

namespace rovu {

void use_locale_languages(WebKitWebContext* context) {
    std::vector<std::string> tags =
        preferred_languages([](const char* name) { return std::getenv(name); });
    if (tags.empty()) tags.push_back("en-US");
    std::vector<const gchar*> list;
    for (const std::string& tag : tags) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace rovu
