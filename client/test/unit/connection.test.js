import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { describe, it } from "node:test";

import {
  BridgeConnection,
  ClipTooLargeError,
  ConnectionClosedError,
  HostExitedError,
  HostForbiddenError,
  HostNotInstalledError,
  HostStartFailedError,
  ProtocolMismatchError,
  RequestRefusedError,
  RequestTimeoutError,
  UnsupportedVersionError,
} from "../../dist/index.js";
import {
  ScriptedRuntime,
  answerTo,
  browserEnds,
  refuse,
  reply,
  silence,
  wellHost,
} from "./scripted-runtime.js";

const NOT_FOUND = "Specified native messaging host not found.";
const FORBIDDEN = "Access to the specified native messaging host is forbidden.";
const EXITED = "Native host has exited.";
const COMMUNICATION = "Error when communicating with the native messaging host.";
const IDENTIFIER = /^[A-Za-z0-9_-]+$/;

const clip = Uint8Array.from({ length: 100 }, (_, i) => (i * 37) & 0xff);
const clipOptions = { clipId: "melody-1", generation: 3, suggestedName: "Melody" };

// A promise's value or its rejection, without leaving the rejection unhandled meanwhile.
const outcome = (promise) => promise.catch((error) => error);

function connect(runtime, options = {}) {
  const sleeps = [];
  const connection = new BridgeConnection({
    runtime, random: () => 0.5, sleep: async (ms) => { sleeps.push(ms); }, ...options });
  return { connection, sleeps };
}

describe("requests", () => {
  it("HELLO binds a session of the identifier alphabet; each connection has a new epoch", async () => {
    const runtime = new ScriptedRuntime();
    const first = connect(runtime).connection;
    const hello = await first.hello();
    assert.equal(hello.protocolVersion, "1.1");
    assert.equal(hello.helperVersion, "0.1.0");
    assert.deepEqual(hello.platform, { os: "Windows", version: "10.0.19045", arch: "x86_64" });
    assert.deepEqual(hello.capabilities, ["file-handoff-1"]);
    const [request] = runtime.posted;
    assert.equal(request.type, "HELLO");
    assert.equal(request.protocolVersion, "1.1");
    assert.equal(request.extensionVersion, "2.4.1");
    assert.match(request.session.id, IDENTIFIER);
    assert.ok(request.session.id.length >= 16 && request.session.id.length <= 64);
    assert.ok(Number.isInteger(request.session.epoch) && request.session.epoch >= 1);
    assert.deepEqual(hello.session, request.session);

    const second = connect(runtime).connection;
    await second.hello();
    assert.equal(runtime.posted[1].session.id, request.session.id);
    assert.ok(runtime.posted[1].session.epoch > request.session.epoch);
    assert.deepEqual(runtime.connects, ["tech.brenholt.pellarin.bridge",
                                        "tech.brenholt.pellarin.bridge"]);
  });

  it("a manifest version the host would refuse is not sent", async () => {
    const runtime = new ScriptedRuntime([], { version: "1.2.3.4" });
    await connect(runtime).connection.hello();
    assert.equal(runtime.posted[0].extensionVersion, "0.0");
    assert.throws(() => connect(runtime, { extensionVersion: "1.2.3.4" }), RangeError);
  });

  it("request identifiers are unique within a connection and of the alphabet", async () => {
    const runtime = new ScriptedRuntime();
    const { connection } = connect(runtime);
    await connection.hello();
    await Promise.all(Array.from({ length: 300 }, () => connection.status()));
    const ids = runtime.posted.map((request) => request.requestId);
    assert.equal(new Set(ids).size, ids.length);
    for (const id of ids) assert.ok(IDENTIFIER.test(id) && id.length <= 64, id);
  });

  it("PREPARE carries the clip's SHA-256 and Base64, resolves to the PREPARED answer", async () => {
    const runtime = new ScriptedRuntime();
    const { connection } = connect(runtime);
    await connection.hello();
    const prepared = await connection.prepare(clip, clipOptions);
    const request = runtime.posted[1];
    assert.equal(request.type, "PREPARE");
    assert.equal(request.byteLength, clip.length);
    assert.equal(request.sha256, createHash("sha256").update(clip).digest("hex"));
    assert.equal(request.midiBase64, Buffer.from(clip).toString("base64"));
    assert.equal(request.clipId, "melody-1");
    assert.equal(request.generation, 3);
    assert.equal(request.suggestedName, "Melody");
    assert.equal(prepared.preparedId, "0123456789abcdef0123456789abcdef");
    assert.equal(prepared.fileName, "Clip.mid");
    assert.match(prepared.path, /\\Clip\.mid$/);
    assert.equal(prepared.sha256, request.sha256);
    assert.equal(prepared.timings.retries, 0);
    for (const key of ["digestMs", "base64Ms", "clientMs", "answerMs"]) {
      assert.ok(prepared.timings[key] >= 0, key);
    }
  });

  it("RELEASE, CANCEL and STATUS give their answers' contents", async () => {
    const runtime = new ScriptedRuntime([
      wellHost,
      wellHost,
      reply("CANCELLED", { token: "t".repeat(22), wasActive: false }),
      reply("STATUS", { helperVersion: "0.1.0", armed: false, preparations: 2,
                        cache: { entries: 5, bytes: 1234 } }),
    ]);
    const { connection } = connect(runtime);
    await connection.hello();
    await connection.release("0123456789abcdef0123456789abcdef");
    assert.deepEqual(await connection.cancel("t".repeat(22)),
                     { token: "t".repeat(22), wasActive: false });
    assert.deepEqual(await connection.status(), {
      helperVersion: "0.1.0", armed: false, preparations: 2, cache: { entries: 5, bytes: 1234 } });
    assert.deepEqual(runtime.posted.map((r) => r.type), ["HELLO", "RELEASE", "CANCEL", "STATUS"]);
    assert.equal(runtime.posted[1].preparedId, "0123456789abcdef0123456789abcdef");
  });

  it("answers settle the requests in flight in the order they were sent", async () => {
    const runtime = new ScriptedRuntime();
    const { connection } = connect(runtime);
    const [hello, status, prepared] = await Promise.all(
        [connection.hello(), connection.status(), connection.prepare(clip, clipOptions)]);
    assert.equal(hello.helperVersion, "0.1.0");
    assert.equal(status.preparations, 0);
    assert.equal(prepared.clipId, "melody-1");
  });
});

