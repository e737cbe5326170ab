#include "shell/gtk/spell_checking.hpp"

#include <enchant.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/preferred_languages.hpp"
#include "shell/spelling_languages.hpp"

namespace rovu {
namespace {

// Every dictionary Enchant's providers can open here, by name.
std::vector<std::string> installed_dictionaries() {
    std::vector<std::string> names;
    EnchantBroker* broker = enchant_broker_init();
    if (!broker) return names;
    enchant_broker_list_dicts(
        broker,
        +[](const char* tag, const char*, const char*, const char*, void* data) {
            static_cast<std::vector<std::string>*>(data)->push_back(tag);
        },
        &names);
    enchant_broker_free(broker);
    return names;
}

}  // namespace

void check_spelling(WebKitWebContext* context) {
    const std::vector<std::string> languages =
        spelling_languages(preferred_languages([](const char* name) { return std::getenv(name); }),
                           installed_dictionaries());
    if (languages.empty()) return;
    std::vector<const gchar*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace rovu
