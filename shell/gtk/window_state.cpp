#include "shell/gtk/window_state.hpp"

namespace rovu {

std::string_view place_name(Place place) {
    switch (place) {
        case Place::our_pages:
            return "our pages";
        case Place::armed:
            return "armed";
        case Place::handing_over:
            return "handing over";
        case Place::landing:
            return "landing";
        case Place::cli_page:
            return "the CLI's page";
        case Place::stranded:
            return "stranded";
        case Place::returning:
            return "returning";
        case Place::closed:
            return "closed";
    }
    return "?";
}

std::string_view move_name(Move move) {
    switch (move) {
        case Move::arm:
            return "arm";
        case Move::leave:
            return "leave";
        case Move::answered:
            return "answered";
        case Move::loaded:
            return "loaded";
        case Move::fail_handover:
            return "fail the hand-over";
        case Move::bring_back:
            return "bring back";
        case Move::come_home:
            return "come home";
        case Move::close:
            return "close";
    }
    return "?";
}

std::string_view target_name(Target target) {
    switch (target) {
        case Target::start_page:
            return "the start page";
        case Target::our_page:
            return "another of our pages";
        case Target::armed_address:
            return "the armed address";
        case Target::cli_origin:
            return "the CLI's origin";
        case Target::web:
            return "the web";
        case Target::handled_scheme:
            return "a scheme the desktop handles";
        case Target::inside_page:
            return "inside the page";
        case Target::other:
            return "anything else";
    }
    return "?";
}

std::optional<Place> next_place(Place from, Move move) {
    if (from == Place::closed) return std::nullopt;
    switch (move) {
        case Move::close:
            return Place::closed;
        case Move::bring_back:
            return Place::returning;
        case Move::come_home:
            if (from == Place::returning) return Place::our_pages;
            return std::nullopt;
        case Move::arm:
            // A new answer of start_connect replaces the armed address.
            if (from == Place::our_pages || from == Place::armed) return Place::armed;
            return std::nullopt;
        case Move::leave:
            if (from == Place::armed) return Place::handing_over;
            return std::nullopt;
        case Move::answered:
            if (from == Place::handing_over) return Place::landing;
            return std::nullopt;
        case Move::loaded:
            // A load that finishes without having answered (WebKit skips the answer for
            // some loads) has arrived all the same.
            if (from == Place::handing_over || from == Place::landing) return Place::cli_page;
            return std::nullopt;
        case Move::fail_handover:
            if (from == Place::armed || from == Place::handing_over || from == Place::landing)
                return Place::stranded;
            return std::nullopt;
    }
    return std::nullopt;
}

Conduct conduct_in(Place place) {
    switch (place) {
        case Place::our_pages:
            return {.bridge_open = true,
                    .our_pages_served = true,
                    .plain_drawing = true,
                    .timed = false};
        case Place::armed:
            return {.bridge_open = true,
                    .our_pages_served = true,
                    .plain_drawing = true,
                    .timed = true};
        case Place::handing_over:
            return {.bridge_open = false,
                    .our_pages_served = false,
                    .plain_drawing = false,
                    .timed = true};
        case Place::landing:
        case Place::cli_page:
        case Place::stranded:
            return {.bridge_open = false,
                    .our_pages_served = false,
                    .plain_drawing = false,
                    .timed = false};
        case Place::returning:
            // The start page's own request finds the window back on our pages (come_home is
            // decided before WebKit asks for it), so nothing is served on the way.
            return {.bridge_open = false,
                    .our_pages_served = false,
                    .plain_drawing = true,
                    .timed = false};
        case Place::closed:
            return {.bridge_open = false,
                    .our_pages_served = false,
                    .plain_drawing = false,
                    .timed = false};
    }
    return {};
}

namespace {

// On the CLI's page: a person's action takes an address the window will not show to the
// desktop, once per action; anything else stays refused. A scheme handler is run for a
// person's click only, and an address only the browser can show is never the window's.
Answer from_the_cli_page(const NavigationRequest& request) {
    switch (request.target) {
        case Target::cli_origin:
            // A new window of the CLI's own origin still has no second window to go to.
            if (!request.new_window) return Answer::allow;
            [[fallthrough]];
        case Target::web:
        case Target::handled_scheme:
            return request.by_person && !request.action_used ? Answer::to_desktop : Answer::refuse;
        case Target::inside_page:
            return request.new_window ? Answer::refuse : Answer::allow;
        case Target::start_page:
        case Target::our_page:
        case Target::armed_address:
        case Target::other:
            return Answer::refuse;
    }
    return Answer::refuse;
}

}  // namespace

Answer decide_navigation(Place place, const NavigationRequest& request) {
    const bool ours = request.target == Target::start_page || request.target == Target::our_page;
    switch (place) {
        case Place::our_pages:
            // A dropped file or link, a stray script: nothing takes the window from our pages
            // but the hand-over the native side armed; one window is all there is.
            if (request.new_window) return Answer::refuse;
            return ours ? Answer::allow : Answer::refuse;
        case Place::armed:
            if (request.new_window) return Answer::refuse;
            if (request.target == Target::armed_address) return Answer::allow_and_leave;
            if (ours) return Answer::allow;
            // The page was told to go to the armed address and went elsewhere: it never will.
            return Answer::refuse_and_fail;
        case Place::handing_over:
        case Place::landing:
        case Place::cli_page:
            return from_the_cli_page(request);
        case Place::returning:
            // On its way back to the start page: nowhere else.
            return request.target == Target::start_page && !request.new_window
                       ? Answer::allow_and_come_home
                       : Answer::refuse;
        case Place::stranded:
        case Place::closed:
            return Answer::refuse;
    }
    return Answer::refuse;
}

}  // namespace rovu
