// What the window does for the CLI's page without needing a window: how a close asks the
// page, why a web process died and what follows, and where the kernel counts its
// out-of-memory kills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/oom_kills.hpp"
#include "shell/page_close.hpp"
#include "shell/spelling_languages.hpp"
#include "shell/web_process_deaths.hpp"

namespace rovu {
namespace {

using S = CloseState;
using E = CloseEvent;
using A = CloseAction;

// Each row is a single call to next_close_step, which gets its whole input as state, event and
// context, so rows need no order and no window. Read together they trace a full close: open asks
// the page and goes to asking, a shown question stops the limit, leave goes back to asking with
// the limit started again, and a limit that then passes closes the window.
TEST(PageClose, TheTableOfStepsAndEvents) {
    // Only cli_page is set here, yet this context must lead to asking the page. That holds only
    // while the defaults mean a responsive page with no dialog open; the two contexts below each
    // change one of these and must close at once instead.
    const CloseContext page{.cli_page = true};
    const CloseContext ours{.cli_page = false};
    const CloseContext hung{.cli_page = true, .responsive = false};
    const CloseContext held{.cli_page = true, .page_dialog_open = true};
    struct Case {
        const char* what;
        S from;
        E event;
        CloseContext context;
        S to;
        A action;
    };
    // In every row that closes, the state returns to open rather than to a closed state. The
    // limit_passed rows show why the state matters: the same event closes from asking but does
    // nothing from question or open, so a timer that fires late cannot shut a window the person
    // chose to keep.
    const Case cases[] = {
        {"the CLI's page is asked", S::open, E::requested, page, S::asking, A::ask_page},
        {"our pages close at once", S::open, E::requested, ours, S::open, A::close_now},
        {"a hung web process closes at once", S::open, E::requested, hung, S::open, A::close_now},
        {"a page held by its own dialog closes at once", S::open, E::requested, held, S::open,
         A::close_now},
        {"a page that agrees closes", S::asking, E::page_closed, page, S::open, A::close_now},
        {"window.close() closes", S::open, E::page_closed, page, S::open, A::close_now},
        {"no answer within the limit closes", S::asking, E::limit_passed, page, S::open,
         A::close_now},
        {"a second close while asking closes", S::asking, E::requested, page, S::open,
         A::close_now},
        {"the question stops the clock", S::asking, E::question_shown, page, S::question,
         A::stop_limit},
        {"the limit does not hurry the person", S::question, E::limit_passed, page, S::question,
         A::none},
        {"a close while the question is up closes", S::question, E::requested, page, S::open,
         A::close_now},
        {"stay keeps the window", S::question, E::stay, page, S::open, A::none},
        {"leave lets WebKit close, within the limit", S::question, E::leave, page, S::asking,
         A::start_limit},
        {"a late limit after staying does nothing", S::open, E::limit_passed, page, S::open,
         A::none},
        {"a link's leave-page question is not timed", S::open, E::question_shown, page, S::open,
         A::none},
        {"an answer to a link's question is the page's own", S::open, E::leave, page, S::open,
         A::none},
    };
    for (const Case& c : cases) {
        const CloseStep step = next_close_step(c.from, c.event, c.context);
        EXPECT_EQ(step.state, c.to) << c.what;
        EXPECT_EQ(step.action, c.action) << c.what;
    }
}

// Memory evidence outranks drawing: a kill by the kernel counts as memory whether or not the page
// had drawn. Drawn only splits the deaths that have no memory evidence, and an empty Death is a
// crash before drawing.
TEST(WebProcessDeaths, CausesAreToldApart) {
    struct Case {
        Death death;
        DeathCause cause;
    };
    const Case cases[] = {
        {{.memory_limit = true}, DeathCause::memory},
        {{.oom_killed = true, .drawn = true}, DeathCause::memory},
        {{.oom_killed = true}, DeathCause::memory},
        {{.drawn = true}, DeathCause::crash_after_drawn},
        {{}, DeathCause::crash_before_drawn},
    };
    for (const Case& c : cases) EXPECT_EQ(cause_of(c.death), c.cause);
}

TEST(WebProcessDeaths, EachCauseHasItsBoundAndItsWords) {
    using D = DeathCause;
    using After = AfterDeath;
    struct Case {
        const char* what;
        std::vector<std::pair<D, bool>> deaths;  // cause, shown long before it
        std::vector<After> after;
    };
    // The flag, not the cause, restarts a count: crash_after_drawn with false still moves on to
    // reload_safely, while the third one, with true, is a first death again and gets a plain
    // reload. In the last row the fourth death is only the second crash, so it gives
    // reload_safely; the memory death in between neither adds to the crash count nor clears it.
    const Case cases[] = {
        {"crashes: again, plainly, give up",
         {{D::crash_before_drawn, false},
          {D::crash_before_drawn, false},
          {D::crash_before_drawn, false}},
         {After::reload, After::reload_safely, After::give_up}},
        {"memory never changes the renderer",
         {{D::memory, false}, {D::memory, false}, {D::memory, false}},
         {After::reload, After::reload, After::give_up}},
        {"a page in use starts the count afresh",
         {{D::crash_after_drawn, false},
          {D::crash_after_drawn, false},
          {D::crash_after_drawn, true}},
         {After::reload, After::reload_safely, After::reload}},
        {"memory and crashes are counted apart",
         {{D::memory, false},
          {D::crash_before_drawn, false},
          {D::memory, false},
          {D::crash_before_drawn, false}},
         {After::reload, After::reload, After::reload, After::reload_safely}},
    };
    for (const Case& c : cases) {
        // The count carries over from one next() call to the following one, so each row needs a
        // fresh object and its deaths must be fed in order.
        DeathCount count;
        for (std::size_t i = 0; i < c.deaths.size(); ++i)
            EXPECT_EQ(count.next(c.deaths[i].first, c.deaths[i].second), c.after[i])
                << c.what << ", death " << i + 1;
    }
    EXPECT_EQ(reload_notice(D::memory, After::reload),
              "The page ran out of memory and was reloaded.");
    EXPECT_EQ(reload_notice(D::crash_after_drawn, After::reload),
              "The page stopped unexpectedly and was reloaded.");
    // Only a page that never drew points to the graphics driver. The other two reasons must not
    // mention it, as it would send the person after the wrong cause.
    const std::string driver = "graphics driver";
    EXPECT_NE(give_up_reason(D::crash_before_drawn, 3).find(driver), std::string::npos);
    EXPECT_EQ(give_up_reason(D::crash_after_drawn, 3).find(driver), std::string::npos);
    EXPECT_EQ(give_up_reason(D::memory, 3).find(driver), std::string::npos);
    EXPECT_NE(give_up_reason(D::memory, 3).find("ran out of memory 3 times in a row"),
              std::string::npos);
}

TEST(OomKills, TheMemoryCgroupOnEitherHierarchy) {
    // Mount lines in the kernel's mountinfo layout: the fourth field is the root inside the
    // hierarchy, the fifth the mount point, and the type follows the dash. Here the memory
    // controller has its own cgroup mount beside a cgroup2 one.
    const std::string hybrid_mounts =
        "30 25 0:26 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
        "31 30 0:27 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
        "35 30 0:31 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
        "36 30 0:32 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";
    const std::string hybrid = "4:memory:/app/x\n1:cpu,cpuacct:/\n0::/user.slice/app.scope\n";
    // The flag picks the hierarchy: false joins the memory mount with the path of the "memory"
    // line, true joins the cgroup2 mount with the path of the "0::" line.
    EXPECT_EQ(memory_cgroup_dir(hybrid, hybrid_mounts, false), "/sys/fs/cgroup/memory/app/x");
    EXPECT_EQ(memory_cgroup_dir(hybrid, hybrid_mounts, true),
              "/sys/fs/cgroup/unified/user.slice/app.scope");
    const std::string unified_mounts = "24 1 0:22 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    EXPECT_EQ(memory_cgroup_dir("0::/user.slice/a.scope\n", unified_mounts, true),
              "/sys/fs/cgroup/user.slice/a.scope");
    // The root path adds nothing, not even a trailing slash.
    EXPECT_EQ(memory_cgroup_dir("0::/\n", unified_mounts, true), "/sys/fs/cgroup");
    // Both the process's line and a matching mount are needed. This one lacks a memory line, the
    // next has the line but no mount for it, and each gives an empty path.
    EXPECT_EQ(memory_cgroup_dir("0::/a\n", unified_mounts, false), "");
    EXPECT_EQ(memory_cgroup_dir("4:memory:/a\n", unified_mounts, false), "");
    // A bind of a sub-folder of the hierarchy is not where the path starts.
    EXPECT_EQ(
        memory_cgroup_dir("0::/a\n", "24 1 0:22 /a /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", true),
        "");

