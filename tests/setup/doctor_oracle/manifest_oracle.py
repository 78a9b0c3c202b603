"""The doctor's manifest verdict against a real Chromium's.

Debian's Chromium reads <user-data-dir>/NativeMessagingHosts/<host name>.json, through the same
manifest loader (native_messaging_host_manifest.cc, base/json) as on Windows. For every variant
in the table one host name gets its own manifest; one Chromium start and one extension ask for
every name with sendNativeMessage, each with its own time-out, and a host that is started
answers at once. The doctor's verdict for the same files comes from ManifestProbe (the doctor's
manifest check, run under Wine). They must agree on every variant.

Linux takes only absolute host paths: relative ones, the registry and policies are Windows
rules, tested against the browser's source in DiagnosisTest.
"""
import argparse
import base64
import hashlib
import json
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "browser"))
from devtools import Chromium, DevToolsFailure  # noqa: E402

EXTENSION = Path(__file__).resolve().parent / "extension"
STARTED = {"ok": True}
REFUSALS = {
    "Specified native messaging host not found.",
    "Access to the specified native messaging host is forbidden.",
}
HOST_SCRIPT = """#!/bin/sh
# Answers one native message with {"ok":true}, then waits for the end of its input.
printf '\\013\\000\\000\\000{"ok":true}'
exec cat >/dev/null
"""


def extension_id():
    key = json.loads((EXTENSION / "manifest.json").read_text())["key"]
    digest = hashlib.sha256(base64.b64decode(key)).hexdigest()[:32]
    return "".join(chr(ord("a") + int(digit, 16)) for digit in digest)


def nested(depth):
    return "[" * depth + "]" * depth


