#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>

#include "shell/bridge_texts.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/permissions.hpp"

namespace rovu {
namespace {

// A page's promise, kept until its command ends. Created and released on the main loop.
struct OpenReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    OpenReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~OpenReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    OpenReply(const OpenReply&) = delete;
    OpenReply& operator=(const OpenReply&) = delete;
};

void settle(OpenReply& open, const Result<OrderedJson>& outcome) {
    if (!outcome) {
        webkit_script_message_reply_return_error_message(open.reply, outcome.error().c_str());
        return;
    }
    const std::string json = to_compact_json(*outcome);
    JSCValue* value = jsc_value_new_from_json(open.context, json.c_str());
    webkit_script_message_reply_return_value(open.reply, value);
    g_object_unref(value);
}

struct Settlement {
    OpenReply* open;
    Result<OrderedJson> outcome;
};

// The reply a command gets: callable from any thread, once; the promise is settled on the
// main loop, where WebKit objects live.
CallReply reply_on_main_loop(OpenReply* open) {
    auto slot = std::make_shared<std::atomic<OpenReply*>>(open);
    return [slot](Result<OrderedJson> outcome) {
        OpenReply* taken = slot->exchange(nullptr);
        if (!taken) return;
        g_idle_add(
            +[](gpointer data) -> gboolean {
                auto* settlement = static_cast<Settlement*>(data);
                settle(*settlement->open, settlement->outcome);
                delete settlement->open;
                delete settlement;
                return G_SOURCE_REMOVE;
            },
            new Settlement{taken, std::move(outcome)});
    };
}

void refuse(WebKitScriptMessageReply* reply, const std::string& message) {
    webkit_script_message_reply_return_error_message(reply, message.c_str());
}

}  // namespace

void GtkShell::answer_call(Window& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    char* json = jsc_value_to_json(message, 0);
    auto call = read_bridge_call(json ? json : "", secret_);
    g_free(json);
    if (!call) return refuse(reply, call.error());
    // The secret proves the sender ran our script; the window must also still show our page.
    if (window.left_app || !window.view) return refuse(reply, command_not_allowed(call->name));

    if (is_built_in(call->name)) {
        if (auto refusal =
                permission_refusal(context_.permissions, window.config.label, call->name))
            return refuse(reply, *refusal);
        auto outcome = run_built_in(window, *call);
        if (!outcome) return refuse(reply, outcome.error());
        OpenReply open(reply, jsc_value_get_context(message));
        settle(open, outcome);
        return;
    }

    auto* open = new OpenReply(reply, jsc_value_get_context(message));
    auto answer = reply_on_main_loop(open);
    const bool taken = command_handler_ &&
                       command_handler_(*this, call->name, call->args, window.config.label, answer);
    if (!taken) answer(fail(command_not_found(call->name)));
}

}  // namespace rovu
