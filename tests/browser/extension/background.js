// The test extension's service worker. The browser tests' driver calls runStep over the DevTools
// protocol; everything the host sees comes through the browser's own native messaging, spoken by
// the extension's client that the driver copies in beside these files. example-worker.js is the
// service-worker example of docs/client.md, which the driver writes here as it stands there: a
// worker that cannot start with it fails the first step.
import "./plan.js";
import "./example-worker.js";

{ const until = Date.now() + 4000; while (Date.now() < until) {} }

// The last statement: the driver waits for it before its first step.
self.workerReady = true;
