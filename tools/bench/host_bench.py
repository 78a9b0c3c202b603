#!/usr/bin/env python3
"""Host benchmarks through the real processes under Wine, each against a baseline measured in
the same run:

1. PREPARE of a 16 MiB clip through the host (frame written until PREPARED is read) against a
   bare Windows program doing only Base64 decode, BCryptHash and write plus flush;
2. the same PREPARE handled by a straightforward Python host (natively), with both totals also
   shown less their digest time;
3. cold start to HELLO_OK against an empty console program (and one that only asks for the
   local application data folder, which every host start must), with an empty cache and with
   1024 entries, the latter also against the former;
4. STATUS round trip in a running host with 1024 entries in the cache against the same with an
   empty cache;
5. peak working set of the host over a maximal PREPARE against the frame's size, and over the
   largest frames of tiny values (refused once they hold more values than their size allows);
6. where a PREPARE's time goes: the host's own functions stage by stage (prepare_stages.exe);
7. answers beside clean-up: a PREPARE into a full cache of expired entries, a PREPARE while
   another host sweeps, a STATUS sent with HELLO over expired entries and eight hosts starting
   over expired entries, each against the same work over entries that are kept; and a host's
   first and second PREPARE into a full cache whose live owners hold 900 old entries, against
   the same into a cache with room.
"""
import argparse
import base64
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import midi_clip  # noqa: E402
from host_messages import Requests, frame, length_prefix, read_message  # noqa: E402

WINE_RUN = ROOT / "tools" / "wine" / "run"
REQUESTS = Requests({"id": "bench-session-0123456789", "epoch": 1})
CLIP = midi_clip.clip_of_size(16777216)
CLIP_BASE64 = base64.b64encode(CLIP)
REPEATS = 3
STAGE_RUNS = 5
STAGE_NAMES = {
    "receive": "receive: first byte read until the frame is whole",
    "parse": "parse: parseOwnedJson",
    "check": "check + decode: decodeRequest, the Base64 decoded in place",
    "hash": "hash: BCryptHash (Wine's is software)",
    "midi": "MIDI check: isStandardMidiFile",
    "publish": "publish: ClipCache::publishClip",
    "answer": "answer: envelope, frame and WriteFile",
}


def hello_frame():
    return frame(REQUESTS.hello())


def prepare_frame(request_id):
    return frame(REQUESTS.prepare(request_id, CLIP, "bench", "bench"))


def escaped_prepare_frame(request_id):
    """The maximal PREPARE with one Base64 character near the end of its text written as \\u00XX."""
    message = REQUESTS.prepare(request_id, CLIP, "bench", "bench")
    text = json.dumps(message).encode()
    at = text.index(b'"midiBase64": "') + len(b'"midiBase64": "') + len(CLIP_BASE64) - 10
    text = text[:at] + b"\\u%04x" % text[at] + text[at + 1:]
    return length_prefix(len(text)) + text


MAX_FRAME_BYTES = 25165824
# Frames of the largest size made of the smallest values.
SHAPES = {"[0,0,...]": ("[", "0", "]"), '{"":0,...}': ("{", '"":0', "}"),
          "[[],...]": ("[", "[]", "]")}
# Frames of the largest size whose strings cost the most to read: long keys, and strings whose
# escape comes last (answered BAD_REQUEST: none is a request).
STRING_SHAPES = {
    '{"<250-byte key>":0,...}': ("{", '"' + "k" * 250 + '":0', "}"),
    '{"<249 bytes>\\n":0,...}': ("{", '"' + "k" * 249 + '\\n":0', "}"),
    '["<252 bytes>\\n",...]': ("[", '"' + "s" * 252 + '\\n"', "]"),
    '"<one string>\\n"': ("", "", ""),
}


def shape_frame(opening, item, closing):
    if not item:  # one string filling the frame, its escape last
        text = '"' + "s" * (MAX_FRAME_BYTES - 4) + '\\n"'
        return length_prefix(len(text)) + text.encode()
    count = (MAX_FRAME_BYTES - len(opening) - len(closing) + 1) // (len(item) + 1)
    text = (opening + ",".join([item] * count) + closing).ljust(MAX_FRAME_BYTES)
    return length_prefix(len(text)) + text.encode()


