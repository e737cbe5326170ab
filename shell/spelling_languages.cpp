#include "shell/spelling_languages.hpp"

#include <algorithm>

#include "base/ascii_case.hpp"

namespace rovu {
namespace {

bool has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The dictionary for one tag, or "".
std::string dictionary_for(const std::string& tag, std::vector<std::string> dictionaries) {
    std::string name = tag;
    std::replace(name.begin(), name.end(), '-', '_');
    if (has(dictionaries, name)) return name;
    const std::string language = name.substr(0, name.find('_'));
    if (has(dictionaries, language)) return language;
    std::string own_region = language + "_";
    for (char c : language) own_region += ascii_upper(c);
    if (has(dictionaries, own_region)) return own_region;
    std::sort(dictionaries.begin(), dictionaries.end());
    for (const std::string& dictionary : dictionaries)
        if (dictionary.starts_with(language + "_")) return dictionary;
    return {};
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& tags,
                                            const std::vector<std::string>& dictionaries) {
    std::vector<std::string> chosen;
    for (const std::string& tag : tags) {
        const std::string dictionary = dictionary_for(tag, dictionaries);
        if (!dictionary.empty() && !has(chosen, dictionary)) chosen.push_back(dictionary);
    }
    return chosen;
}

}  // namespace rovu
