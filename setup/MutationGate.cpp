#include "setup/MutationGate.h"

namespace setup {
namespace {

// The setup is single-threaded, so plain counters suffice.
int failingNumber = 0;
int callsSinceArmed = 0;

std::function<void()>& observer() {
    static std::function<void()> installed;
    return installed;
}

} // namespace

void failMutationNumber(int number) {
    failingNumber = number;
    callsSinceArmed = 0;
}

void observeMutations(std::function<void()> observer) {
    setup::observer() = std::move(observer);
}

bool mutationAllowed() {
    if (observer()) {
        observer()();
    }
    if (failingNumber == 0) {
        return true;
    }
    return ++callsSinceArmed != failingNumber;
}

} // namespace setup
