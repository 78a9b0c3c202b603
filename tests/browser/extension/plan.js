// The test plan: each step speaks protocol 1.1 to the real host through the extension's client
// over the browser's native messaging, and records what it found. The driver runs the steps in
// order and checks, between them, what only it can see: files in the Wine prefix, host
// processes, a sweep started by hand.
import {
  BridgeConnection,
  ClipTooLargeError,
  HostExitedError,
  HostNotInstalledError,
  HostStartFailedError,
  RequestTimeoutError,
} from "./client/index.js";
import { makeMidiFile, sha256Hex, toBase64, toHex, utf8Length } from "./clips.js";
import { rawExchange, recordedRuntime, sendNative } from "./native.js";
import { runRecorded } from "./step-record.js";

const MAX_CLIP_BYTES = 16777216;
const MAX_FRAME_BYTES = 25165824;
const BIG_REQUEST_TIMEOUT_MS = 60000;
const FLOOR_HOST_NAME = "tech.brenholt.pellarin.floor";
const ABSENT_HOST_NAME = "tech.brenholt.pellarin.absent";
const BROKEN_HOST_NAME = "tech.brenholt.pellarin.broken";
const INVALID_NAME_TEXT = "Invalid native messaging host name specified.";
// None is installed: the browser either refuses the name or finds no host under it.
const HOST_NAMES = ["Not A Valid Name", "Tech.brenholt.absent", ".absent", "absent.", "ab..sent",
                    "ab-sent", "ab/sent", "h\u00f6st", "a", "_", "absent_1.v2",
                    "tech.brenholt.pellarin.absent_release_qa"];
const FIGURE_ROUNDS = 3;

function connectionOf(record, options = {}) {
  return new BridgeConnection({ runtime: recordedRuntime(record),
                                timeoutMs: BIG_REQUEST_TIMEOUT_MS, ...options });
}

const clipOf = (clipId, generation = 1) =>
    ({ clipId, generation, suggestedName: "Browser Melody" });

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function checkHello(record, what, hello) {
  record.equal(`${what}: helperVersion`, globalThis.helperVersion, hello.helperVersion);
  record.equal(`${what}: capabilities`, ["file-handoff-1"], hello.capabilities);
  record.equal(`${what}: platform.os`, "Windows", hello.platform.os);
  record.equal(`${what}: platform.arch`, "x86_64", hello.platform.arch);
  record.holds(`${what}: platform.version`, "a non-empty string", hello.platform.version !== "",
               hello.platform.version);
}

function checkStatus(record, what, status, preparations) {
  record.equal(`${what}: preparations`, preparations, status.preparations);
  record.equal(`${what}: armed`, false, status.armed);
  record.equal(`${what}: helperVersion`, globalThis.helperVersion, status.helperVersion);
}

function checkPrepared(record, what, prepared, bytes) {
  record.equal(`${what}: byteLength`, bytes.length, prepared.byteLength);
  const { preparedId: id, fileName: name, path } = prepared;
  record.holds(`${what}: fileName`, "a name ending in .mid", name.endsWith(".mid"), name);
  record.holds(`${what}: path`, `a Windows path ending in \\entries\\${id}\\${name}`,
               /^[A-Za-z]:\\/.test(path) && path.endsWith(`\\entries\\${id}\\${name}`), path);
}

async function helloOn(record, connection, label) {
  const hello = await record.call(`${label} HELLO`, connection.hello());
  checkHello(record, `${label} HELLO`, hello);
  return hello;
}

// What the browser makes of a host name on a bare port: the reason it ends the port with.
function browserVerdict(hostName) {
  return new Promise((resolve) => {
    let port;
    try {
      port = chrome.runtime.connectNative(hostName);
    } catch (error) {
      resolve(`thrown: ${error.message}`);
      return;
    }
    port.onDisconnect.addListener(() => resolve(chrome.runtime.lastError?.message ?? ""));
  });
}

// A request as a faulty extension would write it, for the raw steps.
let rawCounter = 0;
function rawRequest(session, type, body = {}, requestId = `raw${++rawCounter}`) {
  return { protocolVersion: "1.1", session, requestId, type, ...body };
}

async function rawPrepare(session, bytes, fields = {}) {
  return rawRequest(session, "PREPARE", {
    clipId: "raw", generation: 1, byteLength: bytes.length, sha256: await sha256Hex(bytes),
    midiBase64: toBase64(bytes), suggestedName: "Raw", ...fields });
}

