#pragma once
// Spelling checked in the page's text fields in the person's languages (the locale's, as the
// page is told them), for each language with a dictionary installed (Debian's hunspell-*
// packages, through Enchant); where none is, the fields are simply not checked.
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace rovu {

// Language tags ("de", "en-US") as Enchant names dictionaries ("de", "en_US").
std::vector<std::string> spelling_languages(const std::vector<std::string>& tags);

// Turns spell checking on for `context` in the locale's languages.
void check_spelling(WebKitWebContext* context);

}  // namespace rovu
