#include "shell/gtk/page_files.hpp"

#include <brotli/decode.h>

namespace rovu {

const EmbeddedPage* find_page(PageTable pages, std::string_view path) {
    for (const EmbeddedPage& page : pages)
        if (page.key == path) return &page;
    return nullptr;
}

Result<std::string> unpack_page(const EmbeddedPage& page) {
    std::string bytes(page.original_size, '\0');
    std::size_t size = bytes.size();
    const auto status = BrotliDecoderDecompress(page.size, page.data, &size,
                                                reinterpret_cast<uint8_t*>(bytes.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != page.original_size)
        return fail("the embedded page " + std::string(page.key) + " is damaged");
    return bytes;
}

std::string_view content_type_of(std::string_view key) {
    if (key.ends_with(".html")) return "text/html";
    if (key.ends_with(".js")) return "text/javascript";
    return "application/octet-stream";
}

}  // namespace rovu
