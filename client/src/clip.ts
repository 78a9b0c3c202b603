import { ClipTooLargeError } from "./errors.js";
import { MAX_CLIP_BYTES } from "./limits.js";

/**
 * The forms a clip is taken in: bytes, a buffer, or an array of numbers 0 to 255 (what
 * `Array.from(bytes)` makes, and what survives extension messaging, which sends JSON).
 */
export type ClipBytes = Uint8Array | ArrayBuffer | readonly number[];

// A Uint8Array that went through JSON: an object with the keys "0", "1", ... and no length.
function isIndexKeyedObject(value: unknown): boolean {
  return typeof value === "object" && value !== null && Object.hasOwn(value, "0") &&
      !Object.hasOwn(value, "length");
}

// Copies an array of numbers into bytes, checking each one on the way.
function bytesOfNumbers(numbers: readonly unknown[]): Uint8Array {
  const bytes = new Uint8Array(numbers.length);
  for (let i = 0; i < numbers.length; ++i) {
    const value = numbers[i];
    if (!Number.isInteger(value) || (value as number) < 0 || (value as number) > 255) {
      throw new RangeError(`the clip's element ${i} is not a whole number from 0 to 255`);
    }
    bytes[i] = value as number;
  }
  return bytes;
}

/**
 * The clip as bytes, checked: the array's elements in the same pass that copies them, the size
 * before anything is copied. A Uint8Array or ArrayBuffer is used as it is, without a copy.
 */
export function clipBytesOf(clip: unknown): Uint8Array {
  const length = clip instanceof Uint8Array || Array.isArray(clip) ? clip.length
      : clip instanceof ArrayBuffer ? clip.byteLength : -1;
  if (length < 0) {
    if (isIndexKeyedObject(clip)) {
      throw new TypeError("the clip is a plain object with index keys, as a Uint8Array arrives " +
                          "through extension messaging: send Array.from(bytes) instead");
    }
    throw new TypeError("the clip must be a Uint8Array, an ArrayBuffer or an array of numbers");
  }
  if (length === 0) throw new RangeError("the clip is empty");
  if (length > MAX_CLIP_BYTES) throw new ClipTooLargeError(length, MAX_CLIP_BYTES, "the clip");
  if (clip instanceof Uint8Array) return clip;
  if (clip instanceof ArrayBuffer) return new Uint8Array(clip);
  return bytesOfNumbers(clip as unknown[]);
}
