"""The host's messages as the extension writes and reads them: length-prefixed frames, requests in
their envelope, and the answers that come back. Shared by the process tests, the demo and the
benchmarks, so that all of them speak to the host the same way.
"""
import base64
import hashlib
import json
import struct

PROTOCOL_VERSION = "1.1"
EXTENSION_VERSION = "0.1.0"


def length_prefix(length):
    """The four bytes in front of a frame: its length, little-endian."""
    return struct.pack("<I", length)


def frame(payload):
    """One frame of a message (a dict, sent as JSON) or of raw bytes."""
    data = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
    return length_prefix(len(data)) + data


class Requests:
    """The requests of one session."""

    def __init__(self, session):
        self.session = session

    def request(self, kind, request_id, **members):
        return {"type": kind, "requestId": request_id, "protocolVersion": PROTOCOL_VERSION,
                "session": self.session, **members}

    def hello(self, request_id="hello-1"):
        return self.request("HELLO", request_id, extensionVersion=EXTENSION_VERSION)

    def prepare(self, request_id, clip, name="Demo clip", clip_id="clip-1", generation=1):
        return self.request("PREPARE", request_id, clipId=clip_id, generation=generation,
                            sha256=hashlib.sha256(clip).hexdigest(), byteLength=len(clip),
                            midiBase64=base64.b64encode(clip).decode(), suggestedName=name)


def complete_answers(data):
    """The messages of the whole frames at the start of data, and the bytes left after them."""
    out, at = [], 0
    while at + 4 <= len(data):
        (length,) = struct.unpack_from("<I", data, at)
        if at + 4 + length > len(data):
            break
        out.append(json.loads(data[at + 4:at + 4 + length]))
        at += 4 + length
    return out, data[at:]


def answers(data):
    """The messages of an output stream read to its end; fails on a torn frame."""
    out, rest = complete_answers(data)
    assert not rest, "torn answer frame"
    return out


def read_message(stream):
    """The next message on a binary stream, or None where the stream ends before a frame."""
    prefix = stream.read(4)
    if not prefix:
        return None
    assert len(prefix) == 4, "torn length prefix"
    (length,) = struct.unpack("<I", prefix)
    body = stream.read(length)
    assert len(body) == length, "torn answer frame"
    return json.loads(body)


def kind(answer):
    """An answer's type, or its code for an ERROR."""
    return answer["code"] if answer["type"] == "ERROR" else answer["type"]
