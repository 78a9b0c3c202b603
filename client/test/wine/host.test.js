// The client against the real Windows host under Wine, through a port that frames messages as
// the browser does. CTest names the host, the allowed origin and a Wine prefix of this test's own
// (the last test fills the clip cache).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, readdirSync, rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import {
  BridgeConnection,
  ClipTooLargeError,
  ConnectionClosedError,
  HostExitedError,
  HostStartFailedError,
  MAX_CLIP_BYTES,
  RequestRefusedError,
  UnsupportedVersionError,
} from "../../dist/index.js";
import { midiFile } from "../midi.js";
import { WineRuntime } from "./wine-runtime.js";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const PREFIX_TOOL = path.join(ROOT, "tools", "wine", "prefix");
const { PELLARIN_HOST_EXE: hostExe, PELLARIN_ORIGIN: origin, PELLARIN_PREFIX: prefix } =
    process.env;
const FOREIGN_ORIGIN = "chrome-extension://ahngomeonkmpeflgihcohhedhpoflcan/";
const PREPARE_TIMEOUT_MS = 60000;

const runtimes = [];
const runtimeFor = (callerOrigin = origin, wireFaults = {}) => {
  const runtime = new WineRuntime({ hostExe, origin: callerOrigin, prefix, ...wireFaults });
  runtimes.push(runtime);
  return runtime;
};
const connect = (options = {}) =>
    new BridgeConnection({ runtime: runtimeFor(), timeoutMs: PREPARE_TIMEOUT_MS, ...options });
const outcome = (promise) => promise.catch((error) => error);
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

function productFolders() {
  const users = path.join(prefix, "drive_c", "users");
  return readdirSync(users).map((user) => path.join(users, user, "AppData", "Local",
                                                     "Pellarin Bridge"));
}

function clearCache() {
  for (const folder of productFolders()) rmSync(folder, { recursive: true, force: true });
}

// Where a C:\ path of the prefix lies on this side.
function unixPath(windowsPath) {
  assert.match(windowsPath, /^C:\\/);
  return path.join(prefix, "drive_c", ...windowsPath.slice(3).split("\\"));
}

async function refusal(promise, code) {
  const error = await outcome(promise);
  assert.ok(error instanceof RequestRefusedError, String(error));
  assert.equal(error.code, code);
}

before(() => {
  assert.ok(hostExe && origin && prefix, "PELLARIN_HOST_EXE, PELLARIN_ORIGIN, PELLARIN_PREFIX");
  execFileSync(PREFIX_TOOL, ["start", prefix], { stdio: "ignore" });
  clearCache();
});

after(async () => {
  await Promise.all(runtimes.map((runtime) => runtime.endAll()));
  clearCache();
  execFileSync(PREFIX_TOOL, ["stop", prefix], { stdio: "ignore" });
});

describe("every request kind", () => {
  it("HELLO, PREPARE, STATUS, RELEASE and CANCEL over one port", async () => {
    const connection = connect();
    const hello = await connection.hello();
    assert.equal(hello.helperVersion, "0.1.0");
    assert.equal(hello.protocolVersion, "1.1");
    assert.deepEqual(hello.capabilities, ["file-handoff-1"]);
    assert.equal(hello.platform.os, "Windows");

    const clip = midiFile(200);
    const prepared = await connection.prepare(clip, {
      clipId: "melody", generation: 1, suggestedName: "Wine Melody \u{1F3B9}" });
    assert.match(prepared.preparedId, /^[0-9a-f]{32}$/);
    assert.ok(prepared.path.endsWith(`\\entries\\${prepared.preparedId}\\${prepared.fileName}`),
              prepared.path);
    assert.ok(prepared.fileName.endsWith(".mid"), prepared.fileName);
    assert.deepEqual(readFileSync(unixPath(prepared.path)), Buffer.from(clip));

    const held = await connection.status();
    assert.equal(held.preparations, 1);
    assert.equal(held.armed, false);
    assert.ok(held.cache.entries >= 1 && held.cache.bytes >= clip.length, JSON.stringify(held));
    await connection.release(prepared.preparedId);
    assert.equal((await connection.status()).preparations, 0);
    assert.deepEqual(await connection.cancel("c".repeat(22)),
                     { token: "c".repeat(22), wasActive: false });
    connection.close();
  });

  it("a 16 MiB clip arrives whole, and the next connection binds a new epoch", async () => {
    const first = connect();
    const { session } = await first.hello();
    first.close();
    const connection = connect();
    assert.equal(connection.session.id, session.id);
    assert.ok(connection.session.epoch > session.epoch);
    await connection.hello();
    const clip = midiFile(MAX_CLIP_BYTES);
    const prepared = await connection.prepare(clip, {
      clipId: "maximal", generation: 1, suggestedName: "Maximal" });
    assert.equal(prepared.byteLength, MAX_CLIP_BYTES);
    assert.equal(sha256(readFileSync(unixPath(prepared.path))), sha256(clip));
    await connection.release(prepared.preparedId);
    connection.close();
  });
});

