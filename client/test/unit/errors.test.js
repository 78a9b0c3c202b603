// The error classes as an extension meets them: names, codes, the browser's text, what survives
// extension messaging, and what the type declarations let through.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import * as client from "../../dist/index.js";
import { ScriptedRuntime, refuse } from "./scripted-runtime.js";

const CLIENT_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

const instances = [
  new client.BridgeError("m"),
  new client.HostNotInstalledError("Specified native messaging host not found."),
  new client.HostForbiddenError("Access to the specified native messaging host is forbidden."),
  new client.HostExitedError("Native host has exited."),
  new client.HostStartFailedError("Native host has exited."),
  new client.UnsupportedVersionError("2.0"),
  new client.RequestRefusedError("NOT_MIDI", "PREPARE"),
  new client.RequestTimeoutError("STATUS", 30000),
  new client.ProtocolMismatchError("detail"),
  new client.ClipTooLargeError(16777217, 16777216, "the clip"),
  new client.ConnectionClosedError(),
];

describe("error objects", () => {
  it("every class is exported, and its name is its own", () => {
    const exported = Object.values(client).filter(
        (value) => typeof value === "function" && value.prototype instanceof Error);
    assert.deepEqual(new Set(exported), new Set(instances.map((error) => error.constructor)));
    for (const error of instances) {
      assert.equal(error.name, error.constructor.name);
      assert.ok(error instanceof client.BridgeError);
      assert.match(String(error), new RegExp(`^${error.name}: `));
    }
  });

  it("browserMessage is the browser's text where one came, else empty", () => {
    for (const error of instances) {
      const fromBrowser = error instanceof client.HostNotInstalledError ||
          error instanceof client.HostForbiddenError || error instanceof client.HostExitedError;
      assert.equal(typeof error.browserMessage, "string");
      assert.equal(error.browserMessage !== "", fromBrowser, error.name);
    }
  });

  it("relayed as JSON, an error keeps its name, code and message", () => {
    for (const error of instances) {
      const relayed = JSON.parse(JSON.stringify({ error })).error;
      assert.deepEqual(relayed, { name: error.name, message: error.message,
                                  code: error instanceof client.RequestRefusedError
                                      ? "NOT_MIDI" : null });
    }
  });

  it("a refusal from the host carries its code and request type", async () => {
    const connection = new client.BridgeConnection({ runtime: new ScriptedRuntime(
        [refuse("CACHE_FULL")]) });
    const error = await connection.status().catch((e) => e);
    assert.deepEqual(error.toJSON(), { name: "RequestRefusedError", code: "CACHE_FULL",
                                       message: "The Pellarin Bridge helper refused STATUS: " +
                                                "CACHE_FULL" });
    assert.equal(error.requestType, "STATUS");
    assert.equal(error.browserMessage, "");
  });

  it("the type declarations refuse a misspelt code or name and keep the subclass", () => {
    // Each @ts-expect-error in the fixture must meet an error, and everything else compile.
    execFileSync(process.execPath, [path.join(CLIENT_DIR, "node_modules/typescript/bin/tsc"),
                                    "-p", path.join(CLIENT_DIR, "test/types/tsconfig.json")],
                 { cwd: CLIENT_DIR, stdio: "pipe" });
  });
});
