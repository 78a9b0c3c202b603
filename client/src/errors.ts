// One class per situation an extension must tell apart. Every one is a BridgeError, so a caller
// can catch them all and then look at the class.

// The browser's texts for a port that ended, as chrome.runtime.lastError gives them.
export const NOT_FOUND_TEXT = "Specified native messaging host not found.";
export const FORBIDDEN_TEXT = "Access to the specified native messaging host is forbidden.";
export const EXITED_TEXT = "Native host has exited.";

/**
 * The codes of an ERROR answer that reach the caller as a {@link RequestRefusedError}: the
 * protocol's fixed table, less UNSUPPORTED_VERSION (an {@link UnsupportedVersionError}).
 */
export type RefusalCode =
  | "BAD_REQUEST"
  | "NOT_READY"
  | "TOO_LARGE"
  | "LENGTH_MISMATCH"
  | "HASH_MISMATCH"
  | "NOT_MIDI"
  | "UNKNOWN_PREPARED"
  | "STALE"
  | "BUSY"
  | "CACHE_FULL"
  | "RATE_LIMITED"
  | "DUPLICATE_REQUEST"
  | "INTERNAL";

const REFUSAL_CODES: ReadonlySet<string> = new Set<RefusalCode>([
  "BAD_REQUEST", "NOT_READY", "TOO_LARGE", "LENGTH_MISMATCH", "HASH_MISMATCH", "NOT_MIDI",
  "UNKNOWN_PREPARED", "STALE", "BUSY", "CACHE_FULL", "RATE_LIMITED", "DUPLICATE_REQUEST",
  "INTERNAL",
]);

export function isRefusalCode(code: unknown): code is RefusalCode {
  return typeof code === "string" && REFUSAL_CODES.has(code);
}

/** The `name` of every error class of the client. */
export type BridgeErrorName =
  | "BridgeError"
  | "HostNotInstalledError"
  | "HostForbiddenError"
  | "HostExitedError"
  | "HostStartFailedError"
  | "UnsupportedVersionError"
  | "RequestRefusedError"
  | "RequestTimeoutError"
  | "ProtocolMismatchError"
  | "ClipTooLargeError"
  | "ConnectionClosedError";

/**
 * What {@link BridgeError.toJSON} gives: what survives `sendResponse` or `postMessage` between
 * the extension's parts, which send JSON.
 */
export interface BridgeErrorJson {
  name: BridgeErrorName;
  /** The refusal's code for a {@link RequestRefusedError}, else null. */
  code: RefusalCode | null;
  message: string;
}

/**
 * The base of every error the client raises for the host or the browser. Mistakes in the
 * caller's own arguments are not BridgeErrors but `TypeError` (a value of the wrong kind) or
 * `RangeError` (a value out of its range), thrown before anything is sent.
 */
export class BridgeError extends Error {
  override name: BridgeErrorName = "BridgeError";
  /** The browser's own text for an ended port (`chrome.runtime.lastError`), "" where none came. */
  readonly browserMessage: string;
  /** The refusal's code for a {@link RequestRefusedError}, else null. */
  readonly code: RefusalCode | null = null;

  constructor(message: string, browserMessage = "") {
    super(message);
    this.browserMessage = browserMessage;
  }

  /** The error as a plain object, so that it keeps its name, code and message over messaging. */
  toJSON(): BridgeErrorJson {
    return { name: this.name, code: this.code, message: this.message };
  }
}

/**
 * The browser has no Pellarin Bridge host ("Specified native messaging host not found.").
 * Reconnecting cannot help: the user must run Pellarin Bridge Setup first.
 */
export class HostNotInstalledError extends BridgeError {
  override name = "HostNotInstalledError" as const;
  constructor(browserMessage: string) {
    super("The Pellarin Bridge helper is not installed: run Pellarin Bridge Setup, then try " +
          `again. (${browserMessage})`, browserMessage);
  }
}

/**
 * The installed host does not allow this extension ("Access to the specified native messaging
 * host is forbidden."): its manifest names other origins. Do not reconnect.
 */
export class HostForbiddenError extends BridgeError {
  override name = "HostForbiddenError" as const;
  constructor(browserMessage: string) {
    super(`The Pellarin Bridge helper does not allow this extension. (${browserMessage})`,
          browserMessage);
  }
}

