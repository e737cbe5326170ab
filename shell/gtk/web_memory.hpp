#pragma once
// How much the one web process keeps of what it no longer uses.
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace rovu {

// A web context over `data` whose web process, while it holds more than 64 MB, hands back
// every second the memory it has freed.
WebKitWebContext* web_context_returning_memory(WebKitWebsiteDataManager* data);

}  // namespace rovu