describe("checks before sending", () => {
  const cases = [
    ["an empty clip", new Uint8Array(0), clipOptions, RangeError],
    ["a clip over 16 MiB", new Uint8Array(16777217), clipOptions, ClipTooLargeError],
    ["an empty clipId", clip, { ...clipOptions, clipId: "" }, RangeError],
    ["a clipId with a full stop", clip, { ...clipOptions, clipId: "a.b" }, RangeError],
    ["a clipId of 65 characters", clip, { ...clipOptions, clipId: "a".repeat(65) }, RangeError],
    ["generation 0", clip, { ...clipOptions, generation: 0 }, RangeError],
    ["generation 1.5", clip, { ...clipOptions, generation: 1.5 }, RangeError],
    ["generation 2^53", clip, { ...clipOptions, generation: 2 ** 53 }, RangeError],
    ["a name of 201 UTF-16 units", clip, { ...clipOptions, suggestedName: "a".repeat(201) },
     RangeError],
    ["a name of 101 astral characters", clip,
     { ...clipOptions, suggestedName: "\u{1F3B9}".repeat(101) }, RangeError],
    ["a blank name", clip, { ...clipOptions, suggestedName: " \t\u3000\ufeff\u00a0" }, RangeError],
  ];
  for (const [what, bytes, options, errorClass] of cases) {
    it(`${what} is refused and nothing is sent`, async () => {
      const runtime = new ScriptedRuntime();
      const { connection } = connect(runtime);
      await connection.hello();
      await assert.rejects(connection.prepare(bytes, options), errorClass);
      assert.equal(runtime.posted.length, 1);
      assert.equal(connection.closed, null);
    });
  }

  it("names the host takes are sent: 200 units, 100 astral characters, U+200B", async () => {
    const runtime = new ScriptedRuntime();
    const { connection } = connect(runtime);
    for (const suggestedName of ["a".repeat(200), "\u{1F3B9}".repeat(100), "\u200b"]) {
      await connection.prepare(clip, { ...clipOptions, suggestedName });
    }
    assert.equal(runtime.posted.length, 3);
  });

  it("a clip of exactly 16 MiB is sent", async () => {
    const runtime = new ScriptedRuntime();
    const { connection } = connect(runtime);
    const prepared = await connection.prepare(new Uint8Array(16777216), clipOptions);
    assert.equal(prepared.byteLength, 16777216);
    assert.equal(runtime.posted[0].midiBase64.length, 22369624);
  });
});

