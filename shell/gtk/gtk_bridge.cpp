#include "shell/gtk/gtk_bridge.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>

#include "base/trace.hpp"
#include "shell/gtk/main_loop.hpp"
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
        // WebKit resolves the promise with undefined when the message is not UTF-8: a failure
        // would reach the page as a success.
        webkit_script_message_reply_return_error_message(open.reply,
                                                         page_text(outcome.error()).c_str());
        return;
    }
    const std::string json = to_compact_json(*outcome);
    JSCValue* value = jsc_value_new_from_json(open.context, json.c_str());
    webkit_script_message_reply_return_value(open.reply, value);
    g_object_unref(value);
}

// The reply a command gets: callable from any thread, once; the promise is settled on the
// main loop, where WebKit objects live.
CallReply reply_on_main_loop(OpenReply* open) {
    auto slot = std::make_shared<std::atomic<OpenReply*>>(open);
    return [slot](Result<OrderedJson> outcome) {
        OpenReply* taken = slot->exchange(nullptr);
        if (!taken) return;
        on_main_loop([taken, outcome = std::move(outcome)] {
            trace("command reply settled");
            settle(*taken, outcome);
            delete taken;
        });
    };
}

void refuse(WebKitScriptMessageReply* reply, const std::string& message) {
    webkit_script_message_reply_return_error_message(reply, page_text(message).c_str());
}

Result<std::string> string_arg(const Json& args, const char* name) {
    if (!args.is_object() || !args.contains(name) || !args[name].is_string())
        return fail(std::string("missing string argument ") + name);
    return args[name].get<std::string>();
}

Result<std::int64_t> handler_arg(const Json& args) {
    if (!args.is_object() || !args.contains("handler") || !args["handler"].is_number_integer())
        return fail("missing integer argument handler");
    return args["handler"].get<std::int64_t>();
}

}  // namespace

std::string GtkBridge::call_signal() {
    return "script-message-with-reply-received::" + std::string(BRIDGE_CHANNEL);
}

void GtkBridge::open(ShellWindow& window) {
    // Should the kernel refuse randomness now, the last secret serves; without one every call
    // is refused.
    if (auto fresh = make_bridge_secret()) window.secret = std::move(*fresh);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        window.content, std::string(BRIDGE_CHANNEL).c_str(), nullptr);
    // Top frame only, and only pages of our own origin: a foreign page never gets the bridge.
    const std::string allowed_pages = std::string(APP_ORIGIN) + "/*";
    const gchar* allow_list[] = {allowed_pages.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        bridge_script(window.secret).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(window.content, script);
    webkit_user_script_unref(script);
}

void GtkBridge::close(ShellWindow& window) {
    webkit_user_content_manager_unregister_script_message_handler(
        window.content, std::string(BRIDGE_CHANNEL).c_str());
    webkit_user_content_manager_remove_all_scripts(window.content);
}

void GtkBridge::answer_call(ShellWindow& window, JSCValue* message,
                            WebKitScriptMessageReply* reply) {
    trace("page call received");
    char* json = jsc_value_to_json(message, 0);
    auto call = read_bridge_call(json ? json : "", window.secret);
    g_free(json);
    if (!call) return refuse(reply, call.error());
    // The secret proves the sender ran our script; the window must also still show our page.
    if (!conduct_in(window.place).bridge_open || !window.view)
        return refuse(reply, command_not_allowed(call->name));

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
                       command_handler_(app_, call->name, call->args, window.config.label, answer);
    if (!taken) answer(fail(command_not_found(call->name)));
}

Result<OrderedJson> GtkBridge::run_built_in(ShellWindow& window, const BridgeCall& call) {
    const std::string_view name = call.name;
    if (name == EVENT_LISTEN || name == EVENT_UNLISTEN) {
        auto event = string_arg(call.args, "event");
        if (!event) return fail(event.error());
        auto handler = handler_arg(call.args);
        if (!handler) return fail(handler.error());
        if (name == EVENT_LISTEN)
            window.subscriptions[*handler] = *event;
        else
            window.subscriptions.erase(*handler);
        return OrderedJson(nullptr);
    }
    if (name == EVENT_EMIT || name == EVENT_EMIT_TO) {
        auto event = string_arg(call.args, "event");
        if (!event) return fail(event.error());
        const Json payload = call.args.value("payload", Json());
        if (name == EVENT_EMIT_TO) {
            auto target = string_arg(call.args, "target");
            if (!target) return fail(target.error());
            // Naming a window we do not have delivers to nobody.
            queue_event(*event, payload, *target);
            return OrderedJson(nullptr);
        }
        queue_event(*event, payload, std::string());
        return OrderedJson(nullptr);
    }
    // A built-in the permission set allows but this shell does not carry.
    return fail(command_not_found(call.name));
}

void GtkBridge::queue_event(const std::string& event, const Json& payload, std::string target) {
    // One queue for every thread: the page sees events in the order emit() was called, and
    // a burst is delivered in one turn of the main loop.
    std::string script = event_delivery_script(event, payload);
    bool first;
    {
        std::lock_guard lock(events_mutex_);
        first = pending_events_.empty();
        pending_events_.push_back({event, std::move(script), std::move(target)});
    }
    if (first) on_main_loop([this] { deliver_pending_events(); });
}

void GtkBridge::deliver_pending_events() {
    std::deque<PendingEvent> batch;
    {
        std::lock_guard lock(events_mutex_);
        batch.swap(pending_events_);
    }
    for (const PendingEvent& pending : batch) {
        for (auto& [label, window] : windows_) {
            // Events are for the application's own pages; a page of another origin gets none.
            if (!conduct_in(window->place).bridge_open || !window->view) continue;
            if (!pending.target.empty() && pending.target != label) continue;
            bool subscribed = false;
            for (const auto& [id, name] : window->subscriptions)
                subscribed |= name == pending.event;
            if (!subscribed) continue;
            webkit_web_view_evaluate_javascript(window->view, pending.script.c_str(),
                                                static_cast<gssize>(pending.script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    }
}

}  // namespace rovu
