#pragma once
// The languages the person reads, from their locale, as the web's language tags: what the
// pages see in navigator.languages and what Accept-Language carries. No GTK here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rovu {

// Looks up an environment variable; nullptr when it is unset.
using EnvLookup = std::function<const char*(const char* name)>;

// One locale name ("de_DE.UTF-8@euro", "pt_BR", "fr") as a language tag ("de-DE", "pt-BR",
// "fr"); empty for C, POSIX and anything that is not a locale name.
std::string language_tag(std::string_view locale);

// The person's languages, most preferred first and without repeats: LANGUAGE's list where it
// is set, otherwise the first of LC_ALL, LC_MESSAGES and LANG that is set, as gettext reads
// them. Empty when none names a language.
std::vector<std::string> preferred_languages(const EnvLookup& env);

}  // namespace rovu