describe("answers that do not fit close the connection", () => {
  const cases = [
    ["another requestId", (r) => ({ answer: { ...answerTo(r, "STATUS"), requestId: "r999" } })],
    ["requestId unparsed", (r) => ({ answer: { ...answerTo(r, "ERROR", { code: "TOO_LARGE" }),
                                               requestId: "unparsed" } })],
    ["no object", () => ({ answer: "STATUS" })],
    ["another type", reply("RELEASED", { preparedId: "x" })],
    ["another epoch", (r) => ({ answer: { ...answerTo(r, "STATUS"),
                                          session: { ...r.session, epoch: r.session.epoch + 1 } },
                             })],
    ["a STATUS without counts", reply("STATUS", { helperVersion: "0.1.0", armed: false })],
  ];
  for (const [what, step] of cases) {
    it(`${what}`, async () => {
      const runtime = new ScriptedRuntime([step]);
      const { connection } = connect(runtime);
      const [first, later] = [connection.status(), connection.status()].map(outcome);
      assert.ok(await first instanceof ProtocolMismatchError);
      assert.ok(await later instanceof ProtocolMismatchError);
      assert.ok(connection.closed instanceof ProtocolMismatchError);
      assert.equal(runtime.disconnectedByClient, 1);
      await assert.rejects(connection.hello(), ProtocolMismatchError);
      assert.equal(runtime.posted.length, 2);
    });
  }

  it("a PREPARED for other bytes", async () => {
    const runtime = new ScriptedRuntime([(r) => {
      const answer = wellHost(r).answer;
      return { answer: { ...answer, sha256: "0".repeat(64) } };
    }]);
    const { connection } = connect(runtime);
    await assert.rejects(connection.prepare(clip, clipOptions), ProtocolMismatchError);
    assert.ok(connection.closed instanceof ProtocolMismatchError);
  });

  it("an answer when nothing was asked", async () => {
    const twice = (r) => ({ answers: [wellHost(r).answer, wellHost(r).answer] });
    const runtime = new ScriptedRuntime([twice]);
    const { connection } = connect(runtime);
    await connection.status();
    await new Promise((resolve) => setTimeout(resolve, 10));
    assert.ok(connection.closed instanceof ProtocolMismatchError);
    assert.equal(runtime.disconnectedByClient, 1);
  });

  it("a request without an answer times out and takes the connection with it", async () => {
    const runtime = new ScriptedRuntime([], { then: silence() });
    const { connection } = connect(runtime, { timeoutMs: 30 });
    const [waiting, behind] = [connection.status(), connection.status()].map(outcome);
    assert.ok(await waiting instanceof RequestTimeoutError);
    assert.ok(await behind instanceof RequestTimeoutError);
    assert.ok(connection.closed instanceof RequestTimeoutError);
    assert.equal(runtime.disconnectedByClient, 1);
  });
});

