// The command-line maintenance modes: --self-test checks the platform and the cache, --sweep
// runs one sweep and reports it.
#include "host/HostConstants.h"
#include "host/HostMode.h"
#include "host/HostOutput.h"
#include "host/cache/CacheRoot.h"
#include "host/cache/ClipCache.h"
#include "host/modes/Modes.h"
#include "host/session/PlatformObject.h"
#include "lib/files/Files.h"
#include "lib/system/PlatformDescription.h"
#include "lib/system/SystemClock.h"
#include "lib/system/SystemRandom.h"
#include "lib/system/WideText.h"
#include "lib/text/Hex.h"

#include <exception>

namespace pellarin {
namespace {

// Opens the cache and writes and deletes one new, flushed file in its root.
bool cacheIsUsable() {
    try {
        const SystemClock clock;
        SystemRandom random;
        const std::wstring root = cacheRootFolder();
        ClipCache::open(root, HostLimits(), clock, random);
        const std::wstring probe = root + L"\\self-test-" + toUtf16(toHex(random.bytes(8)));
        files::writeNewFile(probe, {});
        files::removeTree(probe);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

JsonValue sweepDocument(const SweepResult& result) {
    return JsonValue::object({
        {"deleted", static_cast<double>(result.deleted)},
        {"kept", static_cast<double>(result.kept)},
        {"owned", static_cast<double>(result.owned)},
        {"temporariesDeleted", static_cast<double>(result.temporariesDeleted)},
        {"skipped", result.skipped},
    });
}

} // namespace

int runSelfTest() {
    JsonValue document = versionDocument();
    document.set("platform", platformObject(describePlatform()));
    const bool usable = cacheIsUsable();
    document.set("cache", usable ? "ok" : "unavailable");
    printJsonLine(document);
    return usable ? 0 : 1;
}

int runSweep() {
    try {
        const SystemClock clock;
        SystemRandom random;
        ClipCache cache = ClipCache::open(cacheRootFolder(), HostLimits(), clock, random);
        printJsonLine(sweepDocument(cache.sweepIfFree()));
        return 0;
    } catch (const std::exception&) {
        logLine("cache-unavailable");
        return 1;
    }
}

} // namespace pellarin