/**
 * The host ended or crashed after it had answered, or the browser gave up on it;
 * `browserMessage` is the browser's reason. A new connection may succeed.
 */
export class HostExitedError extends BridgeError {
  override name: "HostExitedError" | "HostStartFailedError" = "HostExitedError";
  constructor(browserMessage: string, message?: string) {
    super(message ?? (browserMessage === ""
                          ? "The Pellarin Bridge helper has ended."
                          : `The Pellarin Bridge helper has ended: ${browserMessage}`),
          browserMessage);
  }
}

/**
 * The host ended before its first answer: the program the browser starts exits at once, so the
 * installation is broken and trying again will not help. Run Pellarin Bridge Setup again and, if
 * this persists, its doctor (`Pellarin-Bridge-Setup --diagnose`). A {@link HostExitedError}, so
 * code written for that still catches it.
 */
export class HostStartFailedError extends HostExitedError {
  override name = "HostStartFailedError" as const;
  constructor(browserMessage: string) {
    super(browserMessage, "The Pellarin Bridge helper could not start: run Pellarin Bridge " +
                          "Setup again and, if this persists, its doctor " +
                          "(Pellarin-Bridge-Setup --diagnose)." +
                          (browserMessage === "" ? "" : ` (${browserMessage})`));
  }
}

/** The host speaks another major version of the protocol: one side must be updated. */
export class UnsupportedVersionError extends BridgeError {
  override name = "UnsupportedVersionError" as const;
  constructor(readonly hostVersion: string) {
    super(`The Pellarin Bridge helper speaks protocol ${hostVersion}, not 1.x.`);
  }
}

/**
 * The host answered the request with ERROR; `code` says why. The connection stays open. BUSY and
 * RATE_LIMITED come here only once the retries are spent.
 */
export class RequestRefusedError extends BridgeError {
  override name = "RequestRefusedError" as const;
  override readonly code: RefusalCode;
  constructor(code: RefusalCode, readonly requestType: string) {
    super(`The Pellarin Bridge helper refused ${requestType}: ${code}`);
    this.code = code;
  }
}

/**
 * No answer came within `timeoutMs`. The connection is closed with it: a late answer could no
 * longer be told apart from the next one.
 */
export class RequestTimeoutError extends BridgeError {
  override name = "RequestTimeoutError" as const;
  constructor(readonly requestType: string, readonly timeoutMs: number) {
    super(`The Pellarin Bridge helper did not answer ${requestType} within ${timeoutMs} ms.`);
  }
}

/**
 * An answer that does not belong to the oldest waiting request, or is not of the shape its
 * request asks for (a PREPARED path outside a clip folder among them). The connection is closed
 * with it; worth a report.
 */
export class ProtocolMismatchError extends BridgeError {
  override name = "ProtocolMismatchError" as const;
  constructor(detail: string) {
    super(`The Pellarin Bridge helper sent an unexpected answer: ${detail}`);
  }
}

/** The clip (or the message that carries it) is bigger than the host takes; nothing was sent. */
export class ClipTooLargeError extends BridgeError {
  override name = "ClipTooLargeError" as const;
  constructor(readonly byteLength: number, readonly limit: number, what: string) {
    super(`The clip is too large: ${what} is ${byteLength} bytes, the limit is ${limit}.`);
  }
}

/** The caller closed this connection with `close()`; open a new one to go on. */
export class ConnectionClosedError extends BridgeError {
  override name = "ConnectionClosedError" as const;
  constructor() {
    super("This Pellarin Bridge connection was closed.");
  }
}

// The error for a port that the browser ended, from the reason read inside onDisconnect. A host
// that never answered did not start: that is an installation fault, not a passing one.
export function disconnectError(browserMessage: string, answered: boolean): BridgeError {
  if (browserMessage === NOT_FOUND_TEXT) return new HostNotInstalledError(browserMessage);
  if (browserMessage === FORBIDDEN_TEXT) return new HostForbiddenError(browserMessage);
  return answered ? new HostExitedError(browserMessage) : new HostStartFailedError(browserMessage);
}
