// The test extension's service worker. The browser tests' driver calls runStep over the DevTools
// protocol; everything the host sees comes through the browser's own native messaging.
"use strict";

{ const until = Date.now() + 4000; while (Date.now() < until) {} }
importScripts("clips.js", "host-port.js", "step-record.js", "plan.js");

// The last statement: the driver waits for it before its first step.
self.workerReady = true;
