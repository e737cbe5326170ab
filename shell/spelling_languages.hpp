#pragma once
// Which spelling dictionaries serve the person's languages. Language tags name a language
// with or without its region ("de", "en-US"); dictionaries are named by Enchant with a region
// most of the time ("de_DE", "en_US"), and Enchant finds "de_DE" for a request of "de" only
// the other way round. No GTK here.
#include <string>
#include <vector>

namespace rovu {

// For each tag, most preferred first: its own dictionary ("en-US": en_US); else the
// language's plain one ("de"), the language's own region ("de_DE"), or the first of the
// language's others in name order. Tags without a dictionary are passed over; no repeats.
std::vector<std::string> spelling_languages(const std::vector<std::string>& tags,
                                            const std::vector<std::string>& dictionaries);

}  // namespace rovu
