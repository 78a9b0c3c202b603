"""Drives the Windows host under Wine from a real Chromium through native messaging.

Two plans, each with a fresh Chromium profile and the private Wine prefix of the browser tests:
  launch    the browser finds the host and starts it through the wrapper with the test extension's
            origin; a foreign extension is refused by the browser, and by the host when it is
            started by hand with that origin; the client refuses the host names the browser
            refuses; a host that exits at once is a start failure; no host process outlives its
            port or the browser
  protocol  protocol 1.1 through the extension's client over connectNative, through a bare port
            for what only a faulty extension sends, and through sendNativeMessage, checked in the
            extension and, for files, processes and sweeps, here; the documented examples, an
            extension page handing clips to the service worker; then the time of a 16 MiB
            prepare() split into the client's work, the browser's messaging and the host's work

Both extensions are copied into the work folder with the built client (client/dist) beside
their scripts, as an extension author ships it. The test extension also gets the two examples of
docs/client.md as they stand there: the service worker's, which its worker imports, and the
page's, which its page loads.

Every failure names its step, what was expected and what came.
"""
import argparse
import base64
import hashlib
import json
import re
import shutil
import sys
import time
from pathlib import Path

from devtools import Chromium, DevToolsFailure
from wineside import WineSide

HERE = Path(__file__).resolve().parent
HOST_NAME = "tech.brenholt.pellarin.bridge"
FLOOR_HOST_NAME = "tech.brenholt.pellarin.floor"
BROKEN_HOST_NAME = "tech.brenholt.pellarin.broken"
PACKAGE_NAME = '"@pellarin/bridge-client"'
FORBIDDEN = "Access to the specified native messaging host is forbidden."
OWN_END_SECONDS = 1.5
TIMING_NAMES = {
    "connectToFirstAnswerMs": "connectNative to the first answer (HELLO_OK), warm prefix",
    "smallRoundTripMedianMs": "small request round trip (STATUS), median of 20",
    "maximalPrepareMs": "PREPARE of a 16 MiB clip (a 22.4 MB message) to PREPARED",
    "sendNativeMessageMs": "sendNativeMessage HELLO to its answer (one host start)",
}


def documented_examples(docs):
    """The tagged JavaScript blocks of the client's page, by tag ("worker-example", ...)."""
    text = Path(docs).read_text()
    return dict(re.findall(r"^```js ([\w-]+)\n(.*?)^```$", text, re.M | re.S))


def write_examples(docs, extension_dir):
    """The examples as files of the extension, the package's name pointing at the copied client:
    the one change an author without a bundler makes."""
    examples = documented_examples(docs)
    for tag in ("worker-example", "page-example"):
        if tag not in examples:
            raise SystemExit(f"{docs}: no ```js {tag} block")
    worker = examples["worker-example"]
    if PACKAGE_NAME not in worker:
        raise SystemExit(f"{docs}: the worker example does not import {PACKAGE_NAME}")
    (extension_dir / "example-worker.js").write_text(
        worker.replace(PACKAGE_NAME, '"./client/index.js"'))
    (extension_dir / "example-page.js").write_text(examples["page-example"])


def extension_id(extension_dir):
    """The ID the browser derives from the manifest's public key."""
    key = json.loads((extension_dir / "manifest.json").read_text())["key"]
    digest = hashlib.sha256(base64.b64decode(key)).hexdigest()[:32]
    return "".join(chr(ord("a") + int(digit, 16)) for digit in digest)


class Report:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def step(self, name, failures):
        if failures:
            self.failed += 1
            print(f"step {name}: FAILED", flush=True)
            for what, expected, got in failures:
                print(f"    {what}: expected {expected}, got {got}", flush=True)
        else:
            self.passed += 1
            print(f"step {name}: ok", flush=True)

    @staticmethod
    def timing(what, milliseconds):
        print(f"timing: {what}: {milliseconds:.1f} ms", flush=True)


