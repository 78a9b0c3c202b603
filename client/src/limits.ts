// The host's compiled-in limits that a caller can meet. Checking them here turns what would be a
// TOO_LARGE or BAD_REQUEST answer into a clear error before a 22 MB message is built and sent.

/** The protocol version the client speaks. */
export const PROTOCOL_VERSION = "1.1";
export const HOST_NAME = "tech.brenholt.pellarin.bridge";
// The browser's rule for a host's name: lower-case letters, digits and "_" in parts joined by
// single dots.
export const HOST_NAME_RULE = /^[a-z0-9_]+(\.[a-z0-9_]+)*$/;

/** The largest clip the host takes: 16 MiB. */
export const MAX_CLIP_BYTES = 16777216;
export const MAX_FRAME_BYTES = 25165824;
export const MAX_SUGGESTED_NAME_LENGTH = 200;

// The host admits at most this many PREPAREs, or this many declared bytes, per sliding window.
export const RATE_WINDOW_PREPARES = 8;
export const RATE_WINDOW_BYTES = 50331648;
export const RATE_WINDOW_MS = 2000;

export const MAX_GENERATION = Number.MAX_SAFE_INTEGER;
export const MAX_EPOCH = 2147483647;
