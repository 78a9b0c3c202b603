// The connection test against the real signed host that the setup embeds.
#include "TrustFixture.h"
#include "setup/ConnectionTest.h"
#include "setup/Failure.h"

namespace setup {
namespace {

TEST(RealHostConnection, TheEmbeddedHostPasses) {
    try {
        testConnection(testing::windowsPath(SETUP_SIGNED_HOST));
    } catch (const Failure& failure) {
        ADD_FAILURE() << pellarin::toUtf8(failure.message());
    }
}

} // namespace
} // namespace setup
