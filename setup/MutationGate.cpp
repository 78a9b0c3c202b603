#include "setup/MutationGate.h"

namespace setup {
namespace {

// The setup is single-threaded, so plain counters suffice.
int failingNumber = 0;
int callsSinceArmed = 0;

} // namespace

void failMutationNumber(int number) {
    failingNumber = number;
    callsSinceArmed = 0;
}

bool mutationAllowed() {
    if (failingNumber == 0) {
        return true;
    }
    return ++callsSinceArmed != failingNumber;
}

} // namespace setup
