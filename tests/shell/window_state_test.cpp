// The window's places and the navigation table, checked for the promises the shell makes
// whatever the table's rows say in detail: nothing but the armed address takes the window
// from our pages, nothing takes it back into them but the native side's return, the bridge is
// open exactly where our pages are, and only a person's unused action reaches the desktop.
#include "shell/gtk/window_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace rovu {
namespace {

// Every value of an enumeration, as its name function knows them: each name function
// switches over every value (a new one does not build without a name), so a new place,
// target or move is in these lists, and in every test below, without anyone adding it.
template <class Enum>
std::vector<Enum> every(std::string_view (*name)(Enum)) {
    std::vector<Enum> all;
    for (int i = 0; name(static_cast<Enum>(i)) != "?"; ++i) all.push_back(static_cast<Enum>(i));
    return all;
}

const std::vector<Place> PLACES = every(place_name);
const std::vector<Target> TARGETS = every(target_name);
const std::vector<Move> MOVES = every(move_name);

// Every request: each target, in a new window or not, by a person or not, action used or not.
std::vector<NavigationRequest> every_request() {
    std::vector<NavigationRequest> all;
    for (const Target target : TARGETS)
        for (const bool new_window : {false, true})
            for (const bool by_person : {false, true})
                for (const bool used : {false, true})
                    all.push_back({target, new_window, by_person, used});
    return all;
}

bool on_our_pages(Place place) {
    return place == Place::our_pages || place == Place::armed;
}

TEST(WindowState, EveryPlaceTargetAndMoveIsNamedOnce) {
    // The walk goes past the first few values: the last of each the table knew when this
    // was written are in the lists.
    EXPECT_TRUE(std::count(PLACES.begin(), PLACES.end(), Place::closed));
    EXPECT_TRUE(std::count(MOVES.begin(), MOVES.end(), Move::close));
    EXPECT_TRUE(std::count(TARGETS.begin(), TARGETS.end(), Target::other));
    std::set<std::string_view> names;
    for (const Place place : PLACES) EXPECT_TRUE(names.insert(place_name(place)).second);
    names.clear();
    for (const Target target : TARGETS) EXPECT_TRUE(names.insert(target_name(target)).second);
    names.clear();
    for (const Move move : MOVES) EXPECT_TRUE(names.insert(move_name(move)).second);
}

TEST(WindowState, EveryPlaceCanBeReachedAndEveryMoveLeadsSomewhere) {
    // A place no move leads to, or a move no place takes, is a row the window never uses.
    std::set<Place> reached{Place::our_pages};
    std::vector<Place> to_visit{Place::our_pages};
    std::set<Move> used;
    while (!to_visit.empty()) {
        const Place from = to_visit.back();
        to_visit.pop_back();
        for (const Move move : MOVES)
            if (const auto next = next_place(from, move)) {
                used.insert(move);
                if (reached.insert(*next).second) to_visit.push_back(*next);
            }
    }
    for (const Place place : PLACES) EXPECT_TRUE(reached.count(place)) << place_name(place);
    for (const Move move : MOVES) EXPECT_TRUE(used.count(move)) << move_name(move);
}

TEST(WindowState, OnlyTheArmedAddressLeadsOutOfOurPages) {
    for (const Place place : {Place::our_pages, Place::armed})
        for (const NavigationRequest& r : every_request()) {
            const Answer answer = decide_navigation(place, r);
            const bool ours = r.target == Target::start_page || r.target == Target::our_page;
            SCOPED_TRACE(std::string(place_name(place)) + ", " +
                         std::string(target_name(r.target)));
            EXPECT_NE(answer, Answer::to_desktop);
            if (answer == Answer::allow) {
                EXPECT_TRUE(ours && !r.new_window);
            }
            if (answer == Answer::allow_and_leave) {
                EXPECT_TRUE(place == Place::armed && r.target == Target::armed_address &&
                            !r.new_window);
            }
        }
}

TEST(WindowState, NothingComesBackIntoOurPagesButTheNativeSidesReturn) {
    for (const Place place : PLACES) {
        if (on_our_pages(place)) continue;
        for (const NavigationRequest& r : every_request()) {
            if (r.target != Target::start_page && r.target != Target::our_page) continue;
            const Answer answer = decide_navigation(place, r);
            SCOPED_TRACE(place_name(place));
            if (place == Place::returning && r.target == Target::start_page && !r.new_window) {
                EXPECT_EQ(answer, Answer::allow_and_come_home);
            } else
                EXPECT_EQ(answer, Answer::refuse);
        }
    }
}

TEST(WindowState, OnlyAPersonsUnusedActionReachesTheDesktopAndNoSecondWindowOpens) {
    for (const Place place : PLACES)
        for (const NavigationRequest& r : every_request()) {
            const Answer answer = decide_navigation(place, r);
            SCOPED_TRACE(place_name(place));
            if (answer == Answer::to_desktop) {
                EXPECT_TRUE(r.by_person && !r.action_used);
                EXPECT_TRUE(r.target == Target::web || r.target == Target::handled_scheme ||
                            r.target == Target::cli_origin);
            }
            if (r.new_window) {
                EXPECT_TRUE(answer == Answer::refuse || answer == Answer::to_desktop);
            }
            // On the CLI's page nothing but its own origin (and what stays inside a page)
            // is ever shown in the window.
            if (place == Place::cli_page && answer == Answer::allow) {
                EXPECT_TRUE(r.target == Target::cli_origin || r.target == Target::inside_page);
            }
        }
}

TEST(WindowState, TheBridgeIsOpenExactlyWhereOurPagesAreServedAndTimingEndsWithTheAnswer) {
    for (const Place place : PLACES) {
        const Conduct conduct = conduct_in(place);
        SCOPED_TRACE(place_name(place));
        EXPECT_EQ(conduct.bridge_open, on_our_pages(place));
        EXPECT_EQ(conduct.our_pages_served, on_our_pages(place));
        EXPECT_EQ(conduct.timed, place == Place::armed || place == Place::handing_over);
    }
    // The road of a hand-over, and the ways back.
    EXPECT_EQ(next_place(Place::our_pages, Move::arm), Place::armed);
    EXPECT_EQ(next_place(Place::armed, Move::leave), Place::handing_over);
    EXPECT_EQ(next_place(Place::handing_over, Move::answered), Place::landing);
    EXPECT_FALSE(conduct_in(*next_place(Place::handing_over, Move::answered)).timed);
    EXPECT_EQ(next_place(Place::landing, Move::loaded), Place::cli_page);
    EXPECT_EQ(next_place(Place::cli_page, Move::bring_back), Place::returning);
    EXPECT_EQ(next_place(Place::returning, Move::come_home), Place::our_pages);
    for (const Place from : {Place::armed, Place::handing_over, Place::landing})
        EXPECT_EQ(next_place(from, Move::fail_handover), Place::stranded);
    // A hand-over that has arrived cannot fail any more, and a window on the CLI's page is
    // never armed again.
    EXPECT_FALSE(next_place(Place::cli_page, Move::fail_handover));
    EXPECT_FALSE(next_place(Place::cli_page, Move::arm));
}

TEST(WindowState, AClosedWindowGoesNowhere) {
    for (const Move move : MOVES) EXPECT_FALSE(next_place(Place::closed, move));
    for (const Place place : PLACES)
        if (place != Place::closed) {
            EXPECT_EQ(next_place(place, Move::close), Place::closed);
        }
}

}  // namespace
}  // namespace rovu
