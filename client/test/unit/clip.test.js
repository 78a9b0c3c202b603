// The forms a clip is taken in, checked before anything is sent.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { describe, it } from "node:test";

import { BridgeConnection, ClipTooLargeError } from "../../dist/index.js";
import { ScriptedRuntime } from "./scripted-runtime.js";

const bytes = Uint8Array.from({ length: 300 }, (_, i) => (i * 151 + 7) & 0xff);
const options = { clipId: "forms", generation: 1, suggestedName: "Forms" };
const sha256 = createHash("sha256").update(bytes).digest("hex");

async function sent(clip) {
  const runtime = new ScriptedRuntime();
  const connection = new BridgeConnection({ runtime });
  const prepared = await connection.prepare(clip, options);
  return { request: runtime.posted[0], prepared };
}

async function refusedBeforeSending(clip, errorClass) {
  const runtime = new ScriptedRuntime();
  const connection = new BridgeConnection({ runtime });
  const error = await connection.prepare(clip, options).catch((e) => e);
  assert.ok(error instanceof errorClass, String(error));
  assert.equal(runtime.posted.length, 0);
  assert.equal(connection.closed, null);
  return error;
}

describe("clip forms", () => {
  const inner = new Uint8Array(bytes.length + 20);
  inner.set(bytes, 10);
  const taken = [
    ["a Uint8Array", bytes],
    ["a view into a larger buffer", inner.subarray(10, 10 + bytes.length)],
    ["a Node Buffer", Buffer.from(bytes)],
    ["an ArrayBuffer", bytes.slice().buffer],
    ["an array of numbers, as Array.from gives", Array.from(bytes)],
    ["an array that went through JSON", JSON.parse(JSON.stringify(Array.from(bytes)))],
  ];
  for (const [what, clip] of taken) {
    it(`${what} is sent as the same bytes`, async () => {
      const { request, prepared } = await sent(clip);
      assert.equal(request.byteLength, bytes.length);
      assert.equal(request.sha256, sha256);
      assert.equal(request.midiBase64, Buffer.from(bytes).toString("base64"));
      assert.equal(prepared.byteLength, bytes.length);
    });
  }

  it("arrays at the edges of a byte: 0 and 255 are taken", async () => {
    const { request } = await sent([0, 255]);
    assert.equal(request.midiBase64, Buffer.from([0, 255]).toString("base64"));
  });

  const wrongKinds = [
    ["a Uint8Array that went through JSON", JSON.parse(JSON.stringify(bytes))],
    ["a string", "MThd"],
    ["nothing", undefined],
    ["a Uint16Array", new Uint16Array(4)],
    ["a DataView", new DataView(new ArrayBuffer(4))],
    ["an object with a length", { length: 2, 0: 1, 1: 2 }],
  ];
  for (const [what, clip] of wrongKinds) {
    it(`${what} is a TypeError`, () => refusedBeforeSending(clip, TypeError));
  }

  it("the index-keyed object's TypeError says to send Array.from(bytes)", async () => {
    const error = await refusedBeforeSending({ 0: 77, 1: 84 }, TypeError);
    assert.match(error.message, /Array\.from\(bytes\)/);
  });

  const wrongValues = [
    ["an empty array", [], RangeError],
    ["an empty ArrayBuffer", new ArrayBuffer(0), RangeError],
    ["256 in an array", [77, 256], RangeError],
    ["-1 in an array", [-1, 77], RangeError],
    ["1.5 in an array", [77, 1.5], RangeError],
    ["a numeric string in an array", [77, "84"], RangeError],
    ["a hole in an array", [77, , 84], RangeError],
    ["NaN in an array", [77, NaN], RangeError],
    ["an array over 16 MiB", new Array(16777217), ClipTooLargeError],
    ["an ArrayBuffer over 16 MiB", new ArrayBuffer(16777217), ClipTooLargeError],
  ];
  for (const [what, clip, errorClass] of wrongValues) {
    it(`${what} is refused with ${errorClass.name}`, () => refusedBeforeSending(clip, errorClass));
  }

  it("the element's place is named", async () => {
    const error = await refusedBeforeSending([1, 2, 3, 300], RangeError);
    assert.match(error.message, /element 3/);
  });

  const wrongOptions = [
    ["missing", undefined],
    ["with a clipId that is a number", { ...options, clipId: 7 }],
    ["with a generation that is a string", { ...options, generation: "1" }],
    ["without a suggestedName", { clipId: "forms", generation: 1 }],
  ];
  for (const [what, given] of wrongOptions) {
    it(`options ${what} are a TypeError`, async () => {
      const runtime = new ScriptedRuntime();
      const connection = new BridgeConnection({ runtime });
      await assert.rejects(connection.prepare(bytes, given), TypeError);
      assert.equal(runtime.posted.length, 0);
    });
  }
});