    EXPECT_EQ(oom_kill_count("low 0\nhigh 0\nmax 3\noom 2\noom_kill 2\noom_group_kill 0\n"), 2u);
    // The key must match whole: taking oom_kill_disable for oom_kill would give 0 instead of 17.
    EXPECT_EQ(oom_kill_count("oom_kill_disable 0\nunder_oom 0\noom_kill 17\n"), 17u);
    // A missing or unreadable count is nullopt, kept apart from a real count of zero.
    EXPECT_EQ(oom_kill_count("oom_kill_disable 0\nunder_oom 0\n"), std::nullopt);
    EXPECT_EQ(oom_kill_count("oom_kill x\n"), std::nullopt);
    EXPECT_EQ(oom_kill_count(""), std::nullopt);
}

TEST(SpellingLanguages, EachTagFindsTheDictionaryThatServesIt) {
    const std::vector<std::string> debian = {"de_BE", "de_DE", "de_LU", "en_US", "fr", "pt_PT"};
    struct Case {
        std::vector<std::string> tags;
        std::vector<std::string> chosen;
    };
    const Case cases[] = {
        {{"en-US"}, {"en_US"}},
        {{"de"}, {"de_DE"}},        // the language's own region
        {{"de-CH"}, {"de_DE"}},     // a region without one: the language's
        {{"fr-CA", "fr"}, {"fr"}},  // the plain dictionary, once
        {{"pt"}, {"pt_PT"}},        // the first of the language's
        {{"en-GB", "de-AT"}, {"en_US", "de_DE"}},
        {{"xx", "ja"}, {}},  // nothing installed for them
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spelling_languages(c.tags, debian), c.chosen) << c.tags.size();
    // With no de_DE, the choice is de_AT although de_LU is listed first, so the order of the
    // installed list does not decide.
    EXPECT_EQ(spelling_languages({"de"}, {"de_LU", "de_AT"}), std::vector<std::string>{"de_AT"});
}

}  // namespace
}  // namespace rovu
