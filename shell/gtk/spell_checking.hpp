#pragma once
// Spelling checked in the page's text fields in the person's languages (the locale's, as the
// page is told them), with the dictionaries installed for them (Debian's hunspell-* packages,
// through Enchant, which WebKit checks with); where there are none, the fields are simply not
// checked, and nothing is said.
typedef struct _WebKitWebContext WebKitWebContext;

namespace rovu {

// Turns spell checking on for `context` in the locale's languages that have a dictionary.
void check_spelling(WebKitWebContext* context);

}  // namespace rovu
