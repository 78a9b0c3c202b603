// A stand-in for chrome.runtime whose port follows a script: one step per posted message, each
// giving the answer, a browser disconnect, or silence. Like the browser, it sets lastError only
// while the onDisconnect listeners run, and it delivers everything asynchronously.

// The envelope the host puts around an answer to this request.
export function answerTo(request, type, body = {}) {
  return { protocolVersion: "1.1", session: request.session, requestId: request.requestId, type,
           ...body };
}

export const reply = (type, body) => (request) => ({ answer: answerTo(request, type, body) });
export const refuse = (code) => (request) => ({ answer: answerTo(request, "ERROR", { code }) });
export const browserEnds = (text) => () => ({ disconnect: text });
export const silence = () => () => ({});

// A host that answers every request as this one would if it were well.
export function wellHost(request) {
  switch (request.type) {
    case "HELLO":
      return { answer: answerTo(request, "HELLO_OK", {
        helperVersion: "0.1.0", capabilities: ["file-handoff-1"],
        platform: { os: "Windows", version: "10.0.19045", arch: "x86_64" } }) };
    case "PREPARE":
      return { answer: answerTo(request, "PREPARED", {
        preparedId: "0123456789abcdef0123456789abcdef", clipId: request.clipId,
        generation: request.generation, sha256: request.sha256, byteLength: request.byteLength,
        fileName: "Clip.mid",
        path: "C:\\cache\\entries\\0123456789abcdef0123456789abcdef\\Clip.mid" }) };
    case "RELEASE":
      return { answer: answerTo(request, "RELEASED", { preparedId: request.preparedId }) };
    case "CANCEL":
      return { answer: answerTo(request, "CANCELLED", { token: request.token, wasActive: false }) };
    case "STATUS":
      return { answer: answerTo(request, "STATUS", {
        helperVersion: "0.1.0", armed: false, preparations: 0, cache: { entries: 0, bytes: 0 } }) };
    default:
      return { answer: answerTo(request, "ERROR", { code: "BAD_REQUEST" }) };
  }
}

const tick = () => new Promise((resolve) => setImmediate(resolve));

export class ScriptedRuntime {
  // steps: functions of the posted request, used in order; after them, `then` answers. Each
  // gives { answer }, { answers: [...] }, { disconnect: text } or {} (silence).
  constructor(steps = [], { then = wellHost, onConnect = null, version = "2.4.1" } = {}) {
    this.steps = [...steps];
    this.then = then;
    this.onConnect = onConnect;
    this.version = version;
    this.lastError = undefined;
    this.connects = [];
    this.posted = [];
    this.disconnectedByClient = 0;
    // Each port's controls beside its script: answer(message) delivers an answer nobody asked
    // for, end(text) is the browser ending it.
    this.ports = [];
  }

  // The browser ends the newest port with this reason, whatever is waiting on it.
  endPort(text) {
    this.ports.at(-1).end(text);
  }

  getManifest() {
    return { version: this.version };
  }

  connectNative(hostName) {
    this.connects.push(hostName);
    const messageListeners = [];
    const disconnectListeners = [];
    let open = true;
    const runtime = this;
    const browserDisconnect = (text) => {
      if (!open) return;
      open = false;
      runtime.lastError = { message: text };
      for (const listener of disconnectListeners) listener();
      runtime.lastError = undefined;
    };
    this.ports.push({
      answer: (message) => { for (const listener of messageListeners) listener(message); },
      end: browserDisconnect,
    });
    const port = {
      onMessage: { addListener: (listener) => messageListeners.push(listener) },
      onDisconnect: { addListener: (listener) => disconnectListeners.push(listener) },
      postMessage(message) {
        if (!open) throw new Error("Attempting to use a disconnected port object");
        // What the browser sends is JSON: the host never sees the caller's objects.
        const request = JSON.parse(JSON.stringify(message));
        runtime.posted.push(request);
        const step = runtime.steps.length > 0 ? runtime.steps.shift() : runtime.then;
        const action = step(request);
        tick().then(() => {
          if (!open) return;
          const answers = action.answer !== undefined ? [action.answer] : action.answers ?? [];
          for (const answer of answers) {
            for (const listener of messageListeners) listener(answer);
          }
          if (action.disconnect !== undefined) browserDisconnect(action.disconnect);
        });
      },
      disconnect() {
        open = false;
        runtime.disconnectedByClient += 1;
      },
    };
    if (this.onConnect !== null) tick().then(() => browserDisconnect(this.onConnect));
    return port;
  }
}
