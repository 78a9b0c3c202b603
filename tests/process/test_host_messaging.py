"""Messaging and maintenance modes of the real host under Wine, started as Chrome starts it.

The test runs in a Wine prefix of its own, so the clip cache it sees belongs to it alone.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

import hostprocess
from hostprocess import Programs, cache_root, linux_path, run_host, spawn_host, wine_command

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import midi_clip  # noqa: E402
from host_messages import (  # noqa: E402
    Requests, answers, complete_answers, frame, kind, length_prefix)

LOG = b"pellarin-native-host: "
REQUESTS = Requests({"id": "session-0123456789abcdef", "epoch": 1})
request, hello, prepare = REQUESTS.request, REQUESTS.hello, REQUESTS.prepare


def kinds(stdout):
    return [kind(a) for a in answers(stdout)]


def chrome_args():
    return [Programs.origin, "--parent-window=0"]


def converse(*payloads, raw=b""):
    return run_host(chrome_args(), stdin=b"".join(frame(p) for p in payloads) + raw)


def logged(*words):
    return b"".join(LOG + w.encode() + b"\n" for w in words)


class Messaging(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(cache_root().parent, ignore_errors=True)

    def test_a_whole_conversation_publishes_the_clip(self):
        clip = (Path(__file__).resolve().parents[2] / "tools" / "demo-clip.mid").read_bytes()
        outcome = converse(hello(), prepare("prepare-1", clip), request("STATUS", "status-1"),
                           request("RELEASE", "release-1", preparedId="0" * 32))
        self.assertEqual(outcome.status, 0, outcome.stderr)
        self.assertEqual(kinds(outcome.stdout), ["HELLO_OK", "PREPARED", "STATUS", "RELEASED"])
        self.assertEqual(outcome.stderr, logged("hello", "prepared"))
        prepared, status = answers(outcome.stdout)[1:3]
        self.assertEqual(prepared["fileName"], "Demo clip.mid")
        self.assertTrue(prepared["path"].endswith("\\" + prepared["preparedId"] + "\\Demo clip.mid"))
        self.assertEqual(linux_path(prepared["path"]).read_bytes(), clip)
        self.assertEqual((status["preparations"], status["cache"]),
                         (1, {"entries": 1, "bytes": len(clip)}))

    def test_input_that_ends_inside_a_frame(self):
        cases = {
            "in a prefix": b"\x05\x00",
            "after a prefix": length_prefix(10),
            "in a body": length_prefix(10) + b"{}",
            "in a skip": length_prefix(25165825) + b"x" * 1000,
        }
        for name, tail in cases.items():
            with self.subTest(name):
                outcome = converse(hello(), raw=tail)
                self.assertEqual(outcome.status, 0)
                self.assertEqual(outcome.stderr, logged("hello", "eof-mid-frame"))
                expected = ["HELLO_OK", "TOO_LARGE"] if name == "in a skip" else ["HELLO_OK"]
                self.assertEqual(kinds(outcome.stdout), expected)
        outcome = converse(hello())
        self.assertEqual((outcome.status, outcome.stderr), (0, logged("hello")))

    def test_frame_lengths_at_the_limits(self):
        corrupt = converse(raw=length_prefix(67108865) + b"{}")
        self.assertEqual((corrupt.status, corrupt.stdout, corrupt.stderr),
                         (1, b"", logged("corrupt-frame-length")))

        oversize = converse(raw=length_prefix(25165825) + b" " * 25165825 + frame(hello()))
        self.assertEqual(oversize.status, 0)
        self.assertEqual(kinds(oversize.stdout), ["TOO_LARGE", "HELLO_OK"])

        empty = converse(raw=length_prefix(0) + frame(hello()))
        self.assertEqual(kinds(empty.stdout), ["BAD_REQUEST", "HELLO_OK"])
        self.assertEqual(answers(empty.stdout)[0]["requestId"], "unparsed")

    def test_several_frames_in_one_write_are_answered_in_order(self):
        ids = [f"status-{i}" for i in range(20)]
        outcome = converse(hello(), *[request("STATUS", i) for i in ids])
        self.assertEqual([a["requestId"] for a in answers(outcome.stdout)], ["hello-1", *ids])

    def test_without_standard_error_the_conversation_still_works(self):
        clip = midi_clip.demo_clip()
        payload = frame(hello()) + frame(prepare("prepare-1", clip))
        outcome = spawn_host(chrome_args(), stdin=payload, no_stderr=True)
        self.assertEqual(outcome.status, 0)
        self.assertEqual(kinds(outcome.stdout), ["HELLO_OK", "PREPARED"])

    def test_closed_standard_output_ends_the_host_with_status_0(self):
        process = subprocess.Popen(wine_command(Programs.host, chrome_args()),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        process.stdout.close()
        _, stderr = process.communicate(frame(hello()) + frame(request("STATUS", "s-1")),
                                        timeout=60)
        self.assertEqual(process.returncode, 0, stderr)

    def test_a_live_host_owns_its_entries_and_end_of_input_releases_them(self):
        process = subprocess.Popen(wine_command(Programs.host, chrome_args()),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        process.stdin.write(frame(hello()) + frame(prepare("prepare-1", midi_clip.demo_clip())))
        process.stdin.flush()
        read = b""
        while len(so_far := complete_answers(read)[0]) < 2:
            chunk = process.stdout.read1(65536)
            self.assertTrue(chunk, "the host ended early")
            read += chunk
        self.assertEqual([kind(a) for a in so_far], ["HELLO_OK", "PREPARED"])
        try:
            self.assertEqual(self.sweep(), {"deleted": 0, "kept": 0, "owned": 1,
                                            "skipped": False, "temporariesDeleted": 0})
        finally:
            process.stdin.close()
            started = time.monotonic()
            self.assertEqual(process.wait(timeout=30), 0)
        self.assertLess(time.monotonic() - started, 2.0, "Chrome kills a host after about 2 s")
        self.assertEqual(self.sweep()["kept"], 1)

    def sweep(self):
        outcome = run_host(["--sweep"])
        self.assertEqual((outcome.status, outcome.stderr), (0, b""))
        return json.loads(outcome.stdout)

    def test_a_cache_root_that_is_a_link_is_unavailable_before_input_is_read(self):
        target = cache_root().parent.parent / "elsewhere"
        target.mkdir(parents=True, exist_ok=True)
        cache_root().parent.mkdir(parents=True, exist_ok=True)
        os.symlink(target, cache_root())
        try:
            outcome = converse(hello())
            self.assertEqual((outcome.status, outcome.stdout, outcome.stderr),
                             (1, b"", logged("cache-unavailable")))
            selftest = run_host(["--self-test"])
            self.assertEqual(selftest.status, 1)
            self.assertEqual(json.loads(selftest.stdout)["cache"], "unavailable")
            self.assertEqual(run_host(["--sweep"]).stderr, logged("cache-unavailable"))
        finally:
            os.unlink(cache_root())  # the link only; Linux never follows it here
            shutil.rmtree(target)


def fill_cache(entries, retain_for):
    """Entries as other hosts would have left them: released, retained for retain_for seconds."""
    assert run_host(["--self-test"]).status == 0
    clip = midi_clip.demo_clip()
    now = time.time()
    for i in range(entries):
        folder = cache_root() / "entries" / f"{i:032x}"
        folder.mkdir()
        (folder / "clip.mid").write_bytes(clip)
        (folder / "owner.lock").write_bytes(b"")
        record = {"byteLength": len(clip), "createdAt": now, "fileName": "clip.mid",
                  "preparedId": f"{i:032x}", "retainUntil": now + retain_for,
                  "sha256": hashlib.sha256(clip).hexdigest(), "state": "published",
                  "touchedAt": now, "version": 1}
        (folder / "entry.json").write_text(json.dumps(record, separators=(",", ":")))


class BusyCache(unittest.TestCase):
    """Several hosts on a large cache: the cache lock is never held long enough for a PREPARE
    to give up waiting, so the answers are PREPARED or CACHE_FULL, never INTERNAL."""

    def setUp(self):
        shutil.rmtree(cache_root().parent, ignore_errors=True)

    @staticmethod
    def hosts_preparing(hosts, prepares):
        clip = midi_clip.demo_clip()
        processes = []
        for h in range(hosts):
            payload = frame(hello()) + b"".join(
                frame(prepare(f"p-{i}", clip, clip_id=f"clip-{h}-{i}")) for i in range(prepares))
            process = subprocess.Popen(wine_command(Programs.host, chrome_args()),
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)
            processes.append((process, payload))
        for process, payload in processes:
            process.stdin.write(payload)
            process.stdin.close()
        outcomes = []
        for process, _ in processes:
            outcomes += kinds(process.stdout.read())[1:]
            process.stdout.close()
            process.wait(timeout=120)
        return sorted(outcomes)

    def test_eight_hosts_over_1000_unowned_entries(self):
        fill_cache(1000, 86400)
        self.assertEqual(self.hosts_preparing(8, 4), ["CACHE_FULL"] * 8 + ["PREPARED"] * 24)

    def test_a_full_cache_answers_cache_full(self):
        fill_cache(1024, 86400)
        self.assertEqual(self.hosts_preparing(4, 2), ["CACHE_FULL"] * 8)

    def test_a_prepare_while_a_sweep_removes_1024_entries(self):
        fill_cache(1024, -1)
        sweeper = subprocess.Popen(wine_command(Programs.host, ["--sweep"]),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        entries = cache_root() / "entries"
        while sweeper.poll() is None and sum(
                len(p.name) == 32 for p in entries.iterdir()) == 1024:
            time.sleep(0.01)
        self.assertIsNone(sweeper.poll(), "the sweep ended before the PREPARE could start")
        clip = midi_clip.demo_clip()
        outcome = converse(hello(), prepare("prepare-1", clip))
        out, err = sweeper.communicate(timeout=120)
        self.assertEqual(kinds(outcome.stdout), ["HELLO_OK", "PREPARED"], outcome.stderr)
        # The preparing host's own start-up sweep may take its share of the expired entries.
        self.assertEqual(err, b"")
        self.assertGreater(json.loads(out)["deleted"], 0)
        # Both hosts have ended and nothing else holds a folder: every expired entry is gone,
        # none left behind as an emptied doomed folder, and the new entry is whole.
        prepared = answers(outcome.stdout)[1]
        left = {p.name: sorted(os.listdir(p)) for p in entries.iterdir()}
        self.assertEqual(left, {prepared["preparedId"]: ["Demo clip.mid", "entry.json",
                                                         "owner.lock"]})
        self.assertEqual(linux_path(prepared["path"]).read_bytes(), clip)
        status = answers(converse(hello(), request("STATUS", "status-1")).stdout)[1]
        self.assertEqual(status["cache"], {"entries": 1, "bytes": len(clip)})


class Maintenance(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(cache_root().parent, ignore_errors=True)

    def test_self_test_document(self):
        outcome = run_host(["--self-test"])
        self.assertEqual((outcome.status, outcome.stderr), (0, b""))
        self.assertEqual(outcome.stdout,
                         b'{"cache":"ok","helperVersion":"' + Programs.version.encode() +
                         b'","platform":{"arch":"x86_64","os":"Windows","version":"10.0.19045"},'
                         b'"protocolVersion":"1.1"}\n')
        self.assertEqual([p.name for p in cache_root().iterdir() if "self-test" in p.name], [])

    def test_sweep_document_and_a_busy_cache_lock(self):
        outcome = run_host(["--sweep"])
        self.assertEqual(outcome.stdout,
                         b'{"deleted":0,"kept":0,"owned":0,"skipped":false,'
                         b'"temporariesDeleted":0}\n')
        holder = subprocess.Popen(
            wine_command(Programs.holdlock, ["C:" + str(cache_root() / "cache.lock").split(
                "drive_c", 1)[1].replace("/", "\\"), "20"]), stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline(), b"locked\n")
            busy = run_host(["--sweep"])
            self.assertEqual((busy.status, busy.stdout, busy.stderr),
                             (0, b'{"deleted":0,"kept":0,"owned":0,"skipped":true,'
                                 b'"temporariesDeleted":0}\n', b""))
        finally:
            holder.kill()
            holder.wait()


if __name__ == "__main__":
    hostprocess.main()
