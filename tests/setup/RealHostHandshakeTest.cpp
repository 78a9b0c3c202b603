// The host handshake against the real signed host that the setup embeds.
#include "TrustFixture.h"
#include "setup/trust/HostHandshake.h"
#include "setup/ui/Failure.h"

namespace setup {
namespace {

TEST(RealHostHandshake, TheEmbeddedHostPasses) {
    try {
        testConnection(testing::windowsPath(SETUP_SIGNED_HOST));
    } catch (const Failure& failure) {
        ADD_FAILURE() << pellarin::toUtf8(failure.message());
    }
}

} // namespace
} // namespace setup
