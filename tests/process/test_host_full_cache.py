"""How a full cache makes room, with the real host under Wine: live owners of many old entries,
takes within the grace, takes that cannot make room, and records rewritten under a running host.

The test runs in a Wine prefix of its own, so the clip cache it sees belongs to it alone.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

import hostprocess
from hostprocess import Programs, cache_root, run_host, wine_command

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import midi_clip  # noqa: E402
from host_messages import Requests, complete_answers, frame, kind  # noqa: E402

MIB = 1048576
REQUESTS = Requests({"id": "session-0123456789abcdef", "epoch": 1})
hello, prepare, request = REQUESTS.hello, REQUESTS.prepare, REQUESTS.request


def entries_folder():
    return cache_root() / "entries"


def entry_names():
    return {p.name for p in entries_folder().iterdir() if len(p.name) == 32}


def fill(first, count, made_ago, byte_length=100, clip=None):
    """Released entries as other hosts leave them, made made_ago seconds ago and kept for a day;
    byte_length is what their records say (the files are small); clip is (clipId, generation)."""
    now = time.time()
    names = []
    for i in range(first, first + count):
        folder = entries_folder() / f"{i:032x}"
        folder.mkdir()
        (folder / "a.mid").write_bytes(b"M" * 100)
        (folder / "owner.lock").write_bytes(b"")
        record = {"byteLength": byte_length, "createdAt": now - made_ago, "fileName": "a.mid",
                  "preparedId": folder.name, "retainUntil": now + 86400, "sha256": "0" * 64,
                  "state": "published", "touchedAt": now - made_ago, "version": 1}
        if clip:
            record["clipId"], record["generation"] = clip
        (folder / "entry.json").write_text(json.dumps(record, separators=(",", ":")))
        names.append(folder.name)
    return names


def age(names, made_ago):
    """Dates entries back as a host would have made them made_ago seconds ago: each record is
    replaced by rename, so every host sees the change."""
    now = time.time()
    for name in names:
        path = entries_folder() / name / "entry.json"
        record = json.loads(path.read_bytes())
        record["createdAt"] = record["touchedAt"] = now - made_ago
        path.with_suffix(".new").write_text(json.dumps(record, separators=(",", ":")))
        os.replace(path.with_suffix(".new"), path)


def windows_path(path):
    return "C:" + str(path).split("drive_c", 1)[1].replace("/", "\\")


class Owner:
    """A live host's hold on many entries: their owner locks, held by one helper process until it
    is killed."""

    def __init__(self, test, names):
        self.names = set(names)
        listing = entries_folder().parent / f"owner-{min(self.names)}.txt"
        listing.write_text("".join(windows_path(entries_folder() / n / "owner.lock") + "\n"
                                   for n in sorted(self.names)))
        self.process = subprocess.Popen(
            wine_command(Programs.holdlock, ["@" + windows_path(listing), "600"]),
            stdout=subprocess.PIPE)
        test.addCleanup(self.kill)
        assert self.process.stdout.readline() == b"locked\n"
        listing.unlink()

    def kill(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGKILL)
        self.process.wait(timeout=30)
        self.process.stdout.close()


class LiveHost:
    """A host started as Chrome starts it, kept running between requests."""

    def __init__(self, test):
        self.process = subprocess.Popen(
            wine_command(Programs.host, [Programs.origin, "--parent-window=0"]),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.read = b""
        self.answers = []
        test.addCleanup(self.end)
        self.send(hello())
        assert self.next_answers(1) == ["HELLO_OK"]

    def send(self, *payloads):
        self.process.stdin.write(b"".join(frame(p) for p in payloads))
        self.process.stdin.flush()

    def next_answers(self, count):
        """The kinds of the next count answers; the answers themselves are kept in answers."""
        wanted = len(self.answers) + count
        while len(self.answers) < wanted:
            chunk = self.process.stdout.read1(65536)
            assert chunk, "the host ended early"
            self.read += chunk
            done, self.read = complete_answers(self.read)
            self.answers += done
        return [kind(a) for a in self.answers[wanted - count:wanted]]

    def prepare(self, prefix, count, clip=None):
        """count PREPAREs of distinct clips, sent at once; the kinds of their answers."""
        clip = clip or midi_clip.demo_clip()
        self.send(*[prepare(f"{prefix}-{i}", clip, clip_id=f"{prefix}-{i}")
                    for i in range(count)])
        return self.next_answers(count)

    def status(self):
        self.send(request("STATUS", f"status-{len(self.answers)}"))
        assert self.next_answers(1) == ["STATUS"]
        return self.answers[-1]["cache"]

    def prepared_names(self):
        return {a["preparedId"] for a in self.answers if a["type"] == "PREPARED"}

    def kill(self):
        os.kill(self.process.pid, signal.SIGKILL)
        self.process.wait(timeout=30)

    def end(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=60)
        self.process.stdout.close()


class FullCache(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(cache_root().parent, ignore_errors=True)
        assert run_host(["--self-test"]).status == 0

    def test_live_owners_of_many_old_entries_leave_the_others_takeable(self):
        # Two live owners hold 450 old entries each, older than the 124 unowned ones; a third
        # connection has a few of its own. A full cache still finds the unowned ones, for every
        # host, again and again.
        owners = [Owner(self, fill(0, 450, 7200)), Owner(self, fill(450, 450, 7200))]
        unowned = set(fill(900, 120, 3600))
        third = LiveHost(self)
        self.assertEqual(third.prepare("third", 4), ["PREPARED"] * 4)
        other = LiveHost(self)
        self.assertEqual(other.prepare("other", 4), ["PREPARED"] * 4)
        self.assertEqual(third.prepare("third-again", 2), ["PREPARED"] * 2)
        names = entry_names()
        self.assertEqual(owners[0].names - names, set())
        self.assertEqual(owners[1].names - names, set())
        self.assertEqual((third.prepared_names() | other.prepared_names()) - names, set())
        self.assertEqual(len(unowned - names), 6)
        self.assertEqual(len(names), 1024)

    def test_an_entry_within_the_grace_stays_even_when_superseded(self):
        # A connection prepares two generations of "song" and ends: the first may still be
        # landing in a DAW, so a full cache of one-minute-old entries keeps it.
        fill(0, 1022, 60)
        clip = midi_clip.demo_clip()
        song = LiveHost(self)
        song.send(prepare("song-1", clip, clip_id="song", generation=1),
                  prepare("song-2", clip, clip_id="song", generation=2))
        self.assertEqual(song.next_answers(2), ["PREPARED", "PREPARED"])
        first = song.answers[1]["preparedId"]
        song.end()
        other = LiveHost(self)
        self.assertEqual(other.prepare("other", 1), ["CACHE_FULL"])
        self.assertIn(first, entry_names())
        self.assertEqual(len(entry_names()), 1024)

    def test_a_full_cache_takes_out_only_what_makes_room(self):
        # Full by bytes with sixteen 16 MiB clips; 300 small entries two hours old cannot make
        # room for 1 MiB and stay. With the large clips past the grace, one of them goes, and the
        # small ones still stay.
        clip = midi_clip.clip_of_size(MIB)
        for name, large_made_ago, expected in [("large within the grace", 60, "CACHE_FULL"),
                                               ("large past the grace", 900, "PREPARED")]:
            with self.subTest(name):
                shutil.rmtree(entries_folder())
                entries_folder().mkdir()
                large = fill(0, 16, large_made_ago, byte_length=16 * MIB)
                small = fill(16, 300, 7200)
                host = LiveHost(self)
                self.assertEqual(host.prepare("one-mib", 1, clip), [expected])
                names = entry_names()
                self.assertEqual(set(small) - names, set())
                self.assertEqual(len(set(large) - names), 0 if expected == "CACHE_FULL" else 1)
                host.end()

    def test_a_record_rewritten_in_place_is_seen_by_a_running_host(self):
        # Fifteen 16 MiB entries and one of 1 byte, all within the grace and long written; one
        # in-place edit brings the records to 256 MiB.
        fill(0, 15, 60, byte_length=16 * MIB)
        (edited,) = fill(15, 1, 60, byte_length=1)
        hour_ago = time.time() - 3600
        for path in [*entries_folder().glob("*/*"), *entries_folder().iterdir(), entries_folder()]:
            os.utime(path, (hour_ago, hour_ago))
        host = LiveHost(self)
        self.assertEqual(host.status(), {"entries": 16, "bytes": 15 * 16 * MIB + 1})
        record_path = entries_folder() / edited / "entry.json"
        record = json.loads(record_path.read_bytes())
        record["byteLength"] = 16 * MIB
        with open(record_path, "r+b") as record_file:
            record_file.write(json.dumps(record, separators=(",", ":")).encode())
            record_file.truncate()
        self.assertEqual(host.status(), {"entries": 16, "bytes": 256 * MIB})
        self.assertEqual(host.prepare("one-mib", 1, midi_clip.clip_of_size(MIB)), ["CACHE_FULL"])
        self.assertEqual(len(entry_names()), 16)


class ManyHosts(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(cache_root().parent, ignore_errors=True)
        assert run_host(["--self-test"]).status == 0

    def test_hosts_beside_owners_of_old_entries_some_killed(self):
        # Four owners hold 150 old entries each, and the entries that nobody owns are young: a
        # full cache has nothing it may take, and eight hosts preparing at once hear CACHE_FULL.
        # Once two owners are killed, their entries are takeable: every PREPARE of the eight
        # finds room, and nothing owned or young goes.
        owners = [Owner(self, fill(150 * n, 150, 7200 + n)) for n in range(4)]
        young = set(fill(600, 424, 60))
        hosts = [LiveHost(self) for _ in range(8)]
        clip = midi_clip.demo_clip()

        def prepare_everywhere(prefix, count):
            for n, host in enumerate(hosts):
                host.send(*[prepare(f"{prefix}-{n}-{i}", clip, clip_id=f"{prefix}-{n}-{i}")
                            for i in range(count)])
            return [k for host in hosts for k in host.next_answers(count)]

        self.assertEqual(prepare_everywhere("owned-all", 2), ["CACHE_FULL"] * 16)
        for owner in owners[::2]:
            owner.kill()
        self.assertEqual(prepare_everywhere("two-killed", 4), ["PREPARED"] * 32)
        names = entry_names()
        self.assertEqual((young | owners[1].names | owners[3].names) - names, set())
        for host in hosts:
            self.assertEqual(host.prepared_names() - names, set())
        self.assertEqual(len(names), 1024)


if __name__ == "__main__":
    hostprocess.main()
