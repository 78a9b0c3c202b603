// One sendNativeMessage per host name, each with its own time-out: Chromium drops an answer that
// is not JSON without a word, and a host that never answers would hold the table up.
"use strict";

function tryHost(name, timeoutMs) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ name, error: "time-out" }), timeoutMs);
    chrome.runtime.sendNativeMessage(name, { ping: name }, (reply) => {
      clearTimeout(timer);
      const failure = chrome.runtime.lastError;
      resolve(failure ? { name, error: failure.message } : { name, reply });
    });
  });
}

self.tryHosts = (names, timeoutMs) => Promise.all(names.map((name) => tryHost(name, timeoutMs)));
self.workerReady = true;
