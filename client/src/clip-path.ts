// Where a PREPARED answer may put a clip. A program registered under the host's name answers as
// the host would; the extension hands its path on, so only a local file in the clip's own folder
// is taken: no UNC or device path, no relative or dotted segment, no name that climbs out.

// Characters no Windows file name holds: the separators, the wildcard and stream characters,
// and the control characters.
const NOT_IN_NAME = /[\\/:*?"<>|\u0000-\u001f]/;
const DRIVE_ROOT = /^[A-Za-z]:\\/;

function isPlainName(segment: string): boolean {
  return segment !== "" && segment !== "." && segment !== ".." && !NOT_IN_NAME.test(segment);
}

/** A single file name ending in ".mid". */
export function isClipFileName(fileName: string): boolean {
  return isPlainName(fileName) && fileName.endsWith(".mid") && fileName !== ".mid";
}

/** An absolute drive-letter path of plain segments ending in `\<preparedId>\<fileName>`. */
export function isClipPath(path: string, preparedId: string, fileName: string): boolean {
  if (!DRIVE_ROOT.test(path)) return false;
  const segments = path.slice(3).split("\\");
  return segments.length >= 2 && segments.every(isPlainName) &&
      segments[segments.length - 2] === preparedId && segments[segments.length - 1] === fileName;
}
