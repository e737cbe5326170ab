#pragma once
// Where a window is, as one value, and everything that follows from it: which way each
// navigation goes, whether the page bridge is open, how the page is drawn, whether our pages
// are served to it, and whether a hand-over is being timed. The GTK side
// (app_window) only carries out what is decided here. No GTK header is included here.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace rovu {

enum class Place {
    // The application's own pages, with nowhere to go.
    our_pages,
    // The application's own pages, which may leave for the armed address and nothing else.
    armed,
    // The armed address is loading and has not answered yet.
    handing_over,
    // It has answered: the CLI's page is on its way in, and its first load can still fail.
    landing,
    // The CLI's page.
    cli_page,
    // The hand-over failed; the window waits for the native side to bring it back.
    stranded,
    // The native side is bringing the window back to its start page.
    returning,
    // The window is gone.
    closed,
};

// Every place by name. The switch names each one, so a new place does not build until it
// has a name; the tests walk the places through it, from zero up, so the enumerations here
// keep their values implicit (in order, without gaps).
std::string_view place_name(Place place);

// What happens to a window, from the native side or from its page's loads.
enum class Move {
    arm,            // start_connect answered: the page may leave for this address
    leave,          // the navigation to the armed address was let through
    answered,       // the armed address answered, and WebKit is showing what it sent
    loaded,         // the first load of the CLI's page finished
    fail_handover,  // the hand-over cannot complete
    bring_back,     // the native side sends the window to its start page
    come_home,      // the start page's load, on its way back, was let through
    close,          // the window was destroyed
};

// Every move by name, as place_name.
std::string_view move_name(Move move);

// The place `move` leads to from `from`, or nothing when it does not apply there (the move is
// then ignored: an arm for a window already on the CLI's page, a late load event).
std::optional<Place> next_place(Place from, Move move);

// What each place means for the window.
struct Conduct {
    bool bridge_open;       // the message channel and the bridge script are there
    bool our_pages_served;  // requests for the application's scheme are answered
    bool plain_drawing;     // drawn without compositing (our pages are still but for a shimmer)
    bool timed;             // the hand-over has to be answered before HANDOVER_LIMIT
};
Conduct conduct_in(Place place);

// From the moment start_connect arms the address to the moment the CLI's page answers the
// window's request for it. The CLI has printed its address only once its server listens, and
// a page served from this machine answers within a second even on a busy one; what is not
// there after this long never comes, and the person would otherwise look at "Opening…" for
// ever with the CLI running behind it. It leaves room for a machine whose disk and CPU are
// saturated: the road tests, with four windows on two cores, see the answer within a second.
inline constexpr std::chrono::seconds HANDOVER_LIMIT{30};

// A top-level navigation (or a new window) as the window's place sees it.
enum class Target {
    start_page,      // the application's start page
    our_page,        // any other address of the application's scheme
    armed_address,   // exactly the armed address
    cli_origin,      // the origin of the CLI's page
    web,             // http, https or mailto elsewhere: the desktop's browser may have it
    handled_scheme,  // a scheme the desktop has a handler for (an editor's deep link)
    // data: addresses, which stay inside the page: WebKit refuses them to the top frame
    // itself, and frames may show them.
    inside_page,
    other,  // everything else: about:, file:, unknown schemes
};

// Every target by name, as place_name.
std::string_view target_name(Target target);

struct NavigationRequest {
    Target target;
    bool new_window = false;  // window.open() or a link with a target
    // The navigation comes from a person's click or key on a link or a form, or a script
    // that such an action ran; a dropped link or a script on its own is not one.
    bool by_person = false;
    // Whether another address was already handed to the desktop for the same action.
    bool action_used = false;
};

enum class Answer {
    allow,
    refuse,
    to_desktop,           // refused in the window, handed to the desktop's handler
    allow_and_leave,      // the hand-over: Move::leave
    allow_and_come_home,  // the way back: Move::come_home
    refuse_and_fail,      // refused, and the armed hand-over has failed: Move::fail_handover
};

// The navigation policy as one table over (place, request).
Answer decide_navigation(Place place, const NavigationRequest& request);

}  // namespace rovu
