export { BridgeConnection } from "./connection.js";
export type {
  Cancelled,
  ConnectionOptions,
  HelloResult,
  PrepareOptions,
  PrepareTimings,
  Prepared,
  Status,
} from "./connection.js";
export type { ClipBytes } from "./clip.js";
export {
  BridgeError,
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
} from "./errors.js";
export type { BridgeErrorJson, BridgeErrorName, RefusalCode } from "./errors.js";
export type { RetryOptions } from "./backoff.js";
export type { NativePort, NativeRuntime } from "./port.js";
export type { SessionRef } from "./session.js";
export { MAX_CLIP_BYTES, PROTOCOL_VERSION } from "./limits.js";
export { CLIENT_VERSION } from "./version.js";
