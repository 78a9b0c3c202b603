import { randomIdentifier } from "./identifiers.js";
import { MAX_EPOCH } from "./limits.js";

/** A session: the extension's id for its life, and this connection's epoch (from 1). */
export interface SessionRef {
  readonly id: string;
  readonly epoch: number;
}

const SESSION_ID_LENGTH = 24;

// One session id for this extension's life, and a new epoch for every connection: a host that
// ended took its session with it, and an answer from an old epoch can never pass for a new one.
let sessionId = "";
let lastEpoch = 0;

export function nextSession(): SessionRef {
  if (sessionId === "" || lastEpoch >= MAX_EPOCH) {
    sessionId = randomIdentifier(SESSION_ID_LENGTH);
    lastEpoch = 0;
  }
  lastEpoch += 1;
  return { id: sessionId, epoch: lastEpoch };
}
