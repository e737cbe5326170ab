#include "shell/preferred_languages.hpp"

#include <algorithm>

#include "base/ascii_case.hpp"

namespace rovu {
namespace {

bool ascii_letters(std::string_view text, std::size_t min, std::size_t max) {
    return text.size() >= min && text.size() <= max &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

std::string language_tag(std::string_view locale) {
    // language[_territory][.codeset][@modifier]: the codeset and modifier say nothing of the
    // language itself.
    locale = locale.substr(0, locale.find_first_of(".@"));
    const std::size_t underscore = locale.find('_');
    const std::string_view language = locale.substr(0, underscore);
    // C and POSIX are no language; the letters test keeps them out with anything else odd.
    if (!ascii_letters(language, 2, 3)) return {};
    std::string tag;
    for (char c : language) tag += ascii_lower(c);
    if (underscore != std::string_view::npos) {
        const std::string_view territory = locale.substr(underscore + 1);
        if (!ascii_letters(territory, 2, 2) &&
            !(territory.size() == 3 && std::all_of(territory.begin(), territory.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; })))
            return tag;
        tag += '-';
        for (char c : territory) tag += ascii_upper(c);
    }
    return tag;
}

std::vector<std::string> preferred_languages(const EnvLookup& env) {
    const auto set = [&env](const char* name) -> std::string_view {
        const char* value = env(name);
        return value ? std::string_view(value) : std::string_view();
    };
    std::vector<std::string_view> names;
    if (!set("LANGUAGE").empty()) {
        names = split(set("LANGUAGE"), ':');
    } else {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (set(name).empty()) continue;
            names.push_back(set(name));
            break;
        }
    }
    std::vector<std::string> tags;
    for (std::string_view name : names) {
        std::string tag = language_tag(name);
        if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end())
            tags.push_back(std::move(tag));
    }
    return tags;
}

}  // namespace rovu