describe("the browser ends the port", () => {
  // Before any answer: the host did not start, or the browser refused it.
  const cases = [
    [NOT_FOUND, HostNotInstalledError],
    [FORBIDDEN, HostForbiddenError],
    [EXITED, HostStartFailedError],
    [COMMUNICATION, HostStartFailedError],
    ["", HostStartFailedError],
  ];
  for (const [text, errorClass] of cases) {
    it(`at connect: "${text}" gives ${errorClass.name}, and nothing reconnects`, async () => {
      const runtime = new ScriptedRuntime([], { onConnect: text });
      const { connection } = connect(runtime);
      const error = await connection.hello().catch((e) => e);
      assert.ok(error instanceof errorClass, String(error));
      assert.equal(error.browserMessage, text);
      await assert.rejects(connection.status(), errorClass);
      await new Promise((resolve) => setTimeout(resolve, 20));
      assert.equal(runtime.connects.length, 1);
    });
  }

  it("the not-installed error tells the user to run the setup", async () => {
    const runtime = new ScriptedRuntime([], { onConnect: NOT_FOUND });
    const error = await connect(runtime).connection.hello().catch((e) => e);
    assert.match(error.message, /not installed: run Pellarin Bridge Setup/);
  });

  it("a host that never answered is a start failure: run the setup again, then its doctor",
     async () => {
    const runtime = new ScriptedRuntime([browserEnds(EXITED)]);
    const error = await connect(runtime).connection.hello().catch((e) => e);
    assert.ok(error instanceof HostStartFailedError && error instanceof HostExitedError);
    assert.equal(error.name, "HostStartFailedError");
    assert.match(error.message, /run Pellarin Bridge Setup again/);
    assert.match(error.message, /Pellarin-Bridge-Setup --diagnose/);
    assert.doesNotMatch(new HostExitedError(EXITED).message, /Setup/);
  });

  it("mid-request: the host exits, and every waiting request gets the reason", async () => {
    const runtime = new ScriptedRuntime([wellHost, browserEnds(EXITED)]);
    const { connection } = connect(runtime);
    await connection.hello();
    const requests = [connection.prepare(clip, clipOptions), connection.status()].map(outcome);
    for (const request of requests) {
      const error = await request;
      assert.ok(error instanceof HostExitedError && !(error instanceof HostStartFailedError));
      assert.equal(error.browserMessage, EXITED);
    }
    assert.equal(runtime.disconnectedByClient, 0);
  });

  it("close() ends the port for the caller", async () => {
    const runtime = new ScriptedRuntime([silence()]);
    const { connection } = connect(runtime);
    const waiting = outcome(connection.status());
    connection.close();
    assert.ok(await waiting instanceof ConnectionClosedError);
    await assert.rejects(connection.prepare(clip, clipOptions), ConnectionClosedError);
    assert.equal(runtime.disconnectedByClient, 1);
  });
});

describe("ERROR answers", () => {
  const given = ["BAD_REQUEST", "NOT_READY", "TOO_LARGE", "LENGTH_MISMATCH", "HASH_MISMATCH",
                 "NOT_MIDI", "UNKNOWN_PREPARED", "STALE", "CACHE_FULL", "DUPLICATE_REQUEST",
                 "INTERNAL"];
  for (const code of given) {
    it(`${code} reaches the caller at once and the connection stays open`, async () => {
      const runtime = new ScriptedRuntime([refuse(code)]);
      const { connection, sleeps } = connect(runtime);
      const error = await connection.prepare(clip, clipOptions).catch((e) => e);
      assert.ok(error instanceof RequestRefusedError, String(error));
      assert.equal(error.code, code);
      assert.equal(error.requestType, "PREPARE");
      assert.equal(runtime.posted.length, 1);
      assert.deepEqual(sleeps, []);
      assert.equal(connection.closed, null);
      await connection.status();
    });
  }

  it("a code outside the protocol's table is a mismatch and closes the connection", async () => {
    const runtime = new ScriptedRuntime([refuse("SOME_FUTURE_CODE")]);
    const { connection } = connect(runtime);
    await assert.rejects(connection.status(), ProtocolMismatchError);
    assert.equal(runtime.disconnectedByClient, 1);
  });

  it("UNSUPPORTED_VERSION, or an answer of another major version, is its own error", async () => {
    for (const step of [refuse("UNSUPPORTED_VERSION"),
                        (r) => ({ answer: { ...wellHost(r).answer, protocolVersion: "2.0" } })]) {
      const runtime = new ScriptedRuntime([step]);
      const { connection } = connect(runtime);
      await assert.rejects(connection.hello(), UnsupportedVersionError);
    }
  });

  it("an answer of another minor version is accepted", async () => {
    const runtime = new ScriptedRuntime(
        [(r) => ({ answer: { ...wellHost(r).answer, protocolVersion: "1.4" } })]);
    await connect(runtime).connection.hello();
  });
});