describe("the ERROR codes a client meets", () => {
  it("NOT_READY before HELLO, BAD_REQUEST for malformed ids, NOT_MIDI; the port stays open",
     async () => {
       const connection = connect();
       await refusal(connection.status(), "NOT_READY");
       await connection.hello();
       await refusal(connection.release("not-a-prepared-id"), "BAD_REQUEST");
       await refusal(connection.cancel("short"), "BAD_REQUEST");
       const riff = new TextEncoder().encode("RIFF\x24\x00\x00\x00WAVEfmt not a MIDI file");
       await refusal(connection.prepare(riff, { clipId: "wave", generation: 1,
                                                suggestedName: "Wave" }), "NOT_MIDI");
       assert.equal(connection.closed, null);
       assert.equal((await connection.status()).preparations, 0);
       connection.close();
     });

  it("a clip over the host's limit never reaches it", async () => {
    const connection = connect();
    await connection.hello();
    await assert.rejects(connection.prepare(new Uint8Array(MAX_CLIP_BYTES + 1), {
      clipId: "over", generation: 1, suggestedName: "Over" }), ClipTooLargeError);
    assert.equal((await connection.status()).preparations, 0);
    connection.close();
  });

  it("RATE_LIMITED: the ninth PREPARE in the window, given at once without retries", async () => {
    const connection = connect({ retry: { maxRetries: 0 } });
    await connection.hello();
    const clip = midiFile();
    const results = await Promise.all(Array.from({ length: 9 }, (_, i) => outcome(
        connection.prepare(clip, { clipId: `burst${i}`, generation: 1, suggestedName: "Burst" }))));
    // The ninth sent, which need not be the ninth called: each waits for its own digest first.
    const refused = results.filter((r) => r instanceof RequestRefusedError);
    assert.equal(results.filter((r) => typeof r.preparedId === "string").length, 8,
                 String(results));
    assert.deepEqual(refused.map((r) => r.code), ["RATE_LIMITED"], String(results));
    connection.close();
  });

  it("with the default back-off, twelve PREPAREs at once are all admitted", async () => {
    const connection = connect();
    await connection.hello();
    const clip = midiFile();
    const results = await Promise.all(Array.from({ length: 12 }, (_, i) => outcome(
        connection.prepare(clip, { clipId: `wait${i}`, generation: 1, suggestedName: "Wait" }))));
    for (const result of results) assert.equal(typeof result.preparedId, "string", String(result));
    assert.ok(results.some((r) => r.timings.retries > 0));
    assert.equal((await connection.status()).preparations, 12);
    connection.close();
  });

  it("CACHE_FULL past one connection's half, and once 256 MiB of clips are held; the back-off paces the filling", async () => {
    clearCache();
    const first = connect();
    const second = connect();
    await first.hello();
    await second.hello();
    const clip = midiFile(MAX_CLIP_BYTES);
    const fill = async (connection, name, count) => {
      for (let i = 0; i < count; ++i) {
        await connection.prepare(clip, { clipId: `${name}${i}`, generation: 1, suggestedName: "Fill" });
      }
    };
    await fill(first, "first", 8);
    await refusal(first.prepare(midiFile(), {
      clipId: "past-share", generation: 1, suggestedName: "Past share" }), "CACHE_FULL");
    await fill(second, "second", 8);
    const status = await second.status();
    assert.deepEqual(status.cache, { entries: 16, bytes: 16 * MAX_CLIP_BYTES });
    await refusal(second.prepare(midiFile(), {
      clipId: "one-more", generation: 1, suggestedName: "One more" }), "CACHE_FULL");
    assert.equal(first.closed, null);
    assert.equal(second.closed, null);
    first.close();
    second.close();
  });
});