const steps = {
  // Connects and says HELLO, and reports whatever the host did first; the driver judges it.
  async probe(record) {
    const connection = connectionOf(record, { timeoutMs: 20000 });
    const started = performance.now();
    try {
      const hello = await connection.hello();
      record.facts = { outcome: "answer", text: "", answer: { type: "HELLO_OK", ...hello } };
    } catch (error) {
      record.facts = { outcome: error instanceof RequestTimeoutError ? "no-answer" : "closed",
                       text: error.browserMessage ?? error.message, answer: null };
    }
    record.timings.connectToFirstEventMs = performance.now() - started;
    connection.close();
  },

  // A host name the browser has no manifest for: the client says the setup must run, once.
  async absentHost(record) {
    const connection = connectionOf(record, { hostName: ABSENT_HOST_NAME });
    const error = await record.failsWith("HELLO to a host that is not installed",
                                         connection.hello(), HostNotInstalledError);
    if (error === null) return;
    record.equal("the browser's reason", "Specified native messaging host not found.",
                 error.browserMessage);
    record.holds("the message", "it says to run the setup", /run Pellarin Bridge Setup/.test(
        error.message), error.message);
  },

  // The browser's own verdict on each name, through a bare port, against the client's: the client
  // must refuse, before any port opens, exactly the names the browser calls invalid.
  async hostNames(record) {
    for (const hostName of HOST_NAMES) {
      const browserSays = await browserVerdict(hostName);
      let opened = 0;
      let clientSays = "opens a port";
      try {
        const connection = new BridgeConnection({ hostName, runtime: {
          connectNative: (name) => { opened += 1; return chrome.runtime.connectNative(name); },
          get lastError() { return chrome.runtime.lastError; },
        } });
        connection.close();
      } catch (error) {
        clientSays = error instanceof RangeError ? "RangeError" : `${error.name}: ${error.message}`;
      }
      const expected = browserSays === INVALID_NAME_TEXT ? "RangeError" : "opens a port";
      record.equal(`"${hostName}" (the browser: ${browserSays})`, expected, clientSays);
      record.equal(`"${hostName}": ports the client opened`, expected === "RangeError" ? 0 : 1,
                   opened);
    }
  },

  // A host whose program exits before it answers: a broken installation, not a lost connection.
  async brokenHost(record) {
    const connection = connectionOf(record, { hostName: BROKEN_HOST_NAME });
    const error = await record.failsWith("HELLO to a host that exits at once", connection.hello(),
                                         HostStartFailedError);
    if (error === null) return;
    record.holds("the error", "a HostExitedError too", error instanceof HostExitedError, error.name);
    // Which of its two texts the browser gives depends on whether it met the exit or the closed
    // pipe first.
    record.holds("the browser's reason", "one of the texts for an ended host",
                 ["Native host has exited.",
                  "Error when communicating with the native messaging host."].includes(
                     error.browserMessage), error.browserMessage);
    record.holds("the message", "it says to run the setup again, then its doctor",
                 /Setup again.*--diagnose/.test(error.message), error.message);
    record.equal("ended", error.name, (await connection.ended).name);
  },

  async roundTrip(record) {
    const connection = connectionOf(record);
    const started = performance.now();
    await helloOn(record, connection, "port");
    record.timings.connectToFirstAnswerMs = performance.now() - started;

    const trips = [];
    for (let i = 0; i < 20; ++i) {
      const sent = performance.now();
      const status = await record.call(`STATUS ${i + 1}`, connection.status());
      trips.push(performance.now() - sent);
      if (i === 0) checkStatus(record, "port first STATUS", status, 0);
    }
    record.timings.smallRoundTripMedianMs = median(trips);

    const clip = makeMidiFile();
    const prepared = await record.call("PREPARE", connection.prepare(clip, clipOf("melody")));
    checkPrepared(record, "port PREPARE", prepared, clip);
    const held = await record.call("STATUS after PREPARE", connection.status());
    checkStatus(record, "port STATUS after PREPARE", held, 1);
    record.holds("port STATUS after PREPARE: cache", `at least 1 entry and ${clip.length} bytes`,
                 held.cache.entries >= 1 && held.cache.bytes >= clip.length, held.cache);

    await record.call("RELEASE", connection.release(prepared.preparedId));
    const after = await record.call("STATUS after RELEASE", connection.status());
    checkStatus(record, "port STATUS after RELEASE", after, 0);
    const cancelled = await record.call("CANCEL", connection.cancel("browser-cancel-token-01"));
    record.equal("CANCEL: wasActive", false, cancelled.wasActive);

    record.facts.clip = { path: prepared.path, sha256: prepared.sha256, bytesHex: toHex(clip) };
    connection.close();
  },

  async maximalClip(record) {
    const connection = connectionOf(record);
    await helloOn(record, connection, "port");

    const clip = makeMidiFile(MAX_CLIP_BYTES);
    const sent = performance.now();
    const prepared = await record.call("PREPARE of 16 MiB",
                                       connection.prepare(clip, clipOf("maximal")));
    record.timings.maximalPrepareMs = performance.now() - sent;
    checkPrepared(record, "port PREPARE of 16 MiB", prepared, clip);
    record.facts.clip = { path: prepared.path, sha256: prepared.sha256 };

    await record.failsWith("PREPARE of 16777217 bytes, refused before sending",
                           connection.prepare(makeMidiFile(MAX_CLIP_BYTES + 1), clipOf("over")),
                           ClipTooLargeError);
    const after = await record.call("STATUS after the refusal", connection.status());
    checkStatus(record, "port STATUS after the refusal", after, 1);
    connection.close();
  },

  // The refusals a correct extension can meet; the port stays open through all of them.
  async badRequests(record) {
    const connection = connectionOf(record);
    await record.refused("STATUS before HELLO", connection.status(), "NOT_READY");
    await helloOn(record, connection, "port");
    const notMidi = new TextEncoder().encode("RIFF\x24\x00\x00\x00WAVEfmt not a MIDI file");
    await record.refused("RELEASE of a malformed preparedId", connection.release("not-an-id"),
                         "BAD_REQUEST");
    await record.refused("PREPARE of a non-MIDI clip", connection.prepare(notMidi, clipOf("wave")),
                         "NOT_MIDI");
    record.equal("the connection after the refusals", null, connection.closed);
    const after = await record.call("STATUS after the refusals", connection.status());
    checkStatus(record, "port STATUS after the refusals", after, 0);
    connection.close();
  },

  // What only a faulty extension sends, over a bare port: the client never builds these.
  async rawRequests(record) {
    const session = { id: `browser-raw-${toHex(crypto.getRandomValues(new Uint8Array(8)))}`,
                      epoch: 1 };
    const clip = makeMidiFile();
    const notMidi = new TextEncoder().encode("not a MIDI file");
    const wrongDigest = await rawPrepare(session, clip, { sha256: await sha256Hex(notMidi),
                                                          requestId: "repeated-id" });
    // A request is remembered once it has decoded, whatever became of it: the wrong sha256 one.
    const cases = [
      { what: "HELLO", request: rawRequest(session, "HELLO", { extensionVersion: "1.0.0" }),
        expected: { type: "HELLO_OK" } },
      { what: "unknown type", request: rawRequest(session, "SHUFFLE"),
        expected: { type: "ERROR", code: "BAD_REQUEST" } },
      { what: "wrong sha256", request: wrongDigest,
        expected: { type: "ERROR", code: "HASH_MISMATCH" } },
      { what: "repeated requestId", request: rawRequest(session, "STATUS", {}, "repeated-id"),
        expected: { type: "ERROR", code: "DUPLICATE_REQUEST" } },
      { what: "PREPARE declaring 16777217 bytes",
        request: { ...(await rawPrepare(session, clip)), byteLength: MAX_CLIP_BYTES + 1,
                   midiBase64: "AAAA" },
        expected: { type: "ERROR", code: "TOO_LARGE" } },
      // A frame above the host's frame limit is refused before it is read: nothing is known.
      { what: "frame above 24 MiB",
        request: rawRequest(session, "STATUS", { padding: "x".repeat(MAX_FRAME_BYTES) }),
        expected: { type: "ERROR", code: "TOO_LARGE", requestId: "unparsed" } },
      { what: "STATUS after the refusals", request: rawRequest(session, "STATUS"),
        expected: { type: "STATUS" } },
    ];
    const { answers, problem } = await rawExchange(record, cases.map((c) => c.request),
                                                   BIG_REQUEST_TIMEOUT_MS);
    if (problem !== "") {
      record.fail("answers", `${cases.length} answers`, `${answers.length}, ${problem}`);
    }
    for (const [i, answer] of answers.entries()) {
      record.checkAnswer(`bare port ${cases[i].what}`, answer, cases[i].request, cases[i].expected);
    }
  },

  // Leaves the connections open: the driver counts the host processes and sweeps before
  // closePorts.
  async openPorts(record, { count }) {
    globalThis.heldConnections = [];
    for (let i = 0; i < count; ++i) {
      const connection = connectionOf(record);
      connection.label = `port ${i + 1}`;
      globalThis.heldConnections.push(connection);
      await helloOn(record, connection, connection.label);
      for (let clip = 0; clip <= i; ++clip) {
        await record.call(`${connection.label} PREPARE ${clip + 1}`,
                          connection.prepare(makeMidiFile(), clipOf(`port${i}clip${clip}`)));
      }
    }
    const entries = [];
    for (const [i, connection] of globalThis.heldConnections.entries()) {
      const status = await record.call(`${connection.label} STATUS`, connection.status());
      checkStatus(record, `${connection.label} STATUS`, status, i + 1);
      entries.push(status.cache.entries);
    }
    const prepared = (count * (count + 1)) / 2;
    record.holds("cache entries seen by every port", `one count, at least ${prepared}`,
                 entries.every((n) => n === entries[0]) && entries[0] >= prepared, entries);
  },

  async closePorts(record) {
    const connections = globalThis.heldConnections ?? [];
    for (const connection of connections) {
      record.equal(`${connection.label} before close`, null, connection.closed?.message ?? null);
      connection.close();
    }
    record.facts.closed = connections.length;
  },

  async sendNativeHello(record) {
    const request = rawRequest({ id: "browser-one-shot-0001", epoch: 1 }, "HELLO",
                               { extensionVersion: "1.0.0" });
    const sent = performance.now();
    const { answer, error } = await sendNative(request);
    record.timings.sendNativeMessageMs = performance.now() - sent;
    if (error !== undefined) {
      record.fail("sendNativeMessage HELLO", "a HELLO_OK answer", `the call failed: "${error}"`);
      return;
    }
    record.answerSeen(answer);
    record.checkAnswer("sendNativeMessage HELLO", answer, request, { type: "HELLO_OK" });
    checkHello(record, "sendNativeMessage HELLO", answer);
  },

  // prepare() of a 16 MiB clip through the real host and through the floor (a host that reads
  // the frame and answers at once), in turns; the driver splits the time.
  async prepareFigure(record) {
    const host = connectionOf(record);
    const floor = connectionOf(record, { hostName: FLOOR_HOST_NAME });
    await helloOn(record, host, "host");
    await record.call("floor HELLO", floor.hello());
    const clip = makeMidiFile(MAX_CLIP_BYTES);
    // The client's two transforms one after the other, to show what running them side by side
    // saves.
    const alone = { digestMs: [], base64Ms: [] };
    for (let round = 1; round <= FIGURE_ROUNDS; ++round) {
      let started = performance.now();
      await crypto.subtle.digest("SHA-256", clip);
      alone.digestMs.push(performance.now() - started);
      started = performance.now();
      if (typeof clip.toBase64 === "function") clip.toBase64();
      else toBase64(clip);
      alone.base64Ms.push(performance.now() - started);
    }
    const rounds = { host: [], floor: [] };
    for (let round = 1; round <= FIGURE_ROUNDS; ++round) {
      const floored = await record.call(`floor PREPARE ${round}`,
                                        floor.prepare(clip, clipOf("figure", round)));
      rounds.floor.push(floored.timings);
      const prepared = await record.call(`host PREPARE ${round}`,
                                         host.prepare(clip, clipOf("figure", round)));
      rounds.host.push(prepared.timings);
      await record.call(`host RELEASE ${round}`, host.release(prepared.preparedId));
    }
    const all = [...rounds.host, ...rounds.floor];
    record.facts.figure = {
      rounds: FIGURE_ROUNDS,
      nativeBase64: typeof Uint8Array.prototype.toBase64 === "function",
      digestAloneMs: median(alone.digestMs),
      base64AloneMs: median(alone.base64Ms),
      clientMs: median(all.map((t) => t.clientMs)),
      floorAnswerMs: median(rounds.floor.map((t) => t.answerMs)),
      hostAnswerMs: median(rounds.host.map((t) => t.answerMs)),
      hostRetries: rounds.host.reduce((sum, t) => sum + t.retries, 0),
    };
    host.close();
    floor.close();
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