def timed_exchange(process, payload, read_answer):
    """Seconds from the first byte written to the answer read; the write runs in a thread."""
    writer = threading.Thread(target=lambda: (process.stdin.write(payload), process.stdin.flush()))
    start = time.perf_counter()
    writer.start()
    answer = read_answer(process.stdout)
    elapsed = time.perf_counter() - start
    writer.join()
    return elapsed, answer


def vm_peak(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    return 0


class Bench:
    def __init__(self, build):
        self.host = build / "host" / "pellarin-native-host.exe"
        settings = json.loads((build / "generated" / "build-settings.json").read_text())
        self.origin = settings["allowedOrigin"]
        self.floor = build / "tools" / "bench" / "prepare_floor.exe"
        self.stages = build / "tools" / "bench" / "prepare_stages.exe"
        self.empty = build / "tools" / "bench" / "empty_console.exe"
        self.known_folder = build / "tools" / "bench" / "known_folder_probe.exe"
        self.holdlock = build / "tests" / "support" / "holdlock.exe"
        self.prefix = Path(os.environ["WINEPREFIX"])
        users = [p for p in (self.prefix / "drive_c" / "users").iterdir() if p.name != "Public"]
        self.cache = users[0] / "AppData" / "Local" / "Pellarin Bridge" / "Cache"

    def start_host(self):
        return subprocess.Popen([str(WINE_RUN), str(self.host), self.origin, "--parent-window=0"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)

    def host_prepare(self, make_frame=prepare_frame):
        """(seconds, peak bytes over the PREPARE, peak bytes after HELLO) for one fresh host."""
        shutil.rmtree(self.cache, ignore_errors=True)
        process = self.start_host()
        process.stdin.write(hello_frame())
        process.stdin.flush()
        assert read_message(process.stdout)["type"] == "HELLO_OK"
        before = vm_peak(process.pid)
        seconds, answer = timed_exchange(process, make_frame("prepare-1"), read_message)
        assert answer["type"] == "PREPARED", answer
        peak = vm_peak(process.pid)
        process.stdin.close()
        process.wait()
        return seconds, peak, before

    def host_shape(self, payload):
        """Peak bytes of one fresh host over one frame of tiny values, which it refuses."""
        process = self.start_host()
        process.stdin.write(hello_frame())
        process.stdin.flush()
        assert read_message(process.stdout)["type"] == "HELLO_OK"
        _, answer = timed_exchange(process, payload, read_message)
        assert answer["type"] == "ERROR", answer
        peak = vm_peak(process.pid)
        process.stdin.close()
        process.wait()
        return peak

    def floor_prepare(self):
        out = Path(tempfile.mkdtemp()) / "floor.mid"
        windows_out = "Z:" + str(out).replace("/", "\\")
        process = subprocess.Popen([str(WINE_RUN), str(self.floor), windows_out,
                                    str(len(CLIP_BASE64))], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE)
        time.sleep(0.5)  # let it start and wait on its input, as the warm host does
        seconds, line = timed_exchange(process, CLIP_BASE64, lambda s: s.readline())
        process.wait()
        shutil.rmtree(out.parent)
        return seconds, float(line.split()[0])

    def stage_times(self):
        """(seconds until PREPARED, {stage: milliseconds}) for one run of prepare_stages.exe."""
        folder = Path(tempfile.mkdtemp())
        process = subprocess.Popen([str(WINE_RUN), str(self.stages),
                                    "Z:" + str(folder).replace("/", "\\")],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        time.sleep(0.5)  # started and waiting on its input, as the warm host is
        seconds, answer = timed_exchange(process, prepare_frame("prepare-1"), read_message)
        assert answer["type"] == "PREPARED", answer
        lines = process.stdout.read().decode().splitlines()
        process.stdin.close()
        process.wait()
        shutil.rmtree(folder)
        return seconds, {name: float(ms) for name, ms in (line.split() for line in lines)}

    def python_prepare(self):
        folder = tempfile.mkdtemp()
        process = subprocess.Popen([sys.executable, str(ROOT / "tools" / "bench" / "python_host.py"),
                                    folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        time.sleep(0.3)
        seconds, answer = timed_exchange(process, prepare_frame("prepare-1"), read_message)
        assert answer["type"] == "PREPARED", answer
        process.stdin.close()
        process.wait()
        shutil.rmtree(folder)
        return seconds

    def start_to_hello(self):
        start = time.perf_counter()
        process = self.start_host()
        process.stdin.write(hello_frame())
        process.stdin.flush()
        assert read_message(process.stdout)["type"] == "HELLO_OK"
        elapsed = time.perf_counter() - start
        process.stdin.close()
        process.wait()
        return elapsed

    def status_round_trips(self, count):
        """Seconds of each of count STATUS round trips in one host, after HELLO."""
        process = self.start_host()
        process.stdin.write(hello_frame())
        process.stdin.flush()
        assert read_message(process.stdout)["type"] == "HELLO_OK"
        times = []
        for i in range(count):
            payload = frame(REQUESTS.request("STATUS", f"status-{i}"))
            start = time.perf_counter()
            process.stdin.write(payload)
            process.stdin.flush()
            assert read_message(process.stdout)["type"] == "STATUS"
            times.append(time.perf_counter() - start)
        process.stdin.close()
        process.wait()
        return times

    @staticmethod
    def bare_start(program):
        start = time.perf_counter()
        subprocess.run([str(WINE_RUN), str(program)], check=True)
        return time.perf_counter() - start

    def fill_cache(self, entries, retain_for=86400, made_ago=0):
        """Entries as another host would have left them made_ago seconds ago: released, kept for
        retain_for seconds."""
        shutil.rmtree(self.cache, ignore_errors=True)
        subprocess.run([str(WINE_RUN), str(self.host), "--self-test"], capture_output=True)
        now = time.time() - made_ago
        for i in range(entries):
            folder = self.cache / "entries" / f"{i:032x}"
            folder.mkdir(parents=True)
            (folder / "clip.mid").write_bytes(midi_clip.demo_clip())
            (folder / "owner.lock").write_bytes(b"")
            record = {"byteLength": len(midi_clip.demo_clip()), "createdAt": now,
                      "fileName": "clip.mid", "preparedId": f"{i:032x}",
                      "retainUntil": now + made_ago + retain_for,
                      "sha256": "0" * 64, "state": "published", "touchedAt": now, "version": 1}
            (folder / "entry.json").write_text(json.dumps(record, separators=(",", ":")))


    def small_prepare(self, request_id, clip_id="clip-1"):
        return frame(REQUESTS.prepare(request_id, midi_clip.demo_clip(), "bench", clip_id))

    def answered_host(self):
        """A host that has answered HELLO."""
        process = self.start_host()
        process.stdin.write(hello_frame())
        process.stdin.flush()
        assert read_message(process.stdout)["type"] == "HELLO_OK"
        return process

    @staticmethod
    def end(process):
        process.stdin.close()
        process.wait()

    def full_cache_prepare(self, entries, retain_for):
        """Seconds of a PREPARE sent right after HELLO_OK into a cache of that many entries."""
        self.fill_cache(entries, retain_for)
        process = self.start_host()
        process.stdin.write(hello_frame())
        process.stdin.flush()
        assert read_message(process.stdout)["type"] == "HELLO_OK"
        seconds, answer = timed_exchange(process, self.small_prepare("p-1"), read_message)
        self.end(process)
        return seconds, answer["type"]

    def status_after_hello(self, retain_for):
        """Seconds from HELLO_OK to the STATUS sent in the same write, over 1024 entries."""
        self.fill_cache(1024, retain_for)
        process = self.start_host()
        process.stdin.write(hello_frame() + frame(REQUESTS.request("STATUS", "s-1")))
        process.stdin.flush()
        assert read_message(process.stdout)["type"] == "HELLO_OK"
        start = time.perf_counter()
        assert read_message(process.stdout)["type"] == "STATUS"
        seconds = time.perf_counter() - start
        self.end(process)
        return seconds

    def prepare_beside_sweep(self, sweeping):
        """Seconds of a PREPARE in a running host over 1000 entries, while another host's
        --sweep removes them (sweeping) or with none due."""
        self.fill_cache(1000, 3 if sweeping else 86400)
        process = self.answered_host()
        time.sleep(4)  # its start-up sweep is over, and in the first case the entries are due
        sweeper = None
        if sweeping:
            sweeper = subprocess.Popen([str(WINE_RUN), str(self.host), "--sweep"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            entries = self.cache / "entries"
            while sweeper.poll() is None and sum(len(p.name) == 32
                                                 for p in entries.iterdir()) > 900:
                time.sleep(0.01)
        seconds, answer = timed_exchange(process, self.small_prepare("p-1"), read_message)
        assert answer["type"] == "PREPARED", answer
        if sweeper:
            assert sweeper.poll() is None, "the sweep ended before the PREPARE"
            sweeper.wait()
        self.end(process)
        return seconds

    def prepares_beside_owners(self, owned):
        """Seconds of a host's first and second PREPARE into a cache of 1024 entries an hour old,
        the first owned of which a live owner holds (none: 1023 entries, and no owner)."""
        self.fill_cache(1024 if owned else 1023, made_ago=3600)
        owner = None
        if owned:
            listing = self.cache / "owned.txt"
            listing.write_text("".join(
                "C:" + str(self.cache / "entries" / f"{i:032x}" / "owner.lock").split(
                    "drive_c", 1)[1].replace("/", "\\") + "\n" for i in range(owned)))
            owner = subprocess.Popen([str(WINE_RUN), str(self.holdlock),
                                      "@C:" + str(listing).split("drive_c", 1)[1].replace(
                                          "/", "\\"), "600"], stdout=subprocess.PIPE)
            assert owner.stdout.readline() == b"locked\n"
        process = self.answered_host()
        times = []
        for i in range(2):
            seconds, answer = timed_exchange(process, self.small_prepare(f"p-{i}", f"c-{i}"),
                                             read_message)
            assert answer["type"] == "PREPARED", answer
            times.append(seconds)
        self.end(process)
        if owner:
            owner.kill()
            owner.wait()
        return times

    def hosts_starting(self, retain_for):
        """Seconds until eight hosts started at once over 1000 entries have each answered HELLO
        and four PREPAREs."""
        self.fill_cache(1000, retain_for)
        start = time.perf_counter()
        processes = [self.start_host() for _ in range(8)]
        for number, process in enumerate(processes):
            process.stdin.write(hello_frame() + b"".join(
                self.small_prepare(f"p-{i}", f"clip-{number}-{i}") for i in range(4)))
            process.stdin.flush()
        for process in processes:
            for _ in range(5):
                read_message(process.stdout)
        seconds = time.perf_counter() - start
        for process in processes:
            self.end(process)
        return seconds


def median_of(function, runs):
    return statistics.median(function() for _ in range(runs))


def row(name, seconds, baseline):
    print(f"{name:58} {seconds * 1e3:10.1f} ms {seconds / baseline:8.2f} x")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--strings-only", action="store_true",
                        help="only the peaks over the costliest string shapes")
    parser.add_argument("--clean-up-only", action="store_true",
                        help="only the answers beside clean-up")
    options = parser.parse_args()
    bench = Bench(Path(options.build).resolve())
    if options.clean_up_only:
        cleanup_rows(bench)
        return 0
    if options.strings_only:
        string_shape_rows(bench, min(bench.host_prepare() for _ in range(REPEATS))[1])
        return 0

    host = [bench.host_prepare() for _ in range(REPEATS)]
    floors = [bench.floor_prepare() for _ in range(REPEATS)]
    host_time = min(h[0] for h in host)
    floor_time, bcrypt_time = min(floors)
    python_time = min(bench.python_prepare() for _ in range(REPEATS))
    hashlib_time = min(timed(lambda: hashlib.sha256(CLIP).digest()) for _ in range(REPEATS))

    print("\nPREPARE of a 16 MiB clip (frame written until the answer is read)")
    row("floor: Base64 + BCryptHash + write + flush (Wine)", floor_time, floor_time)
    row("pellarin-native-host (Wine)", host_time, floor_time)
    row("Python host: json + base64 + hashlib + fsync (native)", python_time, python_time)
    row("pellarin-native-host less BCryptHash", host_time - bcrypt_time, python_time - hashlib_time)
    row("Python host less hashlib", python_time - hashlib_time, python_time - hashlib_time)
    print(f"   digest times in this run: BCryptHash under Wine {bcrypt_time * 1e3:.1f} ms, "
          f"hashlib natively {hashlib_time * 1e3:.1f} ms")

    print("\nPREPARE of a 16 MiB clip against the floor program of the same run (the hash is the "
          "floor's BCryptHash time)")
    row("floor: Base64 + BCryptHash + write + flush", floor_time, floor_time)
    row("pellarin-native-host", host_time, floor_time)
    floor_less = floor_time - bcrypt_time
    row("floor less the hash: Base64 + write + flush", floor_less, floor_less)
    row("pellarin-native-host less the hash", host_time - bcrypt_time, floor_less)

    runs = [bench.stage_times() for _ in range(STAGE_RUNS)]
    reads = [run[1].pop("reads") for run in runs]
    names = list(runs[0][1])
    medians = {name: statistics.median(run[1][name] for run in runs) for name in names}
    total = sum(medians.values())
    print(f"\nWhere a 16 MiB PREPARE's time goes: the host's functions stage by stage under Wine "
          f"(median of {STAGE_RUNS}; x = share of the stages' sum)")
    for name in names:
        print(f"{STAGE_NAMES.get(name, name):58} {medians[name]:10.1f} ms {medians[name] / total:8.2f} x")
    print(f"{'sum of the stages':58} {total:10.1f} ms")
    print(f"{'frame written until PREPARED read (stages program)':58} "
          f"{statistics.median(run[0] for run in runs) * 1e3:10.1f} ms")
    print(f"{'ReadFile calls for the frame (fewest, most)':58} {min(reads):10.0f} {max(reads):10.0f}"
          f"   (64 KiB pieces would take {-(-len(prepare_frame('prepare-1')) // 65536)})")

    empty = median_of(lambda: bench.bare_start(bench.empty), 10)
    known_folder = median_of(lambda: bench.bare_start(bench.known_folder), 10)
    shutil.rmtree(bench.cache, ignore_errors=True)
    cold_empty = median_of(bench.start_to_hello, 10)
    status_empty = statistics.median(bench.status_round_trips(40))
    bench.fill_cache(1024)
    cold_full = median_of(bench.start_to_hello, 10)
    time.sleep(2.5)  # a cache that nobody changed in the last seconds, as between edits
    status_full = statistics.median(bench.status_round_trips(40))
    shutil.rmtree(bench.cache, ignore_errors=True)
    print("\nCold start: process start to HELLO_OK (median of 10)")
    row("empty console program (Wine)", empty, empty)
    row("a program that only asks for LocalAppData", known_folder, empty)
    row("pellarin-native-host, empty cache", cold_empty, empty)
    row("pellarin-native-host, 1024 entries in the cache", cold_full, empty)
    row("  the same against the host with an empty cache", cold_full, cold_empty)

    print("\nSTATUS round trip in a running host (median of 40)")
    row("empty cache", status_empty, status_empty)
    row("1024 entries in the cache", status_full, status_empty)

    cleanup_rows(bench)

    frame_bytes = len(prepare_frame("prepare-1"))
    _, peak, before = min(host)
    print("\nPeak working set over a maximal PREPARE")
    print(f"{'frame size':58} {frame_bytes / 1e6:10.1f} MB")
    print(f"{'host peak after HELLO (Wine and runtime included)':58} {before / 1e6:10.1f} MB")
    print(f"{'host peak over the PREPARE':58} {peak / 1e6:10.1f} MB "
          f"{peak / frame_bytes:8.2f} x frame")
    print(f"{'growth over the PREPARE':58} {(peak - before) / 1e6:10.1f} MB "
          f"{(peak - before) / frame_bytes:8.2f} x frame")
    shape_rows(bench, "tiny values (refused)", SHAPES, peak)
    string_shape_rows(bench, peak)
    return 0


def cleanup_rows(bench):
    runs = 3
    full = [bench.full_cache_prepare(1024, -1) for _ in range(runs)]
    room = [bench.full_cache_prepare(1023, 86400) for _ in range(runs)]
    assert all(kind == "PREPARED" for _, kind in full + room), full + room
    full_time = statistics.median(seconds for seconds, _ in full)
    kept_time = statistics.median(seconds for seconds, _ in room)
    beside = median_of(lambda: bench.prepare_beside_sweep(True), runs)
    alone = median_of(lambda: bench.prepare_beside_sweep(False), runs)
    status_expired = median_of(lambda: bench.status_after_hello(-1), runs)
    status_kept = median_of(lambda: bench.status_after_hello(86400), runs)
    start_expired = median_of(lambda: bench.hosts_starting(-1), runs)
    start_kept = median_of(lambda: bench.hosts_starting(86400), runs)
    owned = [bench.prepares_beside_owners(900) for _ in range(runs)]
    unowned = [bench.prepares_beside_owners(0) for _ in range(runs)]
    shutil.rmtree(bench.cache, ignore_errors=True)
    print(f"\nAnswers beside clean-up, each against the same work over kept entries (median of "
          f"{runs}; x = ratio, + = difference)")
    for name, seconds, baseline in [
            ("PREPARE into a full cache of 1024 expired entries (1023 kept)", full_time,
             kept_time),
            ("PREPARE while another host sweeps 1000 entries", beside, alone),
            ("STATUS sent with HELLO over 1024 expired entries", status_expired, status_kept),
            ("8 hosts: HELLO + 4 PREPAREs each, 1000 expired entries", start_expired,
             start_kept),
            ("first PREPARE, full, live owners of the 900 oldest (room)",
             statistics.median(t[0] for t in owned), statistics.median(t[0] for t in unowned)),
            ("second PREPARE, the same", statistics.median(t[1] for t in owned),
             statistics.median(t[1] for t in unowned))]:
        print(f"{name:58} {seconds * 1e3:10.1f} ms {seconds / baseline:8.2f} x "
              f"{(seconds - baseline) * 1e3:+9.1f} ms")


def shape_rows(bench, what, shapes, prepare_peak):
    print(f"\nPeak working set over one {MAX_FRAME_BYTES}-byte frame of {what}, beside the PREPARE")
    for name, shape in shapes.items():
        payload = shape_frame(*shape)
        shape_peak = min(bench.host_shape(payload) for _ in range(REPEATS))
        print(f"{'host peak over ' + name:58} {shape_peak / 1e6:10.1f} MB "
              f"{shape_peak / MAX_FRAME_BYTES:8.2f} x frame {shape_peak / prepare_peak:6.2f} x PREPARE")


def string_shape_rows(bench, prepare_peak):
    shape_rows(bench, "the costliest strings", STRING_SHAPES, prepare_peak)
    escaped_bytes = len(escaped_prepare_frame("prepare-1"))
    escaped_peak = min(bench.host_prepare(escaped_prepare_frame)[1] for _ in range(REPEATS))
    name = "host peak over a maximal PREPARE, one \\u00XX in its Base64"
    print(f"{name:58} "
          f"{escaped_peak / 1e6:10.1f} MB {escaped_peak / escaped_bytes:8.2f} x frame "
          f"{escaped_peak / prepare_peak:6.2f} x PREPARE")


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


if __name__ == "__main__":
    sys.exit(main())