class Run:
    """One Chromium with both extensions loaded, the wrapper and manifest, and the prefix."""

    def __init__(self, options):
        self.options = options
        self.work = Path(options.work).resolve()
        self.report = Report()
        self.wine = WineSide(options.prefix, options.host)
        self.extension_dir = self.work / "extensions" / "extension"
        self.forbidden_dir = self.work / "extensions" / "forbidden-extension"
        self.origin = f"chrome-extension://{options.extension_id}/"
        self.launch_log = self.work / "launches.log"
        self.chromium_log = self.work / "chromium.log"
        self.chromium = None
        self.workers = {}

    # Setting up -------------------------------------------------------------------------------

    def prepare_files(self):
        if self.work.exists():
            shutil.rmtree(self.work)
        for directory in (self.extension_dir, self.forbidden_dir):
            shutil.copytree(HERE / directory.name, directory)
            shutil.copytree(self.options.client, directory / "client")
        write_examples(self.options.docs, self.extension_dir)
        profile = self.work / "profile"
        (profile / "NativeMessagingHosts").mkdir(parents=True)
        hosts = ((HOST_NAME, self.wine.host_exe, self.launch_log),
                 (FLOOR_HOST_NAME, Path(self.options.floor_host).resolve(),
                  self.work / "floor-launches.log"))
        for name, executable, launch_log in hosts:
            wrapper = self.work / f"{name}.sh"
            fill(HERE / "host-wrapper.sh.in", wrapper, {
                "LAUNCH_LOG": launch_log, "WINE_PREFIX": self.wine.prefix,
                "HOST_EXE": executable})
            wrapper.chmod(0o755)
            fill(HERE / "host-manifest.json.in", profile / "NativeMessagingHosts" / f"{name}.json",
                 {"HOST_NAME": name, "WRAPPER": wrapper,
                  "EXTENSION_ID": self.options.extension_id})
            launch_log.touch()
        # A host whose program ends at once, before any answer: a broken installation.
        broken = self.work / f"{BROKEN_HOST_NAME}.sh"
        broken.write_text("#!/bin/sh\nexit 1\n")
        broken.chmod(0o755)
        fill(HERE / "host-manifest.json.in", profile / "NativeMessagingHosts" /
             f"{BROKEN_HOST_NAME}.json", {"HOST_NAME": BROKEN_HOST_NAME, "WRAPPER": broken,
                                          "EXTENSION_ID": self.options.extension_id})
        return profile

    def check_extension_ids(self):
        failures = []
        for directory, wanted in ((self.extension_dir, self.options.extension_id),
                                  (self.forbidden_dir, self.options.forbidden_id)):
            derived = extension_id(directory)
            if derived != wanted:
                failures.append((f"ID of {directory.name} from its key", wanted, derived))
        self.report.step("extension IDs from their keys", failures)

    def start_browser(self, profile):
        self.chromium = Chromium(self.options.chromium, profile,
                                 [self.extension_dir, self.forbidden_dir], self.chromium_log)
        ids = [self.options.extension_id, self.options.forbidden_id]
        try:
            targets = self.chromium.wait_for_workers(ids)
        except DevToolsFailure as failure:
            self.report.step("Chromium loads both extensions", [
                ("service workers", "both extensions running under their fixed IDs", failure)])
            return False
        self.workers = {i: self.chromium.attach(t) for i, t in targets.items()}
        try:
            for session in self.workers.values():
                self.chromium.wait_until_ready(session)
        except DevToolsFailure as failure:
            self.report.step("Chromium loads both extensions", [
                ("service workers", "both workers signal that their scripts have run", failure)])
            return False
        self.report.step("Chromium loads both extensions", [])
        return True

    # Running steps ----------------------------------------------------------------------------

    def launches(self):
        """(time, arguments) of every host start the wrapper recorded."""
        lines = self.launch_log.read_text().splitlines()
        return [(line.partition(" ")[0], line.partition(" ")[2]) for line in lines]

    def run_step(self, name, args=None, launches=None):
        """Runs one step of the extension's plan; checks how many hosts the browser started."""
        return self._run(self.workers[self.options.extension_id],
                         f"runStep({json.dumps(name)}, {json.dumps(args or {})}, "
                         f"{json.dumps(self.options.version)})", launches)

    def run_page_step(self, page, name, launches=None):
        """Runs one step of the extension page's plan, like run_step."""
        return self._run(page, f"runPageStep({json.dumps(name)})", launches)

    def _run(self, session, expression, launches):
        before = len(self.launches())
        try:
            result = self.chromium.evaluate(session, expression)
        except DevToolsFailure as failure:
            result = {"failures": [{"what": "the step", "expected": "a result", "got": str(failure)}]}
        failures = [(f["what"], f["expected"], f["got"]) for f in result.get("failures", [])]
        started = self.launches()[before:]
        if launches is not None and len(started) != launches:
            failures.append(("host processes started by the browser", launches, len(started)))
        for _, arguments in started:
            if arguments != self.origin:
                failures.append(("the host's arguments", f"only {self.origin}", repr(arguments)))
        return result, failures

    def expect_no_host(self, step, failures):
        """Reports the step once its hosts are gone. Chromium kills a host that is still running
        about 2 s after its port closed, so only a host gone well before that ended by itself."""
        running, waited = self.wine.wait_for_hosts(0, OWN_END_SECONDS)
        if running:
            failures.append((f"host processes {OWN_END_SECONDS} s after the port closed",
                             "0 (a host ends by itself at the end of its input)", running))
            running, _ = self.wine.wait_for_hosts(0)
            if running:
                failures.append(("host processes left", 0, running))
        self.report.step(step, failures)
        return waited

    def host_log(self):
        text = self.chromium_log.read_text(errors="replace") if self.chromium_log.exists() else ""
        return [line for line in text.splitlines() if line.startswith("pellarin-native-host: ")]

    def finish(self):
        if self.chromium:
            self.chromium.quit()
            running, _ = self.wine.wait_for_hosts(0)
            self.report.step("no host process outlives the browser",
                             [("host processes left", 0, running)] if running else [])
        if self.report.failed:
            print("host log lines in Chromium's standard error:", self.host_log() or "none")
            print(f"Chromium's log: {self.chromium_log}")


