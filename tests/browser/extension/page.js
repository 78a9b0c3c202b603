// The test extension's page: it hands clips to the service worker as an extension author's page
// does, through the documented page example (sendClip) and, for the forms it warns about, through
// chrome.runtime.sendMessage directly. The documented worker example answers.
import { makeMidiFile, sha256Hex, toHex } from "./clips.js";
import { runRecorded } from "./step-record.js";

const steps = {
  async docsExample(record) {
    const clip = makeMidiFile();
    const first = await record.call("sendClip", sendClip(clip, "docs-example", 1, "Docs Example"));
    record.holds("sendClip: path", "a Windows path ending in \\<preparedId>\\<fileName>",
                 /^[A-Za-z]:\\/.test(first.path) &&
                     first.path.endsWith(`\\${first.preparedId}\\${first.fileName}`), first);
    record.equal("sendClip: fileName", "Docs Example.mid", first.fileName);
    const second = await record.call("sendClip again",
                                     sendClip(clip, "docs-example", 2, "Docs Example"));
    record.holds("sendClip again: a new preparation", "another preparedId",
                 second.preparedId !== first.preparedId, second);

    // What a page that sends its Uint8Array as it is meets: the worker gets an object with index
    // keys, and the client's TypeError says what to send instead.
    const plain = await chrome.runtime.sendMessage(
        { type: "pellarin-prepare", bytes: clip, clipId: "plain", generation: 1, name: "Plain" });
    record.equal("a Uint8Array through sendMessage: the error's name", "TypeError",
                 plain.error?.name);
    record.holds("a Uint8Array through sendMessage: the error's message", "it says Array.from",
                 /Array\.from\(bytes\)/.test(plain.error?.message ?? ""), plain);

    // A BridgeError relayed by sendResponse keeps its name and code.
    const notMidi = new TextEncoder().encode("not a MIDI file");
    try {
      await sendClip(notMidi, "docs-example", 3, "Not MIDI");
      record.fail("sendClip of a non-MIDI clip", "a RequestRefusedError", "an answer");
    } catch (error) {
      record.equal("sendClip of a non-MIDI clip: name and code",
                   { name: "RequestRefusedError", code: "NOT_MIDI" },
                   { name: error.name, code: error.code });
    }

    await chrome.runtime.sendMessage({ type: "pellarin-done" });
    record.facts.clip = { path: first.path, sha256: await sha256Hex(clip), bytesHex: toHex(clip) };
  },
};

globalThis.runPageStep = (name) => runRecorded(name, (record) => steps[name](record));

// The last statement: the driver waits for it before its first step.
self.pageReady = true;