// What the client never sends, made on the wire between it and the real host: each of the host's
// other codes reaches the caller as the client promises.
describe("faults on the wire", () => {
  const onPrepare = (change) => (message) => message.type === "PREPARE" ? change(message) : message;
  const cases = [
    ["another major version: UnsupportedVersionError",
     (m) => m.type === "HELLO" ? m : { ...m, protocolVersion: "2.0" }, UnsupportedVersionError],
    ["another epoch after HELLO: STALE", (m) => m.type === "HELLO" ? m :
       { ...m, session: { ...m.session, epoch: m.session.epoch + 1 } }, "STALE"],
    ["a digest of other bytes: HASH_MISMATCH",
     onPrepare((m) => ({ ...m, sha256: sha256(Buffer.from("other")) })), "HASH_MISMATCH"],
    // 199 and 200 bytes need Base64 texts of the same length, so only the decoded length differs.
    ["one byte less declared: LENGTH_MISMATCH",
     onPrepare((m) => ({ ...m, byteLength: m.byteLength - 1 })), "LENGTH_MISMATCH"],
    ["a declared length over 16 MiB: TOO_LARGE",
     onPrepare((m) => ({ ...m, byteLength: MAX_CLIP_BYTES + 1 })), "TOO_LARGE"],
    ["URL-safe Base64: BAD_REQUEST",
     onPrepare((m) => ({ ...m, midiBase64: `-${m.midiBase64.slice(1)}` })), "BAD_REQUEST"],
  ];
  for (const [what, rewrite, expected] of cases) {
    it(what, async () => {
      const connection = new BridgeConnection({ runtime: runtimeFor(origin, { rewrite }) });
      await connection.hello();
      const result = connection.prepare(midiFile(200), {
        clipId: "wire", generation: 1, suggestedName: "Wire" });
      if (typeof expected === "string") {
        await refusal(result, expected);
        assert.equal(connection.closed, null);
        connection.close();
      } else {
        await assert.rejects(result, expected);
        assert.ok(connection.closed instanceof expected);
      }
    });
  }

  it("a request repeated on the wire: DUPLICATE_REQUEST reaches the caller at once", async () => {
    // The second STATUS travels under the first one's identifier, and its answer comes back
    // under its own, so that only the code tells what happened.
    const statusIds = [];
    const rewrite = (m) => {
      if (m.type !== "STATUS") return m;
      statusIds.push(m.requestId);
      return { ...m, requestId: statusIds[0] };
    };
    const rewriteAnswer = (a) =>
        a.code === "DUPLICATE_REQUEST" ? { ...a, requestId: statusIds[1] } : a;
    const runtime = runtimeFor(origin, { rewrite, rewriteAnswer });
    const connection = new BridgeConnection({ runtime });
    await connection.hello();
    await connection.status();
    await refusal(connection.status(), "DUPLICATE_REQUEST");
    assert.equal(connection.closed, null);
    connection.close();
  });
});

describe("a host that ends", () => {
  it("refuses a foreign origin by exiting before it answers: a start failure", async () => {
    const connection = new BridgeConnection({ runtime: runtimeFor(FOREIGN_ORIGIN) });
    const error = await outcome(connection.hello());
    assert.ok(error instanceof HostStartFailedError, String(error));
    assert.equal(error.browserMessage, "Native host has exited.");
    assert.ok((await connection.ended) === error);
  });

  it("killed: every waiting request gets HostExitedError", async () => {
    const runtime = runtimeFor();
    const connection = new BridgeConnection({ runtime, timeoutMs: PREPARE_TIMEOUT_MS });
    await connection.hello();
    // Killed before the requests are written, so it can answer none of them.
    runtime.processes.at(-1).kill("SIGKILL");
    const waiting = [connection.status(), connection.prepare(midiFile(), {
      clipId: "killed", generation: 1, suggestedName: "Killed" })].map(outcome);
    for (const result of await Promise.all(waiting)) {
      assert.ok(result instanceof HostExitedError, String(result));
      assert.ok(!(result instanceof HostStartFailedError), String(result));
      assert.equal(result.browserMessage, "Native host has exited.");
    }
  });

  it("killed while idle: ended says so, with nothing waiting", async () => {
    const runtime = runtimeFor();
    const connection = new BridgeConnection({ runtime });
    await connection.hello();
    runtime.processes.at(-1).kill("SIGKILL");
    const error = await connection.ended;
    assert.ok(error instanceof HostExitedError && !(error instanceof HostStartFailedError));
    assert.equal(connection.closed, error);
  });

  it("close() ends the host by the end of its input", async () => {
    const runtime = runtimeFor();
    const connection = new BridgeConnection({ runtime });
    await connection.hello();
    connection.close();
    const child = runtime.processes.at(-1);
    const code = child.exitCode ?? await new Promise((resolve) => child.on("exit", resolve));
    assert.equal(code, 0);
    await assert.rejects(connection.status(), ConnectionClosedError);
  });
});