def report_timings(result, failures):
    if failures:
        return
    for key, value in result.get("timings", {}).items():
        Report.timing(TIMING_NAMES.get(key, key), value)


def fill(template, target, values):
    text = template.read_text()
    for key, value in values.items():
        if any(c in str(value) for c in "'\"\\"):
            raise SystemExit(f"{value}: the wrapper and the manifest cannot carry quotes or \\")
        text = text.replace(f"@{key}@", str(value))
    target.write_text(text)


# The launch plan ------------------------------------------------------------------------------

def launch_plan(run):
    probe, failures = run.run_step("probe", launches=1)
    facts = probe.get("facts", {})
    answer = facts.get("answer") or {}
    if not (facts.get("outcome") == "answer" and answer.get("type") == "HELLO_OK"):
        failures.append(("the host's first reply to HELLO", "a HELLO_OK answer",
                         f"{facts.get('outcome')}: {facts.get('text')!r}"))
    if "pellarin-native-host: hello" not in run.host_log():
        failures.append(("the host's log in Chromium's standard error",
                         'the line "pellarin-native-host: hello"',
                         run.host_log() or "none: the Windows host never ran"))
    run.expect_no_host("connectNative starts the host through the wrapper", failures)
    if not failures:
        Report.timing("connectNative to the host's first answer, warm prefix",
                      probe["timings"]["connectToFirstEventMs"])

    _, failures = run.run_step("absentHost", launches=0)
    run.report.step("a host that is not installed: the client says to run the setup", failures)

    _, failures = run.run_step("hostNames", launches=0)
    run.report.step("host names: the client refuses those the browser refuses, before a port",
                    failures)

    _, failures = run.run_step("brokenHost", launches=0)
    run.report.step("a host that exits before it answers: the client says to run the setup again",
                    failures)

    before = len(run.launches())
    failures = []
    try:
        seen = run.chromium.evaluate(run.workers[run.options.forbidden_id], "tryHost()")
    except DevToolsFailure as failure:
        seen = {"connect": str(failure), "send": str(failure)}
    for what in ("connect", "send"):
        if seen.get(what) != FORBIDDEN:
            failures.append((f"foreign extension's {what}Native error", repr(FORBIDDEN),
                             repr(seen.get(what))))
    if seen.get("connectClass") != "HostForbiddenError":
        failures.append(("the client's error for the foreign extension", "HostForbiddenError",
                         seen.get("connectClass")))
    if len(run.launches()) != before:
        failures.append(("host processes started for the foreign extension", 0,
                         len(run.launches()) - before))
    run.report.step("the browser refuses a foreign extension the host", failures)

    foreign = f"chrome-extension://{run.options.forbidden_id}/"
    outcome = run.wine.run_host([foreign], stdin=b"\x02\x00\x00\x00{}")
    failures = [(what, repr(wanted), repr(got)) for what, wanted, got in (
        ("exit status", 1, outcome.status),
        ("standard output", b"", outcome.stdout),
        ("standard error", b"pellarin-native-host: caller-not-allowed\n", outcome.stderr),
    ) if wanted != got]
    run.report.step("the host started by hand refuses the foreign origin", failures)


