#pragma once
// The pages speak the person's languages: WebKit's preferred languages (navigator.languages,
// Accept-Language) from the locale, where by itself it says en-US whatever the locale, or the
// invalid tag "C" under a C locale.
typedef struct _WebKitWebContext WebKitWebContext;

namespace rovu {

// Before the first view: the locale's languages (shell/preferred_languages.hpp), or WebKit's
// own en-US where the locale names none (C, POSIX).
void use_locale_languages(WebKitWebContext* context);

}  // namespace rovu
