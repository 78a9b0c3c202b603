import { DEFAULT_RETRY, RetryOptions, retryDelayMs } from "./backoff.js";
import { ClipBytes, clipBytesOf } from "./clip.js";
import { isClipFileName, isClipPath } from "./clip-path.js";
import { encodeClip } from "./encoding.js";
import {
  BridgeError,
  ClipTooLargeError,
  ConnectionClosedError,
  ProtocolMismatchError,
  RequestRefusedError,
  RequestTimeoutError,
  UnsupportedVersionError,
  disconnectError,
  isRefusalCode,
} from "./errors.js";
import { isIdentifier } from "./identifiers.js";
import {
  HOST_NAME,
  HOST_NAME_RULE,
  MAX_FRAME_BYTES,
  MAX_GENERATION,
  MAX_SUGGESTED_NAME_LENGTH,
  PROTOCOL_VERSION,
} from "./limits.js";
import { NativePort, NativeRuntime, browserRuntime } from "./port.js";
import { SessionRef, nextSession } from "./session.js";

/** Options of `new BridgeConnection()`; all may be left out. */
export interface ConnectionOptions {
  /**
   * The host's registered name. Default "tech.brenholt.pellarin.bridge". Lower-case letters,
   * digits and "_" in parts joined by single dots, as the browser requires; another name throws
   * `RangeError` before any port opens.
   */
  hostName?: string;
  /** The browser's runtime. Default `chrome.runtime`; tests hand in one of their own. */
  runtime?: NativeRuntime;
  /**
   * Sent in HELLO: two or three parts of 1 to 3 digits (else `RangeError`). Default the
   * manifest's version when it has that form, else "0.0".
   */
  extensionVersion?: string;
  /** Longest wait for one answer, in milliseconds; default 30000. Past it the connection closes. */
  timeoutMs?: number;
  /** How BUSY and RATE_LIMITED answers are waited out; default 8 retries from 250 ms to 2 s. */
  retry?: Partial<RetryOptions>;
  /** The random source of the retries' jitter; default `Math.random`. */
  random?: () => number;
  /** How the retries wait; default a timer. */
  sleep?: (ms: number) => Promise<void>;
}

/** What `hello()` learns of the host. */
export interface HelloResult {
  /** The host's protocol version, e.g. "1.1": the same major version as the client's. */
  protocolVersion: string;
  /** The host program's version, e.g. "0.1.0". */
  helperVersion: string;
  /** The Windows the host runs on: os "Windows", its version, arch "x86_64" or "arm64". */
  platform: { os: string; version: string; arch: string };
  /** What the host can do; "file-handoff-1": it hands clips over as files. */
  capabilities: string[];
  /** The session this connection bound. */
  session: SessionRef;
}

/** What identifies a clip to the host, and the name its file should have. */
export interface PrepareOptions {
  /** 1 to 64 ASCII letters, digits, "-" or "_". */
  clipId: string;
  /** A whole number from 1 to 2^53 - 1; a newer take of the same clip has a higher one. */
  generation: number;
  /** The file's name before ".mid"; at most 200 UTF-16 units, not blank. The host makes it safe. */
  suggestedName: string;
}

/** Where the time of one `prepare()` went, in milliseconds. */
export interface PrepareTimings {
  /** From prepare() to the SHA-256's end (it runs beside the Base64; seen once that is done). */
  digestMs: number;
  /** From prepare() to the Base64's end. */
  base64Ms: number;
  /** From prepare() until the request was handed to the port. */
  clientMs: number;
  /** From handing the last attempt to the port until its answer. */
  answerMs: number;
  /** How many BUSY or RATE_LIMITED answers were waited out. */
  retries: number;
}

/** A clip published as a file in the user's clip cache. */
export interface Prepared {
  /** The host's name for this preparation: 32 lower-case hexadecimal digits. */
  preparedId: string;
  /** The file's full path, `<drive>:\...\<preparedId>\<fileName>`: what the user drags. */
  path: string;
  /** The file's name: one name ending in ".mid". */
  fileName: string;
  /** The clipId and generation that prepare() sent, as the host confirmed them. */
  clipId: string;
  generation: number;
  /** The clip's SHA-256, 64 lower-case hexadecimal digits. */
  sha256: string;
  /** The clip's size in bytes. */
  byteLength: number;
  timings: PrepareTimings;
}