describe("waiting out BUSY and RATE_LIMITED", () => {
  it("retries with new identifiers in the same session until the host admits", async () => {
    const runtime = new ScriptedRuntime([
      wellHost, refuse("RATE_LIMITED"), refuse("BUSY"), refuse("RATE_LIMITED"), wellHost]);
    const { connection, sleeps } = connect(runtime);
    await connection.hello();
    const prepared = await connection.prepare(clip, clipOptions);
    assert.equal(prepared.timings.retries, 3);
    const attempts = runtime.posted.slice(1);
    assert.equal(attempts.length, 4);
    assert.equal(new Set(runtime.posted.map((r) => r.requestId)).size, 5);
    for (const attempt of attempts) {
      assert.deepEqual(attempt.session, runtime.posted[0].session);
      assert.equal(attempt.midiBase64, attempts[0].midiBase64);
    }
    // Random 0.5 takes three quarters of each doubling step of 250 ms.
    assert.deepEqual(sleeps, [187.5, 375, 750]);
  });

  it("the waits double up to their cap, and the last refusal reaches the caller", async () => {
    const runtime = new ScriptedRuntime([], { then: refuse("BUSY") });
    const { connection, sleeps } = connect(runtime, {
      retry: { maxRetries: 5, baseDelayMs: 100, maxDelayMs: 300 }, random: () => 1 });
    const error = await connection.status().catch((e) => e);
    assert.ok(error instanceof RequestRefusedError);
    assert.equal(error.code, "BUSY");
    assert.deepEqual(sleeps, [100, 200, 300, 300, 300]);
    assert.equal(runtime.posted.length, 6);
  });

  it("jitter takes at most half of a step off", async () => {
    const runtime = new ScriptedRuntime([], { then: refuse("RATE_LIMITED") });
    const { connection, sleeps } = connect(runtime, {
      retry: { maxRetries: 2, baseDelayMs: 100, maxDelayMs: 1000 }, random: () => 0 });
    await assert.rejects(connection.status(), RequestRefusedError);
    assert.deepEqual(sleeps, [50, 100]);
  });

  it("with maxRetries 0 the refusal comes at once", async () => {
    const runtime = new ScriptedRuntime([refuse("RATE_LIMITED")]);
    const { connection, sleeps } = connect(runtime, { retry: { maxRetries: 0 } });
    const error = await connection.prepare(clip, clipOptions).catch((e) => e);
    assert.equal(error.code, "RATE_LIMITED");
    assert.deepEqual(sleeps, []);
  });

  it("the defaults stay within the host's 2 s window, and wait longer than it in all", async () => {
    const runtime = new ScriptedRuntime([], { then: refuse("RATE_LIMITED") });
    const { connection, sleeps } = connect(runtime, { random: () => 1 });
    await assert.rejects(connection.status(), RequestRefusedError);
    assert.ok(sleeps.every((ms) => ms <= 2000), String(sleeps));
    assert.ok(sleeps[0] <= 250, String(sleeps));
    const least = sleeps.reduce((sum, ms) => sum + ms / 2, 0);
    assert.ok(least > 2000, `at least ${least} ms in all`);
  });

  it("a connection closed during the wait ends the retries with its reason", async () => {
    const runtime = new ScriptedRuntime([refuse("BUSY")]);
    let end;
    let asleep;
    const sleeping = new Promise((resolve) => { asleep = resolve; });
    const connection = new BridgeConnection({
      runtime,
      sleep: () => new Promise((resolve) => {
        end = resolve;
        asleep();
      }),
    });
    const waiting = connection.status();
    await sleeping; // a fixed pause would be too short on a loaded machine
    connection.close();
    end();
    await assert.rejects(waiting, ConnectionClosedError);
    assert.equal(runtime.posted.length, 1);
  });
});

describe("the host's name", () => {
  const taken = ["tech.brenholt.pellarin.bridge", "tech.brenholt.pellarin.bridge_release_qa",
                 "a", "_", "host_1.v2"];
  const refused = ["Not A Valid Name", "Tech.brenholt.bridge", ".a", "a.", "a..b", "", "a-b",
                   "a/b", "h\u00f6st"];
  it("names of the browser's rule open a port under that name", () => {
    const runtime = new ScriptedRuntime();
    for (const hostName of taken) connect(runtime, { hostName });
    assert.deepEqual(runtime.connects, taken);
  });

  for (const hostName of refused) {
    it(`"${hostName}" throws RangeError before any port opens`, () => {
      const runtime = new ScriptedRuntime();
      assert.throws(() => connect(runtime, { hostName }), RangeError);
      assert.deepEqual(runtime.connects, []);
    });
  }

  it("a name that is not a string is a TypeError", () => {
    const runtime = new ScriptedRuntime();
    assert.throws(() => connect(runtime, { hostName: 7 }), TypeError);
    assert.deepEqual(runtime.connects, []);
  });
});