# The protocol plan ----------------------------------------------------------------------------

def check_file(run, failures, what, clip, expected_bytes=None, expected_size=None):
    path = run.wine.unix_path(str(clip.get("path", "")))
    if not path.is_file():
        failures.append((what, f"a file at {path}", "no such file"))
        return
    data = path.read_bytes()
    if expected_bytes is not None and data != expected_bytes:
        failures.append((what, expected_bytes.hex(), data.hex()))
    if expected_size is not None and len(data) != expected_size:
        failures.append((f"{what}: size", expected_size, len(data)))
    digest = hashlib.sha256(data).hexdigest()
    if digest != clip.get("sha256"):
        failures.append((f"{what}: sha256", clip.get("sha256"), digest))


def check_sweep(run, failures, what, expected):
    document, problem = run.wine.sweep()
    if document is None:
        failures.append((what, "a sweep document", problem))
        return
    for key, test, wanted in expected:
        if not test(document.get(key)):
            failures.append((f"{what}: {key}", wanted, json.dumps(document.get(key))))


def protocol_plan(run):
    _, failures = run.run_step("probe", launches=1)
    run.expect_no_host("probe (warms the prefix)", failures)

    steps_with_files = (
        ("roundTrip", "HELLO, STATUS, PREPARE, RELEASE over one port", "the small clip's file",
         True, None),
        ("maximalClip", "16 MiB PREPARE, a larger clip refused before sending",
         "the 16 MiB clip's file", False, 16777216),
    )
    largest = 0
    for step, title, what, exact, size in steps_with_files:
        result, failures = run.run_step(step, launches=1)
        clip = result.get("facts", {}).get("clip")
        if clip:
            wanted = bytes.fromhex(clip["bytesHex"]) if exact else None
            check_file(run, failures, what, clip, wanted, size)
        run.expect_no_host(f"{step}: {title}", failures)
        largest = max(largest, result.get("facts", {}).get("largestAnswerBytes", 0))
        report_timings(result, failures)

    for step, title in (("badRequests", "one ERROR each, the connection stays open"),
                        ("rawRequests", "what a faulty extension sends, over a bare port")):
        result, failures = run.run_step(step, launches=1)
        run.expect_no_host(f"{step}: {title}", failures)
        largest = max(largest, result.get("facts", {}).get("largestAnswerBytes", 0))

    count = 3
    result, failures = run.run_step("openPorts", {"count": count}, launches=count)
    prepared = count * (count + 1) // 2  # port i prepares i clips
    earlier = 2  # one clip each from roundTrip and maximalClip, released since
    running, _ = run.wine.wait_for_hosts(count)
    if running != count:
        failures.append(("host processes while the ports are open", count, running))
    check_sweep(run, failures, "--sweep while the ports are open", (
        ("owned", lambda n: n == prepared, str(prepared)),
        ("kept", lambda n: n == earlier, str(earlier)),
        ("skipped", lambda s: s is False, "false")))
    run.report.step(f"openPorts: {count} ports, {count} hosts, one cache", failures)

    _, failures = run.run_step("closePorts", launches=0)
    waited = run.expect_no_host("closePorts: close() ends every host", failures)
    if not failures:
        Report.timing("close() of 3 connections to the last host's end", waited * 1000)
    failures = []
    check_sweep(run, failures, "--sweep after the ports closed", (
        ("owned", lambda n: n == 0, "0"),
        ("deleted", lambda n: n == 0, "0 (nothing is a day old)"),
        ("kept", lambda n: n == prepared + earlier, str(prepared + earlier)),
        ("skipped", lambda s: s is False, "false")))
    run.report.step("released preparations are unowned", failures)

    result, failures = run.run_step("sendNativeHello", launches=1)
    run.expect_no_host("sendNativeMessage: one process, one answer", failures)
    report_timings(result, failures)

    failures = []
    try:
        page = run.chromium.open_page(f"chrome-extension://{run.options.extension_id}/page.html")
        run.chromium.wait_until_ready(page, signal="pageReady")
    except DevToolsFailure as failure:
        failures.append(("the extension's page", "loaded, its scripts run", failure))
    if not failures:
        result, failures = run.run_page_step(page, "docsExample", launches=1)
        clip = result.get("facts", {}).get("clip")
        if clip:
            check_file(run, failures, "the page's clip", clip, bytes.fromhex(clip["bytesHex"]))
    run.expect_no_host("docsExample: the documented worker serves the documented page", failures)

    result, failures = run.run_step("prepareFigure", launches=1)
    run.expect_no_host("prepareFigure: 16 MiB through the host and through the floor", failures)
    if not failures:
        report_figure(result["facts"]["figure"])
    print(f"largest answer seen: {largest} bytes", flush=True)
    return 0