def variants(origin, host):
    """(what, manifest bytes for a host name): every rule the doctor takes from Chromium."""
    ext_id = origin[len("chrome-extension://"):-1]

    def members(host_name, **changes):
        fields = {"name": host_name, "description": "helper", "path": host, "type": "stdio",
                  "allowed_origins": [origin]}
        fields.update(changes)
        return {k: v for k, v in fields.items() if v is not None}

    def text(**changes):
        return lambda name: json.dumps(members(name, **changes)).encode()

    def raw(build):
        return lambda name: build(json.dumps(members(name))[1:-1]).encode()

    def in_description(raw_bytes):
        return lambda name: text()(name).replace(b'"helper"', b'"' + raw_bytes + b'"')

    def origins(*entries):
        return text(allowed_origins=list(entries))

    return [
        ("plain", text()),
        ("UTF-8 byte-order mark", lambda name: b"\xef\xbb\xbf" + text()(name)),
        ("UTF-16 with its byte-order mark",
         lambda name: b"\xff\xfe" + json.dumps(members(name)).encode("utf-16-le")),
        ("line comment", raw(lambda body: "// a helper\n{" + body + "}")),
        ("block comment", raw(lambda body: "{/* first */" + body + "}/* end */")),
        ("unterminated block comment", raw(lambda body: "{" + body + "}/* end")),
        ("trailing comma in the object", raw(lambda body: "{" + body + ",}")),
        ("trailing comma in allowed_origins",
         raw(lambda body: "{" + body.replace(f'"{origin}"]', f'"{origin}",]') + "}")),
        ("line feed inside a string", text(description="two\nlines")),
        ("carriage return inside a string",
         raw(lambda body: "{" + body.replace('"helper"', '"a\rb"') + "}")),
        ("tab inside a string", raw(lambda body: "{" + body.replace('"helper"', '"a\tb"') + "}")),
        ("\\x escape", raw(lambda body: "{" + body.replace('"helper"', '"\\x41"') + "}")),
        ("\\v escape", raw(lambda body: "{" + body.replace('"helper"', '"\\v"') + "}")),
        ("unpaired surrogate escape",
         raw(lambda body: "{" + body.replace('"helper"', '"\\ud800"') + "}")),
        ("invalid UTF-8", in_description(b"help\xc3")),
        ("overlong UTF-8", in_description(b"help\xc0\xaf")),
        ("UTF-8 encoded surrogate", in_description(b"\xed\xa0\x80")),
        ("four-byte UTF-8", in_description(b"\xf0\x9f\x8e\xb9")),
        ("surrogate pair escape",
         raw(lambda body: "{" + body.replace('"helper"', '"\\ud83c\\udfb9"') + "}")),
        ("\\u0000 escape", raw(lambda body: "{" + body.replace('"helper"', '"a\\u0000"') + "}")),
        ("DEL inside a string", in_description(b"help\x7f")),
        ("nested 199 deep", raw(lambda body: "{" + body + ',"x":' + nested(198) + "}")),
        ("nested 200 deep", raw(lambda body: "{" + body + ',"x":' + nested(199) + "}")),
        ("text after the object", raw(lambda body: "{" + body + "} x")),
        ("number with a leading zero", raw(lambda body: "{" + body + ',"x":01}')),
        ("number beyond every double", raw(lambda body: "{" + body + ',"x":1e400}')),
        ("empty file", lambda name: b""),
        ("an array, not an object", lambda name: b"[" + text()(name) + b"]"),
        ("100 KiB of white space", lambda name: text()(name) + b" " * 102400),
        ("no description", text(description=None)),
        ("empty description", text(description="")),
        ("description a number", text(description=7)),
        ("no name", text(name=None)),
        ("another name", text(name="pellarin.oracle.other")),
        ("the name in capitals", lambda name: text(name=name.upper())(name)),
        ("the name given twice, ours last",
         raw(lambda body: '{"name":"pellarin.oracle.other",' + body + "}")),
        ("type pipe", text(type="pipe")),
        ("no type", text(type=None)),
        ("no path", text(path=None)),
        ("empty path", text(path="")),
        ("path with doubled separators", text(path=host.replace("/", "//"))),
        ("path with a . segment", text(path=str(Path(host).parent) + "/./" + Path(host).name)),
        ("path with escaped separators",
         raw(lambda body: "{" + body.replace(json.dumps(host), json.dumps(host).replace("/", "\\/"))
             + "}")),
        ("no allowed_origins", text(allowed_origins=None)),
        ("allowed_origins a string", text(allowed_origins=origin)),
        ("allowed_origins empty", origins()),
        ("origin with the path /*", origins(origin + "*")),
        ("origin with a longer path", origins(origin + "any/path")),
        ("origin id in capitals", origins(f"chrome-extension://{ext_id.upper()}/")),
        ("origin host with a trailing dot", origins(f"chrome-extension://{ext_id}./")),
        ("origin without a path", origins(f"chrome-extension://{ext_id}")),
        ("origin scheme in capitals", origins(f"CHROME-EXTENSION://{ext_id}/")),
        ("origin with the port *", origins(f"chrome-extension://{ext_id}:*/")),
        ("origin with a port number", origins(f"chrome-extension://{ext_id}:80/")),
        ("origin with the scheme *", origins(f"*://{ext_id}/")),
        ("origin host *", origins("chrome-extension://*/")),
        ("origin host *.id", origins(f"chrome-extension://*.{ext_id}/")),
        ("<all_urls>", origins("<all_urls>")),
        ("another extension only", origins("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/")),
        ("another extension and ours",
         origins("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/", origin)),
        ("ours and an http origin", origins(origin, "https://example.com/")),
        ("ours and a number", text(allowed_origins=[origin, 5])),
        ("ours and a host with a space", origins(origin, "chrome-extension://a b/")),
        ("ours and a host with an escape", origins(origin, "chrome-extension://a%41b/")),
        ("ours and a host with a broken escape", origins(origin, "chrome-extension://a%zz/")),
        ("ours and a host with <", origins(origin, "chrome-extension://a<b/")),
        ("ours and an IPv6 host", origins(origin, "chrome-extension://[::1]/")),
        ("ours and a host with a letter beyond ASCII", origins(origin, "chrome-extension://\u00e9/")),
    ]


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def chromium_verdicts(options, work, names, ext_id):
    chromium = Chromium(options.chromium, work / "profile", [work / "extension"],
                        work / "chromium.log")
    try:
        session = chromium.attach(chromium.wait_for_workers([ext_id], timeout=90)[ext_id])
        chromium.wait_until_ready(session, timeout=90)
        answers = chromium.evaluate(session, f"tryHosts({json.dumps(names)}, 20000)",
                                    timeout=120)
    finally:
        chromium.quit()
    return {answer["name"]: answer for answer in answers}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()

    work = Path(options.work)
    shutil.rmtree(work, ignore_errors=True)
    hosts_folder = work / "profile" / "NativeMessagingHosts"
    hosts_folder.mkdir(parents=True)
    shutil.copytree(EXTENSION, work / "extension")
    host = work / "host.sh"
    host.write_text(HOST_SCRIPT)
    host.chmod(0o755)
    ext_id = extension_id()
    origin = f"chrome-extension://{ext_id}/"

    table = variants(origin, str(host))
    names = [f"pellarin.oracle.case{index:02d}" for index in range(len(table))]
    for name, (_, build) in zip(names, table):
        (hosts_folder / f"{name}.json").write_bytes(build(name))

    probe = subprocess.run(
        ["wine", options.probe, origin,
         *(windows_path(hosts_folder / f"{name}.json") for name in names)],
        check=True, capture_output=True, text=True, timeout=120)
    doctor = dict(line.split(" ", 1) for line in probe.stdout.splitlines())

    try:
        browser = chromium_verdicts(options, work, names, ext_id)
    except DevToolsFailure as failure:
        print(f"Chromium could not be asked: {failure}; its log: {work / 'chromium.log'}")
        return 1

    failures = 0
    for name, (what, _) in zip(names, table):
        answer = browser[name]
        started = answer.get("reply") == STARTED
        if not started and answer.get("error") not in REFUSALS:
            print(f"FAIL {what}: Chromium gave no verdict: {answer}")
            failures += 1
            continue
        findings = doctor.get(name, "missing")
        agree = findings.startswith("accepted") == started
        failures += not agree
        chromium_says = "starts" if started else answer["error"]
        print(f"{'ok  ' if agree else 'FAIL'} {what}: Chromium {chromium_says}; doctor {findings}")
    started = sum(browser[name].get("reply") == STARTED for name in names)
    print(f"{len(names)} manifests, {started} started by Chromium, {failures} disagreements")
    return 1 if failures or started in (0, len(names)) else 0


if __name__ == "__main__":
    sys.exit(main())
