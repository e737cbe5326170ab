#include "shell/page_close.hpp"

namespace rovu {

CloseStep next_close_step(CloseState state, CloseEvent event, const CloseContext& context) {
    switch (event) {
        case CloseEvent::page_closed:
            return {CloseState::open, CloseAction::close_now};
        case CloseEvent::requested:
            // Asked again while the page is asked or its question is up: the person means it.
            if (state != CloseState::open) return {CloseState::open, CloseAction::close_now};
            // A page held by its own dialog cannot answer; a busy or hung one would not.
            if (!context.cli_page || !context.responsive || context.page_dialog_open)
                return {CloseState::open, CloseAction::close_now};
            return {CloseState::asking, CloseAction::ask_page};
        case CloseEvent::limit_passed:
            if (state == CloseState::asking) return {CloseState::open, CloseAction::close_now};
            return {state, CloseAction::none};
        case CloseEvent::question_shown:
            // A leave-page question that comes while nothing is being closed is the page's own
            // navigation asking: not ours to time.
            if (state == CloseState::asking) return {CloseState::question, CloseAction::stop_limit};
            return {state, CloseAction::none};
        case CloseEvent::stay:
            if (state == CloseState::question) return {CloseState::open, CloseAction::none};
            return {state, CloseAction::none};
        case CloseEvent::leave:
            if (state == CloseState::question)
                return {CloseState::asking, CloseAction::start_limit};
            return {state, CloseAction::none};
    }
    return {state, CloseAction::none};
}

}  // namespace rovu