describe("where a PREPARED answer puts the clip", () => {
  const id = "0123456789abcdef0123456789abcdef";
  const folder = `C:\\Users\\Jo Ann\\AppData\\Local\\Pellarin Bridge\\entries\\${id}`;
  const answering = (path, fileName) => (r) =>
      ({ answer: { ...wellHost(r).answer, path, fileName } });

  it("a drive-letter path in the clip's own folder is taken, any script in its names", async () => {
    const fileName = "Verse 3 \u2013 \ud55c\uad6d\uc5b4 (take 2).mid";
    const runtime = new ScriptedRuntime([answering(`${folder}\\${fileName}`, fileName)]);
    const prepared = await connect(runtime).connection.prepare(clip, clipOptions);
    assert.equal(prepared.path, `${folder}\\${fileName}`);
    assert.equal(prepared.fileName, fileName);
  });

  const cases = [
    ["a fileName that climbs out", `${folder}\\..\\x.mid`, "..\\x.mid"],
    ["a fileName with a separator", `${folder}\\a\\b.mid`, "a\\b.mid"],
    ["a fileName with a forward slash", `${folder}\\a/b.mid`, "a/b.mid"],
    ["a fileName naming a stream", `${folder}\\a:b.mid`, "a:b.mid"],
    ["a fileName of another extension", `${folder}\\Clip.exe`, "Clip.exe"],
    ["a fileName in upper case", `${folder}\\Clip.MID`, "Clip.MID"],
    ["a fileName of only .mid", `${folder}\\.mid`, ".mid"],
    ["a UNC path", `\\\\server\\share\\${id}\\Clip.mid`, "Clip.mid"],
    ["a device path", `\\\\?\\C:\\cache\\${id}\\Clip.mid`, "Clip.mid"],
    ["a relative path", `cache\\${id}\\Clip.mid`, "Clip.mid"],
    ["a drive-relative path", `C:cache\\${id}\\Clip.mid`, "Clip.mid"],
    ["a path with forward slashes", `C:/cache/${id}/Clip.mid`, "Clip.mid"],
    ["a path with a dotted segment", `C:\\cache\\..\\${id}\\Clip.mid`, "Clip.mid"],
    ["a path with an empty segment", `C:\\cache\\\\${id}\\Clip.mid`, "Clip.mid"],
    ["a path in another clip's folder", `C:\\cache\\${"f".repeat(32)}\\Clip.mid`, "Clip.mid"],
    ["a path to another file", `${folder}\\Other.mid`, "Clip.mid"],
    ["a path straight under the drive", `C:\\Clip.mid`, "Clip.mid"],
  ];
  for (const [what, path, fileName] of cases) {
    it(`${what} is a mismatch and closes the connection`, async () => {
      const runtime = new ScriptedRuntime([answering(path, fileName)]);
      const { connection } = connect(runtime);
      await assert.rejects(connection.prepare(clip, clipOptions), ProtocolMismatchError);
      assert.ok(connection.closed instanceof ProtocolMismatchError);
      assert.equal(runtime.disconnectedByClient, 1);
    });
  }
});

describe("ended", () => {
  const cases = [
    ["the host exits while the connection is idle", (connection, runtime) =>
      runtime.endPort(EXITED), HostExitedError],
    ["close()", (connection) => connection.close(), ConnectionClosedError],
    ["an answer when nothing was asked", (connection, runtime) =>
      runtime.ports.at(-1).answer({}), ProtocolMismatchError],
  ];
  for (const [what, ending, errorClass] of cases) {
    it(`resolves once with the error of ${what}`, async () => {
      const runtime = new ScriptedRuntime();
      const { connection } = connect(runtime);
      await connection.hello();
      let settled = 0;
      connection.ended.then(() => { settled += 1; });
      ending(connection, runtime);
      const error = await connection.ended;
      assert.ok(error instanceof errorClass, String(error));
      assert.equal(error, connection.closed);
      connection.close();
      await new Promise((resolve) => setTimeout(resolve, 5));
      assert.equal(settled, 1);
      assert.equal(await connection.ended, error);
      assert.equal(connection.closed, error);
    });
  }

  it("resolves with the time-out that closed the connection", async () => {
    const runtime = new ScriptedRuntime([silence()]);
    const { connection } = connect(runtime, { timeoutMs: 20 });
    const waiting = outcome(connection.status());
    const error = await connection.ended;
    assert.ok(error instanceof RequestTimeoutError);
    assert.equal(await waiting, error);
  });

  it("stays pending while the connection is open", async () => {
    const runtime = new ScriptedRuntime();
    const { connection } = connect(runtime);
    await connection.hello();
    const seen = await Promise.race([connection.ended, new Promise((resolve) =>
      setTimeout(() => resolve("open"), 10))]);
    assert.equal(seen, "open");
  });
});
