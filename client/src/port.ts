// The part of chrome.runtime that the client uses, so that tests can hand it a port of their own.

/** The part of `chrome.runtime.Port` the client uses. */
export interface NativePort {
  postMessage(message: unknown): void;
  disconnect(): void;
  onMessage: { addListener(listener: (message: unknown) => void): void };
  onDisconnect: { addListener(listener: () => void): void };
}

/** The part of `chrome.runtime` the client uses; `options.runtime` may stand in for it. */
export interface NativeRuntime {
  connectNative(hostName: string): NativePort;
  /** Set by the browser only while an onDisconnect listener runs. */
  readonly lastError?: { message?: string } | undefined;
  /** The extension's manifest, for its version; may be left out. */
  getManifest?(): { version?: string };
}

export function browserRuntime(): NativeRuntime {
  const runtime = (globalThis as { chrome?: { runtime?: NativeRuntime } }).chrome?.runtime;
  if (runtime === undefined || typeof runtime.connectNative !== "function") {
    throw new TypeError("chrome.runtime.connectNative is not available: the extension needs the " +
                        "\"nativeMessaging\" permission, or pass options.runtime");
  }
  return runtime;
}
