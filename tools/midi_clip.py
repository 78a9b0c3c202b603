#!/usr/bin/env python3
"""Standard MIDI Files made by the project itself: the demo clip and clips of any size for tests
and benchmarks.

    python3 tools/midi_clip.py OUT.mid          writes the demo clip (a short phrase)
    python3 tools/midi_clip.py OUT.mid --bytes N writes a valid clip of exactly N bytes
"""
import argparse
import struct
import sys


def chunk(kind, data):
    return kind + struct.pack(">I", len(data)) + data


def standard_midi_file(track_events, division=480):
    """Format 0, one track; track_events are the event bytes before the end-of-track event."""
    header = chunk(b"MThd", struct.pack(">HHH", 0, 1, division))
    return header + chunk(b"MTrk", track_events + b"\x00\xff\x2f\x00")


def demo_clip():
    """Four bars of a C major arpeggio on an electric piano."""
    events = bytearray(b"\x00\xff\x51\x03\x07\xa1\x20")  # tempo 120
    events += b"\x00\xc0\x04"  # program: electric piano
    for bar in range(4):
        for note in (60, 64, 67, 72):
            events += bytes([0x00, 0x90, note + (bar % 2) * 2, 0x60])
            events += bytes([0x83, 0x60, 0x80, note + (bar % 2) * 2, 0x00])  # 480 ticks later
    return standard_midi_file(bytes(events))


def vlq(value):
    """A variable-length quantity, as MIDI writes lengths and delta times."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def clip_of_size(size):
    """A valid clip of exactly size bytes: one text meta event fills the track (after empty text
    events where no single event has exactly the room left)."""
    left = size - (14 + 8 + 4)  # header chunk, track chunk header, end of track
    assert left >= 4, size
    events = bytearray()
    while True:
        for length_bytes in (1, 2, 3, 4):
            text_length = left - 3 - length_bytes
            if text_length >= 0 and len(vlq(text_length)) == length_bytes:
                events += b"\x00\xff\x01" + vlq(text_length) + b"x" * text_length
                clip = standard_midi_file(bytes(events))
                assert len(clip) == size, (len(clip), size)
                return clip
        events += b"\x00\xff\x01\x00"
        left -= 4


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("out")
    parser.add_argument("--bytes", type=int)
    options = parser.parse_args()
    data = clip_of_size(options.bytes) if options.bytes else demo_clip()
    with open(options.out, "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
