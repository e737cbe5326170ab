#include "shell/gtk/spell_checking.hpp"

#include <webkit2/webkit2.h>

#include <cstdlib>

#include "shell/preferred_languages.hpp"

namespace rovu {

std::vector<std::string> spelling_languages(const std::vector<std::string>& tags) {
    std::vector<std::string> names;
    for (std::string name : tags) {
        for (char& c : name)
            if (c == '-') c = '_';
        names.push_back(std::move(name));
    }
    return names;
}

void check_spelling(WebKitWebContext* context) {
    const std::vector<std::string> names = spelling_languages(
        preferred_languages([](const char* name) { return std::getenv(name); }));
    if (names.empty()) return;
    std::vector<const gchar*> list;
    for (const std::string& name : names) list.push_back(name.c_str());
    list.push_back(nullptr);
    // WebKit loads the dictionaries it finds and passes over the others without a word.
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace rovu
