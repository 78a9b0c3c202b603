// The test extension's service worker. The browser tests' driver calls runStep over the DevTools
// protocol; everything the host sees comes through the browser's own native messaging.
"use strict";

importScripts("clips.js", "host-port.js", "step-record.js", "plan.js");
