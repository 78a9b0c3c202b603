// An extension whose origin the host's manifest does not allow: the browser itself must refuse
// it the host, for a port and for a single message alike, without starting the host.
"use strict";

const HOST_NAME = "tech.brenholt.pellarin.bridge";

function connectError() {
  return new Promise((resolve) => {
    const port = chrome.runtime.connectNative(HOST_NAME);
    const timer = setTimeout(() => {
      port.disconnect();
      resolve("the port stayed open");
    }, 10000);
    port.onDisconnect.addListener(() => {
      clearTimeout(timer);
      resolve(chrome.runtime.lastError ? chrome.runtime.lastError.message : "no error text");
    });
  });
}

function sendError() {
  return new Promise((resolve) => {
    const hello = { protocolVersion: "1.1", session: { id: "foreign-caller-0001", epoch: 1 },
                    requestId: "foreign-1", type: "HELLO", extensionVersion: "1.0.0" };
    chrome.runtime.sendNativeMessage(HOST_NAME, hello, (answer) => {
      const error = chrome.runtime.lastError;
      resolve(error ? error.message : `an answer: ${JSON.stringify(answer)}`);
    });
  });
}

globalThis.tryHost = async () => ({ connect: await connectError(), send: await sendError() });

// The last statement: the driver waits for it before its first step.
self.workerReady = true;
