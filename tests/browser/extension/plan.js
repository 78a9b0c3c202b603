// The test plan: each step speaks protocol 1.1 to the real host through the browser's native
// messaging and records what it found. The driver runs the steps in order and checks, between
// them, what only it can see: files in the Wine prefix, host processes, a sweep started by hand.
"use strict";

const MAX_CLIP_BYTES = 16777216;
const MAX_FRAME_BYTES = 25165824;
const BIG_REQUEST_TIMEOUT_MS = 60000;

let requestCounter = 0;

function newSession() {
  return { id: `browser-${toHex(crypto.getRandomValues(new Uint8Array(12)))}`, epoch: 1 };
}

function requestOf(session, type, body = {}, requestId = `r${++requestCounter}`) {
  return { protocolVersion: "1.1", session, requestId, type, ...body };
}

const hello = (session) => requestOf(session, "HELLO", { extensionVersion: "1.0.0" });
const status = (session, body) => requestOf(session, "STATUS", body);

async function prepareOf(session, bytes, fields = {}) {
  return requestOf(session, "PREPARE", {
    clipId: "melody",
    generation: 1,
    byteLength: bytes.length,
    sha256: await sha256Hex(bytes),
    midiBase64: toBase64(bytes),
    suggestedName: "Browser Melody",
    ...fields,
  });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function checkHello(record, what, answer) {
  record.equal(`${what}: helperVersion`, globalThis.helperVersion, answer.helperVersion);
  record.equal(`${what}: capabilities`, ["file-handoff-1"], answer.capabilities);
  const platform = answer.platform ?? {};
  record.equal(`${what}: platform.os`, "Windows", platform.os);
  record.equal(`${what}: platform.arch`, "x86_64", platform.arch);
  record.holds(`${what}: platform.version`, "a non-empty string",
               typeof platform.version === "string" && platform.version !== "", platform.version);
}

function checkStatus(record, what, answer, preparations) {
  record.equal(`${what}: preparations`, preparations, answer.preparations);
  record.equal(`${what}: armed`, false, answer.armed);
  record.equal(`${what}: helperVersion`, globalThis.helperVersion, answer.helperVersion);
  const cache = answer.cache ?? {};
  record.holds(`${what}: cache`, "entries and bytes as whole numbers",
               Number.isInteger(cache.entries) && Number.isInteger(cache.bytes), answer.cache);
}

function checkPrepared(record, what, answer, request) {
  for (const key of ["clipId", "generation", "sha256", "byteLength"]) {
    record.equal(`${what}: ${key}`, request[key], answer[key]);
  }
  const id = String(answer.preparedId);
  const name = String(answer.fileName);
  const path = String(answer.path);
  record.holds(`${what}: preparedId`, "32 lower-case hexadecimal digits", /^[0-9a-f]{32}$/.test(id),
               answer.preparedId);
  record.holds(`${what}: fileName`, "a name ending in .mid", name.endsWith(".mid"), answer.fileName);
  record.holds(`${what}: path`, `a Windows path ending in \\entries\\${id}\\${name}`,
               /^[A-Za-z]:\\/.test(path) && path.endsWith(`\\entries\\${id}\\${name}`), path);
}

async function helloOn(record, port, session) {
  const request = hello(session);
  const answer = await record.ask(port, "HELLO", request, { type: "HELLO_OK" });
  checkHello(record, `${port.label} HELLO`, answer);
  return answer;
}

const steps = {
  // Connects and says HELLO, and reports whatever the host did first; the driver judges it.
  async probe(record) {
    const port = new HostPort("probe");
    const started = performance.now();
    const first = await port.firstEvent(hello(newSession()), 20000);
    record.timings.connectToFirstEventMs = performance.now() - started;
    record.facts = { outcome: first.outcome, text: first.text ?? "", answer: first.answer ?? null };
    port.disconnect();
  },

  async roundTrip(record) {
    const session = newSession();
    const port = new HostPort("port");
    const started = performance.now();
    await helloOn(record, port, session);
    record.timings.connectToFirstAnswerMs = performance.now() - started;

    const trips = [];
    for (let i = 0; i < 20; ++i) {
      const sent = performance.now();
      const answer = await record.ask(port, `STATUS ${i + 1}`, status(session), { type: "STATUS" });
      trips.push(performance.now() - sent);
      if (i === 0) checkStatus(record, "port first STATUS", answer, 0);
    }
    record.timings.smallRoundTripMedianMs = median(trips);

    const clip = makeMidiFile();
    const prepare = await prepareOf(session, clip);
    const prepared = await record.ask(port, "PREPARE", prepare, { type: "PREPARED" });
    checkPrepared(record, "port PREPARE", prepared, prepare);
    const held = await record.ask(port, "STATUS after PREPARE", status(session), { type: "STATUS" });
    checkStatus(record, "port STATUS after PREPARE", held, 1);
    record.holds("port STATUS after PREPARE: cache", `at least 1 entry and ${clip.length} bytes`,
                 held.cache?.entries >= 1 && held.cache?.bytes >= clip.length, held.cache);

    const release = requestOf(session, "RELEASE", { preparedId: prepared.preparedId });
    const released = await record.ask(port, "RELEASE", release, { type: "RELEASED" });
    record.equal("port RELEASE: preparedId", prepared.preparedId, released.preparedId);
    const after = await record.ask(port, "STATUS after RELEASE", status(session), { type: "STATUS" });
    checkStatus(record, "port STATUS after RELEASE", after, 0);

    record.facts.clip = { path: prepared.path, sha256: prepare.sha256, bytesHex: toHex(clip) };
    port.disconnect();
  },

  async maximalClip(record) {
    const session = newSession();
    const port = new HostPort("port");
    await helloOn(record, port, session);

    const clip = makeMidiFile(MAX_CLIP_BYTES);
    const prepare = await prepareOf(session, clip, { clipId: "maximal" });
    record.facts.prepareMessageBytes = utf8Length(JSON.stringify(prepare));
    const sent = performance.now();
    const prepared = await record.ask(port, "PREPARE of 16 MiB", prepare, { type: "PREPARED" },
                                      BIG_REQUEST_TIMEOUT_MS);
    record.timings.maximalPrepareMs = performance.now() - sent;
    checkPrepared(record, "port PREPARE of 16 MiB", prepared, prepare);
    record.facts.clip = { path: prepared.path, sha256: prepare.sha256 };

    const tooLarge = { ...prepare, requestId: `r${++requestCounter}`, clipId: "over",
                       byteLength: MAX_CLIP_BYTES + 1, midiBase64: "AAAA" };
    await record.ask(port, "PREPARE declaring 16777217 bytes", tooLarge,
                     { type: "ERROR", code: "TOO_LARGE" });

    // A frame above the host's frame limit is refused before it is read: nothing of it is known.
    const oversize = status(session, { padding: "x".repeat(MAX_FRAME_BYTES) });
    await record.ask(port, "frame above 24 MiB", oversize,
                     { type: "ERROR", code: "TOO_LARGE", requestId: "unparsed" },
                     BIG_REQUEST_TIMEOUT_MS);

    const after = await record.ask(port, "STATUS after the refusals", status(session),
                                   { type: "STATUS" });
    checkStatus(record, "port STATUS after the refusals", after, 1);
    port.disconnect();
  },

  async badRequests(record) {
    const session = newSession();
    const port = new HostPort("port");
    await helloOn(record, port, session);

    const clip = makeMidiFile();
    const notMidi = new TextEncoder().encode("RIFF\x24\x00\x00\x00WAVEfmt not a MIDI file");
    // A request is remembered once it has decoded, whatever became of it: the wrong sha256 one.
    const cases = [
      { what: "unknown type", code: "BAD_REQUEST", request: requestOf(session, "SHUFFLE") },
      { what: "wrong sha256", code: "HASH_MISMATCH",
        request: { ...(await prepareOf(session, clip, { sha256: await sha256Hex(notMidi) })),
                   requestId: "repeated-id" } },
      { what: "non-MIDI clip", code: "NOT_MIDI", request: await prepareOf(session, notMidi) },
      { what: "repeated requestId", code: "DUPLICATE_REQUEST",
        request: requestOf(session, "STATUS", {}, "repeated-id") },
    ];
    for (const { what, code, request } of cases) {
      await record.ask(port, what, request, { type: "ERROR", code });
      record.holds(`port after ${what}`, "the port still open", port.isOpen(), port.closedWith);
    }
    const after = await record.ask(port, "STATUS after the refusals", status(session),
                                   { type: "STATUS" });
    checkStatus(record, "port STATUS after the refusals", after, 0);
    port.disconnect();
  },

  // Leaves the ports open: the driver counts the host processes and sweeps before closePorts.
  async openPorts(record, { count }) {
    globalThis.heldPorts = [];
    for (let i = 0; i < count; ++i) {
      const port = new HostPort(`port ${i + 1}`);
      const session = newSession();
      globalThis.heldPorts.push(port);
      await helloOn(record, port, session);
      for (let clip = 0; clip <= i; ++clip) {
        const prepare = await prepareOf(session, makeMidiFile(), { clipId: `port${i}clip${clip}` });
        await record.ask(port, `PREPARE ${clip + 1}`, prepare, { type: "PREPARED" });
      }
      port.session = session;
    }
    const entries = [];
    for (const [i, port] of globalThis.heldPorts.entries()) {
      const answer = await record.ask(port, "STATUS", status(port.session), { type: "STATUS" });
      checkStatus(record, `${port.label} STATUS`, answer, i + 1);
      entries.push(answer.cache?.entries);
    }
    const prepared = (count * (count + 1)) / 2;
    record.holds("cache entries seen by every port", `one count, at least ${prepared}`,
                 entries.every((n) => n === entries[0]) && entries[0] >= prepared, entries);
  },

  async closePorts(record) {
    const ports = globalThis.heldPorts ?? [];
    for (const port of ports) {
      record.holds(`${port.label} before disconnect`, "the port still open", port.isOpen(),
                   port.closedWith);
      port.disconnect();
    }
    record.facts.closed = ports.length;
  },

  async sendNativeHello(record) {
    const request = hello(newSession());
    const sent = performance.now();
    const { answer, error } = await sendNative(request);
    record.timings.sendNativeMessageMs = performance.now() - sent;
    if (error !== undefined) {
      record.fail("sendNativeMessage HELLO", "a HELLO_OK answer", `the call failed: "${error}"`);
      return;
    }
    record.checkAnswer("sendNativeMessage HELLO", answer, request, { type: "HELLO_OK" });
    checkHello(record, "sendNativeMessage HELLO", answer);
  },
};

// The driver names the build's version with every step: the browser may restart this worker.
globalThis.runStep = (name, args, helperVersion) => {
  globalThis.helperVersion = helperVersion;
  const step = steps[name];
  if (!step) return Promise.resolve({ step: name, failures: [{ what: "the step", expected:
                                      "a step of the plan", got: "no such step" }] });
  return runRecorded(name, (record) => step(record, args ?? {}));
};