def report_figure(figure):
    """Where the time of prepare() of a 16 MiB clip goes, the browser's messaging measured by the
    floor in the same run; the client's share is meant to stay at most 10 %."""
    client = figure["clientMs"]
    messaging = figure["floorAnswerMs"]
    host = figure["hostAnswerMs"] - messaging
    total = client + figure["hostAnswerMs"]
    base64 = "Uint8Array.prototype.toBase64" if figure["nativeBase64"] else "chunked btoa"
    print(f"benchmark: prepare() of a 16 MiB clip to PREPARED, median of {figure['rounds']} "
          f"(Base64 by {base64}; {figure['hostRetries']} retries)", flush=True)
    rows = (
        (f"client: SHA-256 and Base64 side by side (alone {figure['digestAloneMs']:.1f} ms "
         f"and {figure['base64AloneMs']:.1f} ms)", client),
        ("browser messaging: the floor host's answer (reads the frame, answers at once)",
         messaging),
        ("host: the real host's answer less the floor's", host),
        ("total", total),
    )
    for what, milliseconds in rows:
        print(f"benchmark:   {what}: {milliseconds:.1f} ms ({100 * milliseconds / total:.1f} %)",
              flush=True)
    print(f"benchmark:   client share {100 * client / total:.1f} % (target: at most 10 %)",
          flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--plan", choices=("launch", "protocol"), required=True)
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--host", required=True, help="the test build of the host executable")
    parser.add_argument("--floor-host", required=True, help="the host that answers at once")
    parser.add_argument("--client", required=True, help="the built client package (dist)")
    parser.add_argument("--docs", required=True, help="the client's page, with its examples")
    parser.add_argument("--extension-id", required=True)
    parser.add_argument("--forbidden-id", required=True)
    parser.add_argument("--version", required=True, help="the build's major.minor.patch")
    parser.add_argument("--prefix", required=True, help="the browser tests' own Wine prefix")
    parser.add_argument("--work", required=True, help="a folder the run may delete and fill")
    options = parser.parse_args()

    started = time.monotonic()
    run = Run(options)
    profile = run.prepare_files()
    run.check_extension_ids()
    run.wine.start()
    run.wine.clear_cache()
    try:
        if run.start_browser(profile):
            (launch_plan if options.plan == "launch" else protocol_plan)(run)
    finally:
        run.finish()
        run.wine.stop()
    print(f"browser {options.plan} plan took {time.monotonic() - started:.1f} s")
    print(f"{run.report.passed} passed, {run.report.failed} failed")
    return 1 if run.report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
