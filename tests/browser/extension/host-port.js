// One connectNative port to the host. Answers arrive in request order, so each answer settles the
// oldest waiting request; a request that gets no answer in time leaves the port unusable, because
// a late answer could no longer be told apart from the next one.
"use strict";

const HOST_NAME = "tech.brenholt.pellarin.bridge";

class HostPort {
  constructor(label) {
    this.label = label;
    this.waiting = [];
    this.unasked = [];
    this.closedWith = null;
    this.unusable = null;
    this.browserError = null;
    this.port = chrome.runtime.connectNative(HOST_NAME);
    this.port.onMessage.addListener((answer) => this.settle(answer));
    this.port.onDisconnect.addListener(() => {
      this.browserError = chrome.runtime.lastError ? chrome.runtime.lastError.message : "";
      this.close(`the port closed: "${this.browserError}"`);
    });
  }

  settle(answer) {
    const waiter = this.waiting.shift();
    if (!waiter) {
      this.unasked.push(answer);
      return;
    }
    clearTimeout(waiter.timer);
    waiter.resolve(answer);
  }

  close(reason) {
    this.closedWith = reason;
    for (const waiter of this.waiting.splice(0)) {
      clearTimeout(waiter.timer);
      waiter.reject(new Error(reason));
    }
  }

  isOpen() {
    return this.closedWith === null;
  }

  request(message, timeoutMs = 15000) {
    if (this.closedWith !== null) return Promise.reject(new Error(this.closedWith));
    if (this.unusable !== null) return Promise.reject(new Error(this.unusable));
    return new Promise((resolve, reject) => {
      const waiter = { resolve, reject };
      waiter.timer = setTimeout(() => {
        this.waiting.splice(this.waiting.indexOf(waiter), 1);
        this.unusable = `an earlier request got no answer within ${timeoutMs} ms`;
        reject(new Error(`no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      this.waiting.push(waiter);
      try {
        this.port.postMessage(message);
      } catch (error) {
        this.waiting.splice(this.waiting.indexOf(waiter), 1);
        clearTimeout(waiter.timer);
        reject(new Error(`postMessage threw: ${error.message}`));
      }
    });
  }

  // Waits for the first thing the host does after a request: answer it or go away.
  firstEvent(message, timeoutMs) {
    return this.request(message, timeoutMs).then(
      (answer) => ({ outcome: "answer", answer }),
      (error) => this.browserError !== null
                     ? { outcome: "closed", text: this.browserError }
                     : { outcome: "no-answer", text: error.message });
  }

  disconnect() {
    if (this.closedWith === null) {
      this.port.disconnect();
      this.close("the port was disconnected by the test");
    }
  }
}

function sendNative(message) {
  return new Promise((resolve) => {
    chrome.runtime.sendNativeMessage(HOST_NAME, message, (answer) => {
      const error = chrome.runtime.lastError;
      resolve(error ? { error: error.message } : { answer });
    });
  });
}
