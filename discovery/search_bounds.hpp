#pragma once
// How long discovery lets a child run. A start-up file or a "node" that never finishes must
// not hold the waiting room forever, so every child of a search has a bound.
#include <chrono>

namespace rovu {

// The login shell's PATH probe; past it the shell's whole session is killed.
inline constexpr std::chrono::milliseconds LOGIN_SHELL_BOUND{10'000};
// One candidate's -v run; past it the candidate is killed and reported as timed out.
inline constexpr std::chrono::milliseconds NODE_ANSWER_BOUND{10'000};

struct SearchBounds {
    std::chrono::milliseconds login_shell = LOGIN_SHELL_BOUND;
    std::chrono::milliseconds node_answer = NODE_ANSWER_BOUND;
};

}  // namespace rovu
