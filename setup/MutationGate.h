// A seam for transaction tests: every registry or file call of the setup that changes something
// asks the gate first, and a test can make the N-th such call fail as the system call would.
#pragma once

#include <functional>

namespace setup {

// 1 fails the next mutating call, 2 the one after it, and so on; 0 (the default) never fails.
void failMutationNumber(int number);

// Counts one mutating call; false when this is the call that is to fail.
bool mutationAllowed();

// Called at the start of every counted call, so tests can see the order of the changes.
void observeMutations(std::function<void()> observer);

} // namespace setup
