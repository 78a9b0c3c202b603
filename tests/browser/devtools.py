"""Starts Chromium headless with --remote-debugging-pipe and speaks the DevTools protocol to it.

Chromium reads commands from its file descriptor 3 and writes answers and events to 4, each
message a JSON text ended by a NUL byte. Its standard output and error go to files: Wine's helper
processes, started by the native hosts, keep Chromium's standard error open for a while.
"""
import fcntl
import json
import os
import select
import subprocess
import time


class DevToolsFailure(Exception):
    pass


def _move_above(fd, lowest):
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD, lowest + 1)
    os.close(fd)
    return moved


class Chromium:
    def __init__(self, executable, user_data_dir, extensions, log_path):
        flags = [
            "--headless=new",
            f"--user-data-dir={user_data_dir}",
            f"--load-extension={','.join(str(e) for e in extensions)}",
            "--remote-debugging-pipe",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--password-store=basic",
            "--enable-logging=stderr",
        ]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        commands_read, self._commands = os.pipe()
        self._answers, answers_write = os.pipe()
        # Above 4, so that placing them on 3 and 4 in the child cannot overwrite one with the other.
        commands_read = _move_above(commands_read, 4)
        answers_write = _move_above(answers_write, 4)
        env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}

        def child_pipes():
            os.dup2(commands_read, 3)
            os.dup2(answers_write, 4)
            os.closerange(5, 4096)

        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(
                [str(executable), *flags, "about:blank"],
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=log,
                env=env,
                close_fds=False,
                preexec_fn=child_pipes,
            )
        os.close(commands_read)
        os.close(answers_write)
        self._buffer = b""
        self._next_id = 0

    def call(self, method, params=None, session=None, timeout=30.0):
        """Sends one command and returns its result; events that arrive meanwhile are dropped."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read(deadline, method)
            if answer.get("id") != self._next_id:
                continue
            if "error" in answer:
                raise DevToolsFailure(f"{method} failed: {answer['error']}")
            return answer.get("result", {})

    def _read(self, deadline, method):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise DevToolsFailure(f"{method}: Chromium gave no answer in time")
            ready, _, _ = select.select([self._answers], [], [], left)
            if not ready:
                continue
            chunk = os.read(self._answers, 1 << 20)
            if not chunk:
                raise DevToolsFailure(f"{method}: Chromium closed its DevTools pipe")
            self._buffer += chunk
        text, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(text)

    def wait_for_workers(self, extension_ids, timeout=30.0):
        """Returns {extension id: target id} of the extensions' service workers once all run."""
        deadline = time.monotonic() + timeout
        while True:
            targets = self.call("Target.getTargets")["targetInfos"]
            workers = {}
            for target in targets:
                for extension_id in extension_ids:
                    if target["type"] == "service_worker" and target["url"].startswith(
                        f"chrome-extension://{extension_id}/"
                    ):
                        workers[extension_id] = target["targetId"]
            if len(workers) == len(extension_ids):
                return workers
            if time.monotonic() > deadline:
                seen = sorted(f"{t['type']} {t['url']}" for t in targets)
                raise DevToolsFailure(
                    f"expected service workers of {sorted(extension_ids)}, Chromium runs: {seen}"
                )
            time.sleep(0.2)

    def attach(self, target_id):
        return self.call("Target.attachToTarget", {"targetId": target_id, "flatten": True})[
            "sessionId"
        ]

    def open_page(self, url):
        """Opens an extension's page in a new tab and returns a session attached to it."""
        target = self.call("Target.createTarget", {"url": url})["targetId"]
        return self.attach(target)

    def wait_until_ready(self, session, timeout=30.0, signal="workerReady"):
        """Waits for a service worker's (or a page's) own signal that its scripts have run: the
        target exists as soon as the worker starts, well before its modules have defined anything
        (or before it has a context to evaluate in at all)."""
        deadline = time.monotonic() + timeout
        last = "not yet"
        while True:
            try:
                left = max(deadline - time.monotonic(), 0.1)
                if self.evaluate(session, f"self.{signal} === true", timeout=left) is True:
                    return
            except DevToolsFailure as failure:
                last = failure
            if time.monotonic() > deadline:
                raise DevToolsFailure(f"no readiness signal from the worker in {timeout} s ({last})")
            time.sleep(0.05)

    def evaluate(self, session, expression, timeout=180.0):
        """Runs an expression in a target, awaits its promise and returns the value."""
        result = self.call(
            "Runtime.evaluate",
            {"expression": expression, "awaitPromise": True, "returnByValue": True},
            session=session,
            timeout=timeout,
        )
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description", details.get("text"))
            raise DevToolsFailure(f"{expression} threw: {text}")
        return result["result"].get("value")

    def quit(self, timeout=15.0):
        try:
            self.call("Browser.close", timeout=5.0)
        except (DevToolsFailure, OSError):
            pass
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self._commands, self._answers):
            try:
                os.close(fd)
            except OSError:
                pass
