import { RATE_WINDOW_MS, RATE_WINDOW_PREPARES } from "./limits.js";

// How BUSY and RATE_LIMITED answers are waited out. The host's window admits 8 PREPAREs (or
// 48 MiB) per 2 s and frees a place when its oldest admission is 2 s old, so the first wait is one
// eighth of the window and no single wait is longer than the window itself.
/** How BUSY and RATE_LIMITED answers are waited out. */
export interface RetryOptions {
  /** Attempts after the first; default 8. 0 gives BUSY and RATE_LIMITED to the caller at once. */
  maxRetries: number;
  /** The first wait's step in milliseconds; default 250. Each wait is half to all of its step. */
  baseDelayMs: number;
  /** The largest step in milliseconds; default 2000. */
  maxDelayMs: number;
}

export const DEFAULT_RETRY: RetryOptions = {
  maxRetries: 8,
  baseDelayMs: RATE_WINDOW_MS / RATE_WINDOW_PREPARES,
  maxDelayMs: RATE_WINDOW_MS,
};

// The wait before retry number `retry` (0 for the first): the capped exponential step, of which
// a random half is taken off so that callers that were refused together do not retry together.
export function retryDelayMs(options: RetryOptions, retry: number, random: () => number): number {
  const step = Math.min(options.maxDelayMs, options.baseDelayMs * 2 ** retry);
  return step / 2 + (step / 2) * random();
}