/** The answer to `cancel()`. */
export interface Cancelled {
  /** The token that cancel() sent. */
  token: string;
  /** Always false: reserved for a host that arms drags (this one never does). */
  wasActive: boolean;
}

/** The answer to `status()`. */
export interface Status {
  /** The host program's version. */
  helperVersion: string;
  /** Always false: reserved for a host that arms drags (this one never does). */
  armed: boolean;
  /** Clips this connection holds: prepared and not released. */
  preparations: number;
  /** The whole clip cache, shared by every connection of the user. */
  cache: { entries: number; bytes: number };
}

type Answer = Record<string, unknown>;

interface Waiter {
  requestId: string;
  type: string;
  answerType: string;
  timer: ReturnType<typeof setTimeout>;
  resolve: (answer: Answer) => void;
  reject: (error: BridgeError) => void;
}

const DEFAULT_TIMEOUT_MS = 30000;
const RETRIED_CODES = new Set(["BUSY", "RATE_LIMITED"]);
const DOTTED_VERSION = /^\d{1,3}\.\d{1,3}(\.\d{1,3})?$/;
// The code points the host trims before it calls a name blank.
const BLANK_NAME = /^[\t-\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]*$/u;
const PREPARED_ID = /^[0-9a-f]{32}$/;

function sleepMs(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function isObject(value: unknown): value is Answer {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isCount(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0;
}

function majorOf(version: unknown): string {
  return typeof version === "string" ? version.split(".")[0] ?? "" : "";
}

function extensionVersionOf(options: ConnectionOptions, runtime: NativeRuntime): string {
  if (options.extensionVersion !== undefined) {
    if (!DOTTED_VERSION.test(options.extensionVersion)) {
      throw new RangeError("extensionVersion must be two or three parts of 1 to 3 digits");
    }
    return options.extensionVersion;
  }
  const manifestVersion = runtime.getManifest?.().version ?? "";
  return DOTTED_VERSION.test(manifestVersion) ? manifestVersion : "0.0";
}

function hostNameOf(options: ConnectionOptions): string {
  const name = options.hostName ?? HOST_NAME;
  if (typeof name !== "string") throw new TypeError("hostName must be a string");
  if (!HOST_NAME_RULE.test(name)) {
    throw new RangeError("hostName must be lower-case letters, digits and '_' in parts joined " +
                         "by single dots");
  }
  return name;
}

function checkPrepareOptions(options: PrepareOptions): void {
  if (typeof options !== "object" || options === null) {
    throw new TypeError("prepare() needs its options: clipId, generation, suggestedName");
  }
  if (typeof options.clipId !== "string" || typeof options.generation !== "number" ||
      typeof options.suggestedName !== "string") {
    throw new TypeError("clipId and suggestedName must be strings, generation a number");
  }
  if (!isIdentifier(options.clipId, 1, 64)) {
    throw new RangeError("clipId must be 1 to 64 letters, digits, '-' or '_'");
  }
  if (!Number.isSafeInteger(options.generation) || options.generation < 1 ||
      options.generation > MAX_GENERATION) {
    throw new RangeError("generation must be a whole number from 1 to 2^53 - 1");
  }
  const name = options.suggestedName;
  if (name.length > MAX_SUGGESTED_NAME_LENGTH) {
    throw new RangeError(`suggestedName must be a text of at most ${MAX_SUGGESTED_NAME_LENGTH} ` +
                         "UTF-16 units");
  }
  if (BLANK_NAME.test(name)) throw new RangeError("suggestedName is blank");
}

// The host answers requests in the order they were sent, so each answer belongs to the oldest
// waiting request; one that does not closes the connection rather than being matched to a later
// request.
/**
 * One connection to the host: one native messaging port, so one host process and one session.
 * Call `hello()` first. A connection never reconnects: once it has ended, every call rejects
 * with the error that ended it; make a new one when that error says a new one can help.
 *
 * @throws TypeError when `chrome.runtime.connectNative` is missing (no "nativeMessaging"
 *   permission) and no `runtime` is given, or an option is of the wrong kind.
 * @throws RangeError when `hostName` or `extensionVersion` is not of its form; no port opens.
 */
export class BridgeConnection {
  /** The session this connection binds: the extension's session id and a new epoch. */
  readonly session: SessionRef;
  /**
   * Resolves, once, with the error that ended the connection, whatever ended it: the host or
   * the browser, a time-out, a mismatched answer, or `close()` (a ConnectionClosedError).
   */
  readonly ended: Promise<BridgeError>;
  private readonly port: NativePort;
  private readonly runtime: NativeRuntime;
  private readonly extensionVersion: string;
  private readonly timeoutMs: number;
  private readonly retry: RetryOptions;
  private readonly random: () => number;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly waiting: Waiter[] = [];
  private requestCount = 0;
  private closedWith: BridgeError | null = null;
  private answered = false;
  private announceEnd: (error: BridgeError) => void = () => {};

  constructor(options: ConnectionOptions = {}) {
    const hostName = hostNameOf(options);
    this.runtime = options.runtime ?? browserRuntime();
    this.extensionVersion = extensionVersionOf(options, this.runtime);
    this.timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
    this.retry = { ...DEFAULT_RETRY, ...options.retry };
    this.random = options.random ?? Math.random;
    this.sleep = options.sleep ?? sleepMs;
    this.ended = new Promise((resolve) => {
      this.announceEnd = resolve;
    });
    this.session = nextSession();
    this.port = this.runtime.connectNative(hostName);
    this.port.onMessage.addListener((message) => this.settle(message));
    // The browser's reason is valid only inside this listener.
    this.port.onDisconnect.addListener(() => {
      this.end(disconnectError(this.runtime.lastError?.message ?? "", this.answered), false);
    });
  }

  /** Why the connection ended, or null while it is open. */
  get closed(): BridgeError | null {
    return this.closedWith;
  }

  /**
   * Ends the connection: the host releases what this connection holds and exits, and every
   * waiting call rejects with a ConnectionClosedError. Does nothing on an ended connection.
   */
  close(): void {
    this.end(new ConnectionClosedError(), true);
  }

  /**
   * Binds the session; the first call on a new connection.
   * @throws BridgeError: HostNotInstalledError, HostForbiddenError, HostStartFailedError and the
   *   others of the table in the package's README.
   */
  async hello(): Promise<HelloResult> {
    const body = { extensionVersion: this.extensionVersion };
    const answer = await this.call("HELLO", body, "HELLO_OK");
    const platform = answer.platform;
    const capabilities = answer.capabilities;
    if (typeof answer.helperVersion !== "string" || !isObject(platform) ||
        !Array.isArray(capabilities) || !capabilities.every((c) => typeof c === "string")) {
      throw this.mismatch("HELLO_OK without helperVersion, platform or capabilities");
    }
    return {
      protocolVersion: String(answer.protocolVersion),
      helperVersion: answer.helperVersion,
      platform: { os: String(platform.os), version: String(platform.version),
                  arch: String(platform.arch) },
      capabilities: capabilities as string[],
      session: this.session,
    };
  }

  /**
   * Publishes a clip as a .mid file in the user's clip cache and resolves to where it lies.
   * Waits out BUSY and RATE_LIMITED as the `retry` option says.
   * @param clip 1 byte to 16 MiB: a Uint8Array, an ArrayBuffer or an array of numbers 0 to 255.
   * @throws TypeError for a clip of another kind (a Uint8Array that went through extension
   *   messaging arrives as a plain object: send `Array.from(bytes)`) or options that are missing.
   * @throws RangeError for an empty clip, an array element that is not a byte, or options out of
   *   their range; ClipTooLargeError above 16 MiB. Nothing is sent in these cases.
   * @throws BridgeError: RequestRefusedError with the host's code, and the connection's errors.
   */
  async prepare(clip: ClipBytes, options: PrepareOptions): Promise<Prepared> {
    const started = performance.now();
    const bytes = clipBytesOf(clip);
    checkPrepareOptions(options);
    if (this.closedWith !== null) throw this.closedWith;
    const encoded = await encodeClip(bytes);
    const body = {
      clipId: options.clipId,
      generation: options.generation,
      byteLength: bytes.length,
      sha256: encoded.sha256,
      suggestedName: options.suggestedName,
      midiBase64: encoded.base64,
    };
    // The Base64 text needs no escaping, so the frame is the rest's UTF-8 plus its length.
    const rest = JSON.stringify(this.envelope("PREPARE", "r0", { ...body, midiBase64: "" }));
    const frameBytes = new TextEncoder().encode(rest).length + encoded.base64.length + 4;
    if (frameBytes > MAX_FRAME_BYTES) {
      throw new ClipTooLargeError(frameBytes, MAX_FRAME_BYTES, "the message");
    }
    const timings = { digestMs: encoded.digestMs, base64Ms: encoded.base64Ms,
                      clientMs: performance.now() - started, answerMs: 0, retries: 0 };
    const answer = await this.call("PREPARE", body, "PREPARED", timings);
    const { preparedId, path, fileName } = answer;
    if (typeof preparedId !== "string" || !PREPARED_ID.test(preparedId) ||
        typeof path !== "string" || typeof fileName !== "string") {
      throw this.mismatch("PREPARED without preparedId, path or fileName");
    }
    if (!isClipFileName(fileName)) throw this.mismatch("PREPARED with a fileName of another form");
    if (!isClipPath(path, preparedId, fileName)) {
      throw this.mismatch("PREPARED with a path outside the clip's folder");
    }
    for (const key of ["clipId", "generation", "sha256", "byteLength"] as const) {
      if (answer[key] !== body[key]) throw this.mismatch(`PREPARED for another ${key}`);
    }
    return { preparedId, path, fileName, clipId: body.clipId,
             generation: body.generation, sha256: body.sha256, byteLength: body.byteLength,
             timings };
  }

  /**
   * Tells the host that a clip is no longer offered; the file stays in the cache until it
   * expires. `preparedId` goes to the host as given (a malformed one is refused BAD_REQUEST).
   */
  async release(preparedId: string): Promise<void> {
    const answer = await this.call("RELEASE", { preparedId }, "RELEASED");
    if (answer.preparedId !== preparedId) throw this.mismatch("RELEASED for another preparedId");
  }

  /**
   * Reserved for a host that arms drags: this host never arms one, so `wasActive` is always
   * false. `token` goes to the host as given.
   */
  async cancel(token: string): Promise<Cancelled> {
    const answer = await this.call("CANCEL", { token }, "CANCELLED");
    if (answer.token !== token || typeof answer.wasActive !== "boolean") {
      throw this.mismatch("CANCELLED for another token or without wasActive");
    }
    return { token, wasActive: answer.wasActive };
  }

  /** The clips this connection holds and the size of the whole clip cache. */
  async status(): Promise<Status> {
    const answer = await this.call("STATUS", {}, "STATUS");
    const cache = answer.cache;
    if (typeof answer.helperVersion !== "string" || typeof answer.armed !== "boolean" ||
        !isCount(answer.preparations) || !isObject(cache) || !isCount(cache.entries) ||
        !isCount(cache.bytes)) {
      throw this.mismatch("STATUS without its counts");
    }
    return { helperVersion: answer.helperVersion, armed: answer.armed,
             preparations: answer.preparations,
             cache: { entries: cache.entries, bytes: cache.bytes } };
  }

  // One request, sent again with a new identifier after a BUSY or RATE_LIMITED answer, for as
  // long as the retry options allow. Every other answer goes to the caller as it came.
  private async call(type: string, body: Answer, answerType: string,
                     timings?: PrepareTimings): Promise<Answer> {
    for (let retry = 0;; ++retry) {
      const sent = performance.now();
      try {
        const answer = await this.send(type, body, answerType);
        if (timings !== undefined) timings.answerMs = performance.now() - sent;
        return answer;
      } catch (error) {
        if (!(error instanceof RequestRefusedError) || !RETRIED_CODES.has(error.code) ||
            retry >= this.retry.maxRetries) {
          throw error;
        }
      }
      if (timings !== undefined) timings.retries = retry + 1;
      await this.sleep(retryDelayMs(this.retry, retry, this.random));
      if (this.closedWith !== null) throw this.closedWith;
    }
  }

  private envelope(type: string, requestId: string, body: Answer): Answer {
    return { protocolVersion: PROTOCOL_VERSION, session: this.session, requestId, type, ...body };
  }

  private send(type: string, body: Answer, answerType: string): Promise<Answer> {
    if (this.closedWith !== null) return Promise.reject(this.closedWith);
    this.requestCount += 1;
    const requestId = `r${this.requestCount}`;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
          () => this.end(new RequestTimeoutError(type, this.timeoutMs), true), this.timeoutMs);
      this.waiting.push({ requestId, type, answerType, timer, resolve, reject });
      try {
        this.port.postMessage(this.envelope(type, requestId, body));
      } catch (error) {
        const reason = error instanceof Error ? error.message : String(error);
        this.end(this.closedWith ?? disconnectError(reason, this.answered), true);
      }
    });
  }

  private settle(message: unknown): void {
    this.answered = true;
    const waiter = this.waiting.shift();
    if (waiter === undefined) {
      this.end(new ProtocolMismatchError("an answer to no request"), true);
      return;
    }
    clearTimeout(waiter.timer);
    const failure = this.judge(message, waiter);
    if (failure === null) {
      waiter.resolve(message as Answer);
    } else if (failure instanceof RequestRefusedError) {
      waiter.reject(failure);
    } else {
      waiter.reject(failure);
      this.end(failure, true);
    }
  }

  // What is wrong with an answer for this waiter: nothing (null), a refusal that leaves the
  // connection usable, or a fault that ends it.
  private judge(message: unknown, waiter: Waiter): BridgeError | null {
    if (!isObject(message)) return new ProtocolMismatchError("an answer that is not an object");
    if (message.requestId !== waiter.requestId) {
      return new ProtocolMismatchError(
          `the answer to ${waiter.type} ${waiter.requestId} names ${String(message.requestId)}`);
    }
    if (majorOf(message.protocolVersion) !== majorOf(PROTOCOL_VERSION)) {
      return new UnsupportedVersionError(String(message.protocolVersion));
    }
    if (message.type === "ERROR") {
      if (typeof message.code !== "string") return new ProtocolMismatchError("ERROR without code");
      if (message.code === "UNSUPPORTED_VERSION") {
        return new UnsupportedVersionError(String(message.protocolVersion));
      }
      if (!isRefusalCode(message.code)) {
        return new ProtocolMismatchError(`ERROR with the unknown code ${message.code}`);
      }
      return new RequestRefusedError(message.code, waiter.type);
    }
    if (message.type !== waiter.answerType) {
      return new ProtocolMismatchError(`${String(message.type)} for ${waiter.type}`);
    }
    const session = message.session;
    if (!isObject(session) || session.id !== this.session.id ||
        session.epoch !== this.session.epoch) {
      return new ProtocolMismatchError(`${waiter.answerType} for another session`);
    }
    return null;
  }

  private mismatch(detail: string): BridgeError {
    const error = new ProtocolMismatchError(detail);
    this.end(error, true);
    return error;
  }

  private end(error: BridgeError, disconnect: boolean): void {
    if (this.closedWith !== null) return;
    this.closedWith = error;
    this.announceEnd(error);
    for (const waiter of this.waiting.splice(0)) {
      clearTimeout(waiter.timer);
      waiter.reject(error);
    }
    if (disconnect) this.port.disconnect();
  }
}
