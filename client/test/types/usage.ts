// How an extension written in strict TypeScript uses the declarations. Compiled, never run.
import {
  BridgeConnection,
  BridgeError,
  BridgeErrorJson,
  CLIENT_VERSION,
  HelloResult,
  HostExitedError,
  HostStartFailedError,
  RefusalCode,
  RequestRefusedError,
} from "../../dist/index.js";

declare const refused: RequestRefusedError;
declare const started: HostStartFailedError;
declare const any: BridgeError;
declare const bridge: BridgeConnection;

export const full: boolean = refused.code === "CACHE_FULL";
// @ts-expect-error: a misspelt code
export const misspelt: boolean = refused.code === "CACHE_FUL";
// @ts-expect-error: not a code of the table
export const unknown: RefusalCode = "UNSUPPORTED_VERSION";
// @ts-expect-error: a misspelt class name
export const named: boolean = any.name === "HostExitError";

export const startName: "HostStartFailedError" = started.name;
export const stillExited: HostExitedError = started;
export const json: BridgeErrorJson = any.toJSON();
export const version: string = CLIENT_VERSION;
export const ended: Promise<BridgeError> = bridge.ended;

export async function forms(hello: HelloResult): Promise<string> {
  await bridge.prepare(new Uint8Array(1), { clipId: "a", generation: 1, suggestedName: "a" });
  await bridge.prepare(new ArrayBuffer(1), { clipId: "a", generation: 1, suggestedName: "a" });
  await bridge.prepare([77, 84], { clipId: "a", generation: 1, suggestedName: "a" });
  // @ts-expect-error: a string is no clip
  await bridge.prepare("MThd", { clipId: "a", generation: 1, suggestedName: "a" });
  return hello.protocolVersion;
}
