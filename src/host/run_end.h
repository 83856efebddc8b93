#pragma once

namespace kestal {

// Ends the run. Thrown by the exit screen, the abort path and the door layer's
// own ends once their last words are on the screen; caught at the top of the run,
// which restores the terminal and returns exit status 0. Deliberately not derived
// from std::exception, so that no handler for ordinary errors swallows it.
struct RunEnd {};

}  // namespace kestal
