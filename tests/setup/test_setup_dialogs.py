"""The setup's task dialog and message boxes for real: Wine draws them on a virtual X display
(Xvfb), xdotool presses keys and clicks, list-windows reads their texts back, and ImageMagick
keeps a screenshot of each state in --shots (English and Korean).

The dialogs get a Wine prefix and a wineserver of their own (--prefix), started with the display,
so the CTest prefix and its display-less wineserver are not involved. setup-entry-probe is the
same entry with a recording action runner, which shows which action a button reached.
"""
import argparse
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from test_planted_dlls import PLANTED

ROOT = Path(__file__).resolve().parents[2]
OPTIONS = None

TEXTS = {
    "en": {
        "instruction": "Set up MIDI drag in Chrome",
        "content": "You also need the Pellarin DAW Bridge extension. Setup does not install it.",
        "install": "Install / Repair\\nConnect Google Chrome for this Windows user.",
        "test": "Test helper connection\\nCheck the files, registration and helper response.",
        "uninstall": "Uninstall\\nKeep the extension, cached MIDI files and DAW projects.",
        "confirm-uninstall": "Remove the bridge for this user? Your MIDI files and Chrome "
        "extension will stay.",
        "confirm-legacy": "Switch Chrome from the developer installation to this build? "
        "Uninstall restores the previous registration.",
        "tested": "The helper answered. Choose Test connection in the Chrome extension to check "
        "Chrome too.",
        "installed": "Installed. In Chrome, allow access to file URLs for the extension and select "
        "Test connection. Reload pellarin.brenholt.tech.",
        "uninstalled": "Uninstalled. Your MIDI files are unchanged.",
        "repair": "Run Install / Repair with the current setup, then try again.",
        "update-failure": "Could not update the bridge files or registration. Close Chrome and "
        "try again.",
    },
    "ko": {
        "instruction": "Chrome에서 MIDI 드래그 설정",
        "content": "Chrome 확장 프로그램 ‘DAW 연동이 쉬워지는 Pellarin’가 별도로 필요합니다.",
        "install": "설치 / 복구\\n현재 Windows 사용자 계정에서 Google Chrome과 연결합니다.",
        "test": "도우미 연결 테스트\\n설치 파일과 등록 상태, 도우미 응답을 확인합니다.",
        "uninstall": "제거\\n확장 프로그램, MIDI 캐시와 DAW 프로젝트는 유지합니다.",
        "confirm-uninstall": "현재 사용자의 브리지를 제거할까요? MIDI 파일과 Chrome 확장 "
        "프로그램은 남습니다.",
        "installed": "설치했습니다. Chrome 확장 프로그램에서 파일 URL에 대한 액세스를 허용하고 "
        "연결 테스트를 누르세요. pellarin.brenholt.tech을 새로고침하세요.",
        "update-failure": "브리지 파일이나 등록 정보를 변경하지 못했습니다. Chrome을 닫고 다시 "
        "시도하세요.",
    },
}


DOCTOR = {
    "en": {"copy": "Copy report", "close": "Close",
           "summary": "Some browsers cannot start the helper. What to do is listed under each "
           "problem.",
           "not-registered": "not-registered: The helper is not registered for this browser. "
           "Run Install / Repair."},
    "ko": {"copy": "보고서 복사", "close": "닫기",
           "summary": "일부 브라우저에서 도우미를 시작할 수 없습니다. 문제마다 해결 방법이 적혀 "
           "있습니다.",
           "not-registered": "not-registered: 이 브라우저에 도우미가 등록되어 있지 않습니다. "
           "설치 / 복구를 실행하세요."},
}


class Desktop:
    """Xvfb, the dialog prefix with its wineserver, and the helpers that drive them."""

    def __init__(self, options):
        self.options = options
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
             "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as displays:
            self.display = ":" + displays.readline().strip()
        self.env = {**os.environ, "DISPLAY": self.display, "WINEPREFIX": options.prefix,
                    "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
        self.korean = {"LANG": "ko_KR.UTF-8", "LOCPATH": options.locale}
        self.seen = set()
        self.runs = []
        try:
            self.quiet(ROOT / "tools" / "wine" / "prefix", "start", options.prefix)
            # Wine's own window frames (no window manager here) and a Hangul font for dialogs.
            self.wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d",
                      "N", "/f")
            self.wine("reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", "Gulim",
                      "/d", "NanumGothic", "/f")
            if self.wine(options.trust, options.ca) != 0:
                raise AssertionError("the test CA could not be trusted")
        except BaseException:
            self.close()
            raise

    def close(self):
        self.quiet(ROOT / "tools" / "wine" / "prefix", "stop", self.options.prefix)
        self.xvfb.send_signal(signal.SIGTERM)
        self.xvfb.wait(timeout=10)

    def quiet(self, *command, env=None):
        # Wine's background services inherit these handles: never a pipe that we wait on.
        return subprocess.run([str(c) for c in command], env=env or self.env, check=False,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=120).returncode

    def wine(self, *args):
        return self.quiet("wine", *args)

    def start(self, program, *args, korean=False, extra=None):
        env = {**self.env, **(self.korean if korean else {}), **(extra or {})}
        self.quiet("xdotool", "mousemove", "0", "0")
        # The X server hands a finished program's window ids to the next one.
        self.seen = set()
        run = subprocess.Popen(["wine", str(program), *args], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self.runs.append(run)
        return run

    def end_runs(self):
        """Ends what a failed test left open, so that its windows cannot confuse the next."""
        for run in self.runs:
            if run.poll() is None:
                run.kill()
                run.wait(timeout=30)
        self.runs = []
        deadline = time.monotonic() + 10
        while self.windows() and time.monotonic() < deadline:
            time.sleep(0.05)

    def windows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                "^Pellarin Bridge$"], env=self.env, capture_output=True,
                               text=True, check=False).stdout.split()
        return [w for w in found if w not in self.seen]

    def next_window(self, run, timeout=30):
        """Waits for a new visible window of the run, then for its picture to settle."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            fresh = self.windows()
            if fresh:
                self.seen.update(fresh)
                self.settle()
                return fresh[0]
            if run.poll() is not None:
                raise AssertionError(f"program ended with {run.returncode} before a window")
            time.sleep(0.05)
        raise AssertionError("no window appeared")

    def grab(self):
        return hashlib.sha256(subprocess.run(["import", "-window", "root", "rgb:-"],
                                             env=self.env, capture_output=True,
                                             check=True).stdout).digest()

    def settle(self):
        previous = self.grab()
        for _ in range(50):
            time.sleep(0.1)
            current = self.grab()
            if current == previous:
                return
            previous = current

    def shot(self, name):
        Path(self.options.shots).mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", str(Path(self.options.shots) / name)],
                       env=self.env, check=True)

    def controls(self):
        """[(kind, (left, top, right, bottom), class, text)] of the visible setup windows."""
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", self.options.list_windows], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                           timeout=60, check=True)
            out.seek(0)
            lines = out.read().decode("utf-8").splitlines()
        rows = []
        for line in lines:
            kind, rect, cls, text = line.rstrip("\r").split("\t")
            rows.append((kind, tuple(int(v) for v in rect.split()), cls, text))
        return rows

    def texts(self):
        return [row[3] for row in self.controls()]

    def press(self, window, *keys):
        self.quiet("xdotool", "windowfocus", "--sync", window)
        self.quiet("xdotool", "key", *keys)

    def click(self, text):
        matches = [row for row in self.controls() if row[0] == "control" and row[3] == text]
        if len(matches) != 1:
            raise AssertionError(f"no single control {text!r}")
        left, top, right, bottom = matches[0][1]
        self.quiet("xdotool", "mousemove", str((left + right) // 2), str((top + bottom) // 2),
                   "click", "1")
        self.quiet("xdotool", "mousemove", "0", "0")

    def finish(self, run, timeout=30):
        return run.wait(timeout=timeout)


class SetupDialogs(unittest.TestCase):
    desktop = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(OPTIONS)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def setUp(self):
        self.forget_installations()
        handle, self.record = tempfile.mkstemp(prefix="probe-", suffix=".txt")
        os.close(handle)
        os.unlink(self.record)

    def tearDown(self):
        self.desktop.end_runs()
        if os.path.exists(self.record):
            os.unlink(self.record)

    def forget_installations(self):
        """Each test starts from a profile without the bridge, whatever an earlier one left."""
        linux = self.local_app_data()[0]
        for folder in ("Programs/Pellarin DAW Bridge", "Programs/Pellarin DAW Bridge QA 한글",
                       "Temp/PellarinBridge", "Temp/PellarinBridge-QA"):
            shutil.rmtree(linux / folder, ignore_errors=True)
        for key in (r"Software\Google\Chrome\NativeMessagingHosts\tech.brenholt.pellarin.bridge",
                    r"Software\Google\Chrome\NativeMessagingHosts"
                    r"\tech.brenholt.pellarin.bridge_release_qa",
                    r"Software\Microsoft\Windows\CurrentVersion\Uninstall\PellarinBridge",
                    r"Software\Microsoft\Windows\CurrentVersion\Uninstall\PellarinBridgeQA"):
            self.desktop.wine("reg", "delete", "HKCU\\" + key, "/f")

    def probe(self, *args, korean=False, fail=False):
        extra = {"PELLARIN_PROBE_RECORD": "Z:" + self.record.replace("/", "\\")}
        if fail:
            extra["PELLARIN_PROBE_FAIL"] = "1"
        return self.desktop.start(OPTIONS.probe, *args, korean=korean, extra=extra)

    def recorded(self):
        if not os.path.exists(self.record):
            return []
        return Path(self.record).read_text().splitlines()

    def assert_dialog(self, language):
        texts = TEXTS[language]
        controls = self.desktop.controls()
        shown = [row[3] for row in controls]
        for key in ("instruction", "content", "install", "test", "uninstall"):
            self.assertIn(texts[key], shown, key)
        # Without Common Controls 6 Wine still shows the dialog, but draws its command links a
        # few pixels high.
        for key in ("install", "test", "uninstall"):
            (left, top, right, bottom), = [row[1] for row in controls if row[3] == texts[key]]
            self.assertGreaterEqual(bottom - top, 40, key)
            self.assertGreaterEqual(right - left, 200, key)

    def test_dialog_in_english_closes_with_escape(self):
        d = self.desktop
        run = d.start(OPTIONS.setup)
        window = d.next_window(run)
        self.assert_dialog("en")
        d.shot("dialog-en.png")
        d.press(window, "Escape")
        self.assertEqual(d.finish(run), 0)

    def test_dialog_in_korean_closes_with_cancel(self):
        d = self.desktop
        run = d.start(OPTIONS.setup, korean=True)
        d.next_window(run)
        self.assert_dialog("ko")
        d.shot("dialog-ko.png")
        d.click("취소")
        self.assertEqual(d.finish(run), 0)

    def test_dialog_beside_planted_system_dlls_loads_none_of_them(self):
        # As in a Downloads folder: every system DLL name the setup loads planted beside it and
        # preferred by Wine (test_planted_dlls.py). The command links' size shows that comctl32
        # still came from the manifest's side-by-side assembly.
        d = self.desktop
        folder = Path(tempfile.mkdtemp(prefix="pellarin-planted-dialog-"))
        try:
            setup = folder / "Pellarin-Bridge-Setup.exe"
            shutil.copy(OPTIONS.setup, setup)
            for name in PLANTED:
                shutil.copy(OPTIONS.planted_dll, folder / f"{name}.dll")
            overrides = "mscoree,mshtml=;" + ",".join(PLANTED) + "=n,b"
            run = d.start(setup, extra={"WINEDLLOVERRIDES": overrides})
            window = d.next_window(run)
            self.assert_dialog("en")
            d.press(window, "Escape")
            self.assertEqual(d.finish(run), 0)
            self.assertEqual(list(folder.glob("*.ran")), [])
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_dialog_closed_with_alt_f4_runs_nothing(self):
        d = self.desktop
        run = self.probe()
        window = d.next_window(run)
        d.press(window, "alt+F4")
        self.assertEqual(d.finish(run), 0)
        self.assertEqual(self.recorded(), [])

    def test_doctor_window_shows_and_copies_its_report_in_both_languages(self):
        d = self.desktop
        for language, korean in (("en", False), ("ko", True)):
            with self.subTest(language):
                texts = DOCTOR[language]
                run = d.start(OPTIONS.setup, "--diagnose", "--qa", korean=korean)
                window = d.next_window(run)
                shown = d.texts()
                d.shot(f"doctor-{language}.png")
                self.assertIn(texts["copy"], shown)
                self.assertIn(texts["close"], shown)
                # Another process cannot read an edit control's text: the clipboard shows it.
                d.click(texts["copy"])
                report = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=d.env,
                                        capture_output=True, timeout=30,
                                        check=True).stdout.decode("utf-8")
                self.assertTrue(report.startswith(texts["summary"]), report)
                self.assertIn(texts["not-registered"], report)
                self.assertIn("[Google Chrome] cannot start the helper", report)
                self.assertIn("[Clip cache] ", report)
                d.press(window, "Escape")
                # Nothing is installed in this prefix: Chrome would not start the helper.
                self.assertEqual(d.finish(run), 2)

    def local_app_data(self):
        """LocalAppData of the dialog prefix: (Linux path, Windows path)."""
        users = Path(OPTIONS.prefix) / "drive_c" / "users"
        (user,) = [p.name for p in users.iterdir() if p.name != "Public"]
        return users / user / "AppData" / "Local", f"C:\\users\\{user}\\AppData\\Local"

    def install_folder(self):
        return self.local_app_data()[0] / "Programs" / "Pellarin DAW Bridge"

    def test_real_setup_tests_before_install_and_asks_for_repair(self):
        d = self.desktop
        run = d.start(OPTIONS.setup, "--test")
        window = d.next_window(run)
        self.assertIn(TEXTS["en"]["repair"], d.texts())
        d.shot("repair-en.png")
        d.press(window, "Return")
        self.assertEqual(d.finish(run), 1)

    def test_real_install_and_uninstall_from_the_dialog(self):
        d = self.desktop
        run = d.start(OPTIONS.setup)
        window = d.next_window(run)
        d.press(window, "Return")  # Install / Repair
        box = d.next_window(run, timeout=60)
        self.assertIn(TEXTS["en"]["installed"], d.texts())
        d.shot("installed-en.png")
        d.press(box, "Return")
        self.assertEqual(d.finish(run), 0)
        (build,) = list(self.install_folder().iterdir())
        self.assertEqual(sorted(p.name for p in build.iterdir()),
                         ["BridgeSetup.exe", "bridge.owner", "pellarin-native-host.exe",
                          "tech.brenholt.pellarin.bridge.json"])
        self.assertEqual((build / "BridgeSetup.exe").read_bytes(),
                         Path(OPTIONS.setup).read_bytes())

        run = d.start(OPTIONS.setup)
        d.next_window(run)
        d.click(TEXTS["en"]["uninstall"])
        question = d.next_window(run)
        self.assertIn(TEXTS["en"]["confirm-uninstall"], d.texts())
        d.press(question, "y")
        box = d.next_window(run, timeout=60)
        self.assertIn(TEXTS["en"]["uninstalled"], d.texts())
        d.press(box, "Return")
        self.assertEqual(d.finish(run), 0)
        self.assertFalse(self.install_folder().exists())

    def test_uninstall_started_from_the_build_folder_parks_its_copy(self):
        # As Windows starts it through UninstallString: the copy inside the build folder. Quiet
        # runs are QA runs; the Korean locale lets Wine pass the folder's Hangul name through.
        d = self.desktop
        self.assert_no_window(d.start(OPTIONS.setup, "--qa", "--quiet", "--install"), 0)
        linux, windows = self.local_app_data()
        (build,) = list((linux / "Programs" / "Pellarin DAW Bridge QA 한글").iterdir())
        # Windows always has the profile's Temp folder; Wine's new prefix does not.
        (linux / "Temp").mkdir(exist_ok=True)
        copy = (windows + "\\Programs\\Pellarin DAW Bridge QA 한글\\" + build.name +
                "\\BridgeSetup.exe")
        self.assert_no_window(d.start(copy, "--uninstall", "--qa", "--quiet", korean=True), 0)
        self.assertFalse(build.exists())
        parking = linux / "Temp" / "PellarinBridge-QA"
        parked = (parking / "BridgeSetup.exe").read_bytes()
        self.assertEqual(parked, Path(OPTIONS.setup).read_bytes())
        self.assertEqual((parking / "bridge.owner").read_text(),
                         hashlib.sha256(parked).hexdigest())
        # The next run of the flavour deletes it.
        self.assert_no_window(d.start(OPTIONS.setup, "--qa", "--quiet", "--uninstall"), 0)
        self.assertFalse(parking.exists())

    def qa_registration(self):
        """The QA flavour's Chrome key and uninstall entry, as reg export writes them."""
        with tempfile.TemporaryDirectory() as scratch:
            values = {}
            for key in (r"HKCU\Software\Google\Chrome\NativeMessagingHosts"
                        r"\tech.brenholt.pellarin.bridge_release_qa",
                        r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
                        r"\PellarinBridgeQA"):
                exported = Path(scratch) / "key.reg"
                self.desktop.wine("reg", "export", key, "Z:" + str(exported).replace("/", "\\"),
                                  "/y")
                if exported.exists():
                    text = exported.read_bytes().decode("utf-16")
                    values.update(line.split("=", 1) for line in text.splitlines()
                                  if line.startswith(('"', "@")))
                    exported.unlink()
            return values

    def test_newer_build_replaces_the_build_folder_and_takes_the_registration(self):
        d = self.desktop
        qa_folder = self.local_app_data()[0] / "Programs" / "Pellarin DAW Bridge QA 한글"
        self.assert_no_window(d.start(OPTIONS.setup, "--qa", "--quiet", "--install"), 0)
        (older,) = list(qa_folder.iterdir())
        older_host = (older / "pellarin-native-host-qa.exe").read_bytes()
        before = self.qa_registration()
        self.assert_no_window(d.start(OPTIONS.newer_setup, "--qa", "--quiet", "--install"), 0)
        # The older build's folder goes once the newer one is registered.
        (newer,) = list(qa_folder.iterdir())
        self.assertNotEqual(newer, older)
        self.assertEqual((newer / "BridgeSetup.exe").read_bytes(),
                         Path(OPTIONS.newer_setup).read_bytes())
        self.assertNotEqual((newer / "pellarin-native-host-qa.exe").read_bytes(), older_host)
        after = self.qa_registration()
        changed = sorted(name for name in after if after[name] != before.get(name))
        self.assertEqual(changed, ['"DisplayIcon"', '"UninstallString"', "@"])
        for name in changed:
            self.assertIn(newer.name, after[name])
        # The older build's Test now finds Chrome pointing elsewhere; the newer one passes.
        self.assert_no_window(d.start(OPTIONS.setup, "--qa", "--quiet", "--test"), 1)
        self.assert_no_window(d.start(OPTIONS.newer_setup, "--qa", "--quiet", "--test"), 0)
        self.assert_no_window(d.start(OPTIONS.setup, "--qa", "--quiet", "--uninstall"), 0)
        self.assertFalse(qa_folder.exists())
        self.assertEqual(self.qa_registration(), {})

    def test_install_link_runs_install_and_reports_it(self):
        d = self.desktop
        run = self.probe(korean=True)
        window = d.next_window(run)
        d.press(window, "Return")  # the first command link is the default button
        box = d.next_window(run)
        self.assertIn(TEXTS["ko"]["installed"], d.texts())
        d.shot("installed-ko.png")
        d.press(box, "Return")
        self.assertEqual(d.finish(run), 0)
        self.assertEqual(self.recorded(), ["action=0 qa=0 legacy=0"])

    def test_test_link_runs_test_on_the_qa_flavour(self):
        d = self.desktop
        run = self.probe("--qa")
        d.next_window(run)
        d.click(TEXTS["en"]["test"])
        box = d.next_window(run)
        self.assertIn(TEXTS["en"]["tested"], d.texts())
        d.press(box, "Return")
        self.assertEqual(d.finish(run), 0)
        self.assertEqual(self.recorded(), ["action=1 qa=1 legacy=0"])

    def test_uninstall_link_asks_and_no_changes_nothing(self):
        d = self.desktop
        run = self.probe(korean=True)
        d.next_window(run)
        d.click(TEXTS["ko"]["uninstall"])
        question = d.next_window(run)
        self.assertIn(TEXTS["ko"]["confirm-uninstall"], d.texts())
        d.shot("confirm-uninstall-ko.png")
        d.press(question, "Return")  # No is the default answer
        self.assertEqual(d.finish(run), 0)
        self.assertEqual(self.recorded(), [])

    def test_uninstall_link_answered_yes_uninstalls(self):
        d = self.desktop
        run = self.probe()
        d.next_window(run)
        d.click(TEXTS["en"]["uninstall"])
        question = d.next_window(run)
        d.press(question, "y")
        box = d.next_window(run)
        self.assertIn(TEXTS["en"]["uninstalled"], d.texts())
        d.press(box, "Return")
        self.assertEqual(d.finish(run), 0)
        self.assertEqual(self.recorded(), ["action=2 qa=0 legacy=0"])

    def test_developer_takeover_asks_first(self):
        d = self.desktop
        run = self.probe("--install", "--replace-legacy")
        question = d.next_window(run)
        self.assertIn(TEXTS["en"]["confirm-legacy"], d.texts())
        d.shot("confirm-legacy-en.png")
        d.press(question, "Return")
        self.assertEqual(d.finish(run), 0)
        self.assertEqual(self.recorded(), [])

    def test_failure_is_shown_in_korean(self):
        d = self.desktop
        run = self.probe("--install", korean=True, fail=True)
        box = d.next_window(run)
        self.assertIn(TEXTS["ko"]["update-failure"], d.texts())
        d.shot("failure-ko.png")
        d.press(box, "Return")
        self.assertEqual(d.finish(run), 1)
        self.assertEqual(self.recorded(), ["action=0 qa=0 legacy=0"])

    def assert_no_window(self, run, code):
        while run.poll() is None:
            self.assertEqual(self.desktop.windows(), [])
            time.sleep(0.05)
        self.assertEqual(self.desktop.windows(), [])
        self.assertEqual(run.returncode, code)

    def test_quiet_runs_and_command_line_errors_show_nothing(self):
        d = self.desktop
        for args, code in ((["--qa", "--quiet", "--install"], 0),
                           (["--qa", "--quiet", "--uninstall"], 0),
                           (["--Install"], 64),
                           (["--install", "--test"], 64),
                           (["--quiet", "--test"], 64),
                           (["--replace-legacy", "--qa", "--install"], 64)):
            with self.subTest(args=args):
                self.assert_no_window(d.start(OPTIONS.setup, *args), code)
        self.assert_no_window(self.probe("--qa", "--quiet", "--uninstall"), 0)
        self.assertEqual(self.recorded(), ["action=2 qa=1 legacy=0"])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    for name in ("setup", "newer-setup", "probe", "list-windows", "trust", "ca", "prefix", "locale",
                 "shots", "planted-dll"):
        parser.add_argument("--" + name, required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
