"""The launcher's window, the real Windows program under Wine on Xvfb.

Each test copies VorandLauncher.exe into a fresh game folder whose launcher.cfg
points at a website (the fault server) and a file server (nginx, or the fault
server where the transfer must be slow) on 127.0.0.1, with a store packed by
vorand-publish and signed with this build's development key. The window is
driven with xdotool and looked at in screenshots.
"""

import json
import os
import shutil
import subprocess
import time
import unittest

import harness
import window_driver
from fault_server import FaultServer
from nginx_fixture import NginxServer
import tls_certs

SCREEN = None
TICKET = "abc.DEF_123-x"
CREATED = 1700000123

KOVARN = (b"WIDTH 1024\nHEIGHT 768\nWINDOWED 0\nSOFTWARE_CURSOR 0\nSHADOW_LEVEL 3\n"
          b"VISIBILITY 3\nMUSIC_VOLUME 0.500\nVOICE_VOLUME 4\nGAMMA 3\n")

# What MSAA calls the roles, states and events of the window's children.
ROLE_CLIENT, ROLE_TEXT, ROLE_BUTTON, ROLE_CHECK, ROLE_PROGRESS = 10, 41, 43, 44, 48
ROLE_SLIDER, ROLE_SPIN = 51, 52
STATE_UNAVAILABLE, STATE_FOCUSED, STATE_CHECKED, STATE_FOCUSABLE = 0x1, 0x4, 0x10, 0x100000
EVENT_REORDER, EVENT_LIVE_REGION = 0x8004, 0x8019

# Client coordinates of the controls (scale 1.0).
GEAR = (748, 22)
CLOSE = (832, 22)
START_GAME = (714, 456)
MODE_NEXT = (405, 233)
SOFTWARE_CURSOR = (300, 269)
SHADOWS_PREV = (271, 343)
RESOLUTION_NEXT = (405, 197)
LANGUAGE_NEXT = (713, 343)
FONT_NEXT = (713, 379)
RATE_NEXT = (713, 269)
SAVE = (671, 452)
DIMMED = (50, 300)
CHECK_BOX = (401, 262)  # inside the box, clear of the check mark
STATUS_LINE = (28, 424, 508, 444)  # left, top, right, bottom
START_CAPTION = (606, 428, 822, 484)
TITLE_SQUARES = {"globe": 12, "gear": 732, "minimise": 778, "close": 816}  # left edges, y 6
# Left edges of the arrow boxes of every selector row, by row top.
ARROW_BOXES = {182: (258, 392), 218: (258, 392), 328: (258, 392, 566, 700),
               364: (258, 392, 566, 700)}


def setUpModule():
    global SCREEN
    if not harness.IS_WINE:
        raise unittest.SkipTest("the window exists only in the Windows build")
    missing = window_driver.missing_tools()
    if missing:
        raise unittest.SkipTest("missing tools: " + ", ".join(missing))
    if not os.path.exists(harness.launcher_binary()):
        raise unittest.SkipTest("no launcher program in " + harness.BUILD_DIR)
    SCREEN = window_driver.WineDisplay().start()
    os.environ.update({k: v for k, v in SCREEN.env().items() if k in ("WINEPREFIX", "DISPLAY")})


def tearDownModule():
    if SCREEN is not None:
        SCREEN.stop()


def game_client_binary():
    # The launch tests' program doubles as the game client when it is named vorand.bin.
    return os.path.join(harness.BUILD_DIR, "tests", "test_launch.exe")


class WindowFixture(harness.LauncherTestCase):
    """A game folder with the launcher, a store and a website, ready for a window."""

    def setUp(self):
        super().setUp()
        if not os.path.exists(game_client_binary()):
            self.skipTest("no test game client in " + harness.BUILD_DIR)
        source = self.folder("source")
        with open(game_client_binary(), "rb") as f:
            client = f.read()
        harness.write_files(source, {
            "vorand.bin": client,
            "kovarn.cfg": KOVARN,
            "interface.cfg": b"FONT_SIZE 16\n",
            "locale.cfg": b"LOCALE 1252 en\n",
            "locale_en.cfg": b"LOCALE 1252 en\n",
            "locale_de.cfg": b"LOCALE 1252 de\n",
            "data/big.bin": bytes(range(256)) * 1024,
        })
        self.store = self.folder("store")
        harness.pack(source, self.store, build="1234", note="window test", created=CREATED)
        self.game = self.folder("game")
        harness.install_launcher(self.game)
        self.website = FaultServer().start()
        self.addCleanup(self.website.stop)
        self.website.set_route("/api/launcher",
                               body='{"site": "http://127.0.0.1:9/", "maintenance": {"active": false}}')
        self.website.set_route("/api/launcher/ticket", body='{"ticket": "%s"}' % TICKET)

    def serve_with_nginx(self):
        nginx = NginxServer(self.store)
        nginx.start()
        self.addCleanup(nginx.stop)
        harness.write_launcher_cfg(self.game, url=self.website.url, patch=nginx.url)

    def open_window(self):
        self.proc = harness.start_launcher(self.game, args=())
        self.addCleanup(self.end_launcher)
        window = SCREEN.find_window()
        self.assertIsNotNone(window, "no window appeared; log: %r" % harness.log_messages(self.game))
        time.sleep(0.5)
        return window_driver.LauncherWindow(SCREEN, window)

    def end_launcher(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()

    def wait_until_ready(self, win):
        """Waits for an enabled START GAME; returns the screenshot that shows it."""
        win.park_pointer()
        picture = win.wait_for_pixel(602, 456, 0x3C3123, 6)
        self.assertTrue(window_driver.close_to(win.pixel(picture, 602, 456), 0x3C3123, 6),
                        "START GAME never became enabled; log: %r" % harness.log_messages(self.game))
        return picture

    def assert_ready_screen(self, win, picture, scale=1.0):
        """The colours of the ready main screen at their places for the scale."""
        checks = [
            ("title bar", 400, 30, 0x151110, 3),
            ("backdrop", 300, 515, 0x1B1615, 3),
            ("progress fill", 300, 463, 0xA99062, 10),
            ("progress fill near its full end", 562, 463, 0xA99062, 10),
            ("enabled START GAME", 602, 456, 0x3C3123, 6),
        ]
        for name, x, y, color, tolerance in checks:
            x, y = int(x * scale), int(y * scale)
            self.assertTrue(window_driver.close_to(win.pixel(picture, x, y), color, tolerance),
                            "%s at (%d, %d) is %r" % (name, x, y, win.pixel(picture, x, y)))

    def part_sizes(self):
        """{name: size} of the download parts in the game folder."""
        found = {}
        for rel in harness.tree_files(self.game):
            if rel.endswith(".launcher-part"):
                try:
                    found[rel] = os.path.getsize(os.path.join(self.game, rel))
                except OSError:
                    pass
        return found

    def read_game_file(self, name):
        return harness.read_file(self.game, name)

    def saves(self):
        return sum(1 for m in harness.log_messages(self.game) if m.startswith("settings saved:"))

    def save_with(self, press, timeout=60):
        """Presses Save (or Enter on it) and waits until the save is in the log: on a busy
        machine the window may take longer than the press's pause to handle it."""
        before = self.saves()
        press()
        deadline = time.monotonic() + timeout
        while self.saves() == before and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertGreater(self.saves(), before, "the save never came")



class WindowTest(WindowFixture):
    def test_successful_run_shows_the_ready_screen_and_start_game_starts_the_client(self):
        self.serve_with_nginx()
        win = self.open_window()
        self.assertEqual((win.width, win.height), (860, 540))
        self.assertEqual((win.x, win.y), ((window_driver.SCREEN_WIDTH - 860) // 2,
                                          (window_driver.SCREEN_HEIGHT - 540) // 2))
        picture = self.wait_until_ready(win)
        self.assert_ready_screen(win, picture)
        band = win.pixel(picture, 430, 200)
        self.assertFalse(window_driver.close_to(band, 0x1B1615, 8), "the picture band is empty")
        self.start_game_with_the_ticket(win)

    def start_game_with_the_ticket(self, win):
        """Clicks START GAME and checks that the client got the ticket and the build, and
        that it runs unelevated: Wine's drives keep no rights, so the folder's are never
        confirmed held, while the launcher's own token (Wine's default) is elevated."""
        win.click(*START_GAME, pause=0)
        self.proc.wait(timeout=60)
        self.assertEqual(self.proc.returncode, 0)
        started = os.path.join(self.game, "game-started.txt")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(started), timeout=30))
        with open(started, encoding="utf-8") as f:
            record = f.read().split("\n")
        self.assertIn("vorand.bin\" --ticket=%s --build=%d" % (TICKET, CREATED), record[1])
        self.assertEqual(record[2], "elevated=0")
        log = harness.log_messages(self.game)
        self.assertIn("game folder rights: the game folder's drive keeps no access rights "
                      "(FAT32, exFAT or a network share): left as they are", log)
        self.assertIn("game folder rights not confirmed held: the game starts unelevated, "
                      "as the desktop user", log)
        self.assertIn("game started", log)

    def test_start_game_over_https_takes_the_ticket_with_a_trusted_test_ca(self):
        # The host trusts the test CA while the window runs; Wine's crypt32 reads the host's
        # roots in every process. ctest runs this file alone with the trust store.
        if not tls_certs.can_change_system_trust():
            self.skipTest("trusting a test CA needs root and update-ca-certificates")
        certs = tls_certs.TestCertificates(self.folder("certs"))
        with tls_certs.SystemTrust(certs.ca):
            nginx = NginxServer(self.store, tls=certs.pair("good"), api={
                "/api/launcher": '{"site": "http://127.0.0.1:9/", "maintenance": {"active": false}}',
                "/api/launcher/ticket": '{"ticket": "%s"}' % TICKET,
            })
            nginx.start()
            self.addCleanup(nginx.stop)
            harness.write_launcher_cfg(self.game, url=nginx.url, patch=nginx.url)
            win = self.open_window()
            self.wait_until_ready(win)
            self.start_game_with_the_ticket(win)
        self.assertFalse([line for line in harness.log_messages(self.game)
                          if line.startswith("request ") or TICKET in line])

    def test_settings_panel_edits_and_saves_the_game_files(self):
        self.serve_with_nginx()
        win = self.open_window()
        before = self.wait_until_ready(win)
        up_to_date_edge = win.ink_right_edge(before, *STATUS_LINE, background=0x1B1615)

        # Escape and a press on the dimmed area close the panel without saving.
        for close in ("Escape", DIMMED):
            win.click(*GEAR)
            win.click(*SOFTWARE_CURSOR)
            win.park_pointer()
            ticked = win.wait_for_pixel(*CHECK_BOX, 0x6D5A3C, 8, timeout=10)
            self.assertTrue(window_driver.close_to(win.pixel(ticked, *CHECK_BOX), 0x6D5A3C, 8))
            if close == "Escape":
                win.key("Escape")
            else:
                win.click(*close)
            win.park_pointer()
            closed = win.wait_for_pixel(602, 456, 0x3C3123, 6, timeout=10)
            self.assertTrue(window_driver.close_to(win.pixel(closed, 602, 456), 0x3C3123, 6),
                            "the panel is still open after %r" % (close,))
            self.assertEqual(self.read_game_file("kovarn.cfg"), KOVARN)

        # The panel reloads the files when it opens: the box is empty again.
        win.click(*GEAR)
        win.park_pointer()
        reopened = win.wait_for_pixel(*CHECK_BOX, 0x1D1816, 8, timeout=10)
        self.assertTrue(window_driver.close_to(win.pixel(reopened, *CHECK_BOX), 0x1D1816, 8))

        # A save in the same language, to measure the English confirmation.
        self.save_with(lambda: win.click(*SAVE))
        win.park_pointer()
        english_edge = win.ink_right_edge(SCREEN.screenshot(), *STATUS_LINE, background=0x1B1615)
        self.assertGreater(english_edge, STATUS_LINE[0])
        self.assertLess(english_edge, up_to_date_edge - 100)

        win.click(*GEAR)
        win.click(*RESOLUTION_NEXT)
        win.click(*MODE_NEXT)
        win.click(*SOFTWARE_CURSOR)
        win.click(*SHADOWS_PREV)
        win.drag(610, 197, 682, 140)  # the knob follows x only: 75 %
        win.click(718, 233)  # a press on the track jumps the knob: effects 5
        win.click(*FONT_NEXT)
        win.click(*LANGUAGE_NEXT)  # en -> de
        self.save_with(lambda: win.click(*SAVE))
        win.park_pointer()

        kovarn = self.read_game_file("kovarn.cfg").decode()
        entries = {line[:24].rstrip(): line[24:] for line in kovarn.splitlines() if line.strip()}
        self.assertEqual(entries["WINDOWED"], "1")
        self.assertEqual(entries["SOFTWARE_CURSOR"], "1")
        self.assertEqual(entries["SHADOW_LEVEL"], "2")
        self.assertEqual(entries["VISIBILITY"], "3")
        self.assertEqual(entries["MUSIC_VOLUME"], "0.750")
        self.assertEqual(entries["VOICE_VOLUME"], "5")
        self.assertEqual(entries["GAMMA"], "3")
        # Wine on Xvfb offers the screen's own mode, which the arrow keeps or changes.
        self.assertTrue(entries["WIDTH"].isdigit() and entries["HEIGHT"].isdigit())
        self.assertEqual(self.read_game_file("interface.cfg"), b"FONT_SIZE 17\n")
        self.assertEqual(self.read_game_file("locale.cfg"), b"LOCALE 1252 de\n")

        # "Einstellungen gespeichert." runs well past "Settings saved.".
        german_edge = win.ink_right_edge(SCREEN.screenshot(), *STATUS_LINE, background=0x1B1615)
        self.assertGreater(german_edge, english_edge + 40)
        self.assertIn("settings saved:", " ".join(harness.log_messages(self.game)))

    def test_close_button_ends_a_run_in_progress(self):
        files = FaultServer(self.store).start()
        self.addCleanup(files.stop)
        files.set_files_mode("slow:20000")
        harness.write_launcher_cfg(self.game, url=self.website.url, patch=files.url)
        win = self.open_window()
        self.assertTrue(harness.wait_for(lambda: files.requests("/files/"), timeout=120),
                        "no download began; log: %r" % harness.log_messages(self.game))
        # The first paint may come after the first request on a loaded machine.
        self.assertTrue(harness.wait_for(
            lambda: win.shows(602, 456, 0x2A2423, 6),
            timeout=10), "START GAME is not disabled during the run")
        # The files come over several connections at once; once the window has gone, every
        # one of them stops within a second (the parts stop growing), and the program ends.
        self.assertTrue(harness.wait_for(lambda: files.connections()["files_busy_peak"] > 1, 60),
                        files.connections())
        win.click(*CLOSE, pause=0)
        began = time.monotonic()
        sizes, last_growth, gone = self.part_sizes(), began, None
        while self.proc.poll() is None and time.monotonic() - began < 30:
            if gone is None and SCREEN.window_gone():
                gone = time.monotonic()
            now = self.part_sizes()
            if now != sizes:
                sizes, last_growth = now, time.monotonic()
        self.proc.wait(timeout=60)
        ended = time.monotonic()
        self.assertEqual(self.proc.returncode, 0)
        self.assertLess(ended - began, 30)
        # The program may end before a look at the screen sees the window go:
        # then its end is when the window went.
        if gone is None:
            gone = ended
        self.assertLess(last_growth - gone, 1.0)
        self.assertTrue(SCREEN.window_gone())
        self.assertFalse(os.path.exists(os.path.join(self.game, "game-started.txt")))

    def close_and_time(self, win):
        """Clicks the close button; returns the seconds until the program had ended."""
        win.click(*CLOSE, pause=0)
        began = time.monotonic()
        self.proc.wait(timeout=60)
        return time.monotonic() - began

    def test_a_slow_website_leaves_the_window_answering_during_start_game(self):
        self.serve_with_nginx()
        win = self.open_window()
        self.wait_until_ready(win)
        self.website.set_route("/api/launcher", delay=10,
                               body='{"site": "http://127.0.0.1:9/", "maintenance": {"active": false}}')
        asked = len(self.website.requests("/api/launcher"))
        win.click(*START_GAME, pause=0)
        self.assertTrue(harness.wait_for(
            lambda: len(self.website.requests("/api/launcher")) > asked, timeout=10))
        # While the website is asked, START GAME shows that it takes no press, and the
        # window answers: the settings panel opens and the close button ends the program.
        win.click(*START_GAME, pause=0.3)
        win.park_pointer()
        self.assertTrue(win.shows(602, 456, 0x2A2423, 6), "START GAME does not show its wait")
        win.click(*GEAR)
        win.park_pointer()
        panel = win.wait_for_pixel(*CHECK_BOX, 0x1D1816, 8, timeout=10)
        self.assertTrue(window_driver.close_to(win.pixel(panel, *CHECK_BOX), 0x1D1816, 8),
                        "the panel did not open during the wait")
        self.assertLess(self.close_and_time(win), 1.0)
        self.assertEqual(self.proc.returncode, 0)
        self.assertEqual(len(self.website.requests("/api/launcher/ticket")), 0)
        self.assertFalse(os.path.exists(os.path.join(self.game, "game-started.txt")))

    def test_closing_in_every_phase_ends_the_program_within_a_second(self):
        big_source = self.folder("big-source")
        with open(os.path.join(big_source, "huge.bin"), "wb") as f:
            f.truncate(1 << 30)  # sparse: a gibibyte of zeros, quick to make
        big_store = self.folder("big-store")
        harness.pack(big_source, big_store, build="9", no_chunks=True)

        def stalled_list(files):
            files.set_route("/manifest.signed", mode="silent")
            return lambda: files.requests("/manifest.signed")

        def stalled_transfer(files):
            files.set_files_mode("stall")
            return lambda: files.requests("/files/")

        def hashing(files):
            # The same gibibyte is already in the folder, unknown to the cache: the check
            # hashes all of it. The close comes once the list is in.
            with open(os.path.join(self.game, "huge.bin"), "wb") as f:
                f.truncate(1 << 30)
            return lambda: files.requests("/manifest.signed")

        # A delta build: the old copy is cut and its chunks copied into the part, then the
        # range request for the changed run stalls.
        old = harness.random_content(1, 8 << 20)
        new = old[:4 << 20] + harness.random_content(2, 4096) + old[(4 << 20) + 4096:]
        delta_source = self.folder("delta-source")
        harness.write_files(delta_source, {"data/big.bin": new})
        delta_store = self.folder("delta-store")
        harness.pack(delta_source, delta_store, build="7")
        content = "/files/" + harness.sha256_hex(new)

        def delta_build(files):
            harness.write_files(self.game, {"data/big.bin": old})
            files.set_route(content, mode="stall")
            return lambda: files.requests(content)

        cases = [
            ("a stalled list request", self.store, stalled_list),
            ("a stalled file transfer", self.store, stalled_transfer),
            ("the hashing of a 1 GiB file", big_store, hashing),
            ("a delta build", delta_store, delta_build),
        ]
        for number, (name, store, arrange) in enumerate(cases):
            with self.subTest(name):
                self.game = self.folder("game-%d" % number)
                harness.install_launcher(self.game)
                files = FaultServer(store).start()
                self.addCleanup(files.stop)
                harness.write_launcher_cfg(self.game, url=self.website.url, patch=files.url)
                begun = arrange(files)
                win = self.open_window()
                self.assertTrue(harness.wait_for(begun, timeout=120),
                                "the phase never began; log: %r" % harness.log_messages(self.game))
                time.sleep(1.0)
                self.assertIsNone(self.proc.poll(), "the run ended before the close")
                if store is delta_store:
                    self.assertTrue(all(r["range"] for r in files.requests(content)),
                                    "no delta build: the whole file was asked for")
                self.assertLess(self.close_and_time(win), 1.0)
                self.assertEqual(self.proc.returncode, 0)
                files.reset()
                run = harness.run_launcher(self.game)
                self.assertEqual(run.code, 0, run.log_lines)
                expected = "huge.bin" if store is big_store else "data/big.bin"
                self.assertIn(expected, harness.tree_files(self.game))
                if store is delta_store:
                    self.assertEqual(harness.read_file(self.game, "data/big.bin"), new)
                self.assertFalse([rel for rel in harness.tree_files(self.game)
                                  if rel.endswith(".launcher-part")])

    def test_a_second_launcher_of_the_folder_brings_the_first_to_the_front(self):
        self.serve_with_nginx()
        win = self.open_window()
        self.wait_until_ready(win)
        # The second finds the first one's window by its program's folder. (Without a
        # window manager Xvfb shows no front and no minimised state to look at.)
        second = harness.run_launcher(self.game, args=(), timeout=60)
        self.assertEqual(second.code, 0)
        self.assertIn("another launcher runs for this game folder: its window is brought to the front",
                      second.log_lines)
        self.assertIsNone(self.proc.poll(), "the first launcher ended")
        self.assertEqual(len(SCREEN.xdotool("search", "--onlyvisible", "--name", "^Vorand$").split()), 1)
        # A launcher of another folder is not affected.
        other = self.folder("other game")
        harness.install_launcher(other)
        harness.write_launcher_cfg(other, url=self.website.url, patch="http://127.0.0.1:9/")
        other_run = harness.run_launcher(other, timeout=120)
        self.assertNotIn("another launcher", " ".join(other_run.log_lines))

    def test_keyboard_alone_opens_changes_and_saves_the_settings(self):
        self.serve_with_nginx()
        win = self.open_window()
        self.wait_until_ready(win)
        win.key("Tab")
        win.key("Tab")
        # The focus mark: a gold ring around the gear, on the dark title bar.
        ring = win.pixel(SCREEN.screenshot(), 729, 22)
        self.assertTrue(window_driver.close_to(ring, 0xF2D694, 60), "no focus mark: %r" % (ring,))
        win.key("Return")
        win.park_pointer()
        self.assertTrue(win.shows(*CHECK_BOX, 0x1D1816, 8), "Enter on the gear opened no panel")
        win.key("Right")
        win.key("Tab")
        win.key("Tab")
        win.key("space")
        win.park_pointer()
        self.assertTrue(win.shows(*CHECK_BOX, 0x6D5A3C, 8), "Space did not tick the box")
        for _ in range(3):  # back past the first value to Save
            win.key("shift+Tab")
        self.save_with(lambda: win.key("Return"))
        kovarn = self.read_game_file("kovarn.cfg").decode()
        entries = {line[:24].rstrip(): line[24:] for line in kovarn.splitlines() if line.strip()}
        self.assertEqual(entries["SOFTWARE_CURSOR"], "1")
        self.assertTrue(entries["WIDTH"].isdigit() and entries["HEIGHT"].isdigit())
        self.assertIn("settings saved:", " ".join(harness.log_messages(self.game)))

        # Enter on the gear again, untick, and Escape: nothing is written.
        saved = self.read_game_file("kovarn.cfg")
        win.key("Return")
        win.key("Tab")
        win.key("Tab")
        win.key("space")
        win.key("Escape")
        win.park_pointer()
        self.assertTrue(win.shows(602, 456, 0x3C3123, 6), "Escape left the panel open")
        self.assertEqual(self.read_game_file("kovarn.cfg"), saved)

        # Alt+F4 closes the window as the close button does.
        win.key("alt+F4", pause=0)
        self.proc.wait(timeout=10)
        self.assertEqual(self.proc.returncode, 0)

    def bytes_in_the_folder(self):
        """Every byte of the game folder but the log: a finished part keeps its bytes under its
        own name, so the sum grows exactly by what came over the network."""
        total = 0
        for rel in harness.tree_files(self.game):
            if rel != "launcher.log":
                try:
                    total += os.path.getsize(os.path.join(self.game, rel))
                except OSError:
                    pass
        return total

    def rate_over(self, seconds):
        began, first = time.monotonic(), self.bytes_in_the_folder()
        time.sleep(seconds)
        return (self.bytes_in_the_folder() - first) / (time.monotonic() - began)

    def test_the_speed_limit_saved_in_the_panel_holds_for_the_running_update(self):
        # Far more to fetch than a few seconds at the limits take, from a fast server. Each
        # file stays below the size that is fetched in ranges into a part of its full size,
        # so that the parts' growth shows the rate.
        source = self.folder("big-source")
        harness.write_files(source, {"vorand.bin": b"client",
                                     "data/huge.bin": bytes(range(251)) * (31 * 1024),
                                     "data/other.bin": bytes(range(241)) * (32 * 1024)})
        store = self.folder("big-store")
        harness.pack(source, store, build="1235", created=CREATED + 1)
        nginx = NginxServer(store)
        nginx.start()
        self.addCleanup(nginx.stop)
        operators = ("url=%s\n# the operator's note\npatch=%s\nmaxrate=128\nconnections=2\n"
                     % (self.website.url, nginx.url))
        with open(os.path.join(self.game, "launcher.cfg"), "w", newline="\n") as f:
            f.write(operators)
        win = self.open_window()
        self.assertTrue(harness.wait_for(lambda: self.part_sizes(), timeout=120),
                        "no download began; log: %r" % harness.log_messages(self.game))
        time.sleep(1)
        slow = self.rate_over(3)
        self.assertLess(slow, 128 * 1024 * 1.2)
        self.assertGreater(slow, 128 * 1024 * 0.7)

        win.click(*GEAR)
        win.click(*RATE_NEXT)  # the operator's 128 KB/s goes up to the first step, 1 MB/s
        self.save_with(lambda: win.click(*SAVE))
        time.sleep(1.5)
        fast = self.rate_over(3)
        self.assertLess(fast, 1024 * 1024 * 1.2)
        self.assertGreater(fast, 1024 * 1024 * 0.7)
        # Only the limit's line changed; every other line kept its place.
        self.assertEqual(self.read_game_file("launcher.cfg").decode(),
                         operators.replace("maxrate=128", "maxrate=1024"))
        self.assertIn("speed limit saved: maxrate=1024 in launcher.cfg",
                      harness.log_messages(self.game))

    def accessible_tree(self, *args):
        """What the test's screen-reader client reads from the window: the dump as a dict,
        or the events of a watch as a list."""
        exe = os.path.join(harness.BUILD_DIR, "tests", "e2e", "accessible_tree.exe")
        done = subprocess.run(["wine", exe] + list(args), env=harness.wine_environment(),
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        text = done.stdout.decode("utf-8")
        if args and args[0] == "watch":
            return [json.loads(line) for line in text.splitlines() if line.strip()]
        return json.loads(text)

    def test_a_screen_reader_reads_every_control_with_its_name_role_and_state(self):
        if not os.path.exists(os.path.join(harness.BUILD_DIR, "tests", "e2e", "accessible_tree.exe")):
            self.skipTest("no accessible_tree.exe in " + harness.BUILD_DIR)
        self.serve_with_nginx()
        win = self.open_window()
        self.wait_until_ready(win)
        tree = self.accessible_tree("dump")
        self.assertEqual((tree["self"]["name"], tree["self"]["role"]), ("Vorand", ROLE_CLIENT))
        seen = [(c["name"], c["role"]) for c in tree["children"]]
        self.assertEqual(seen, [
            ("Website", ROLE_BUTTON), ("SETTINGS", ROLE_BUTTON), ("Minimise", ROLE_BUTTON),
            ("Close", ROLE_BUTTON), (harness.UP_TO_DATE, ROLE_TEXT), ("Progress", ROLE_PROGRESS),
            ("START GAME", ROLE_BUTTON)])
        start = tree["children"][-1]
        self.assertEqual(start["state"] & (STATE_UNAVAILABLE | STATE_FOCUSABLE), STATE_FOCUSABLE)
        self.assertEqual(start["location"], [win.x + 596, win.y + 418, 236, 76])

        # The panel replaces the gear and START GAME; the keyboard's focus shows in the states.
        win.click(*GEAR)
        win.key("Tab")
        win.key("Tab")
        win.key("Tab")
        win.key("space")
        panel = {c["name"]: c for c in self.accessible_tree("dump")["children"]}
        self.assertNotIn("START GAME", panel)
        expected = {
            "Resolution": ROLE_SPIN, "Mode": ROLE_SPIN, "Software cursor": ROLE_CHECK,
            "Shadows": ROLE_SPIN, "View distance": ROLE_SPIN, "Music": ROLE_SLIDER,
            "Effects": ROLE_SLIDER, "Speed limit": ROLE_SPIN, "Game language": ROLE_SPIN,
            "Font size": ROLE_SPIN,
            "Repair files": ROLE_BUTTON, "Cancel": ROLE_BUTTON, "Save": ROLE_BUTTON,
        }
        for name, role in expected.items():
            self.assertIn(name, panel)
            self.assertEqual(panel[name]["role"], role, name)
        self.assertEqual(panel["Mode"]["value"], "Fullscreen")
        self.assertEqual(panel["Music"]["value"], "50%")
        self.assertEqual(panel["Game language"]["value"], "English")
        self.assertEqual(panel["Speed limit"]["value"], "Off")
        cursor = panel["Software cursor"]["state"]
        self.assertTrue(cursor & STATE_CHECKED and cursor & STATE_FOCUSED, hex(cursor))
        self.assertFalse(panel["Mode"]["state"] & STATE_FOCUSED)

        # Saved in German: the names follow the game's language at once.
        for _ in range(6):
            win.key("Tab")  # to the game language
        win.key("Right")
        win.key("Return")
        german = [(c["name"], c["role"]) for c in self.accessible_tree("dump")["children"]]
        self.assertEqual(german[:4], [("Website", ROLE_BUTTON), ("EINSTELLUNGEN", ROLE_BUTTON),
                                      ("Minimieren", ROLE_BUTTON), ("Schließen", ROLE_BUTTON)])
        self.assertEqual(german[4], ("Einstellungen gespeichert.", ROLE_TEXT))
        self.assertEqual(german[-1], ("SPIELEN", ROLE_BUTTON))

    def test_the_status_line_announces_its_changes(self):
        if not os.path.exists(os.path.join(harness.BUILD_DIR, "tests", "e2e", "accessible_tree.exe")):
            self.skipTest("no accessible_tree.exe in " + harness.BUILD_DIR)
        self.serve_with_nginx()
        win = self.open_window()
        self.wait_until_ready(win)
        exe = os.path.join(harness.BUILD_DIR, "tests", "e2e", "accessible_tree.exe")
        watch = subprocess.Popen(["wine", exe, "watch", "8"], env=harness.wine_environment(),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        time.sleep(4)
        win.click(*GEAR)
        win.click(*SAVE)
        out, _ = watch.communicate(timeout=120)
        events = [json.loads(line) for line in out.decode("utf-8").splitlines() if line.strip()]
        live = [e["child"]["name"] for e in events if e["event"] == EVENT_LIVE_REGION]
        self.assertIn("Settings saved.", live, events)
        self.assertIn(EVENT_REORDER, [e["event"] for e in events])

    def act(self, name):
        """Does the default action of the child of that name through IAccessible: 0 when it
        was done, 6 when no child has the name, 7 when the child has no default action."""
        exe = os.path.join(harness.BUILD_DIR, "tests", "e2e", "accessible_tree.exe")
        return subprocess.run(["wine", exe, "act", name], env=harness.wine_environment(),
                              capture_output=True, timeout=120).returncode

    def test_a_screen_reader_presses_buttons_and_ticks_the_box_by_their_default_action(self):
        if not os.path.exists(os.path.join(harness.BUILD_DIR, "tests", "e2e", "accessible_tree.exe")):
            self.skipTest("no accessible_tree.exe in " + harness.BUILD_DIR)
        self.serve_with_nginx()
        win = self.open_window()
        self.wait_until_ready(win)
        defaults = {c["name"]: c["default"] for c in self.accessible_tree("dump")["children"]}
        self.assertEqual(defaults, {
            "Website": "Press", "SETTINGS": "Press", "Minimise": "Press", "Close": "Press",
            harness.UP_TO_DATE: "", "Progress": "", "START GAME": "Press"})

        self.assertEqual(self.act("SETTINGS"), 0)
        panel = {c["name"]: c for c in self.accessible_tree("dump")["children"]}
        self.assertEqual(panel["Software cursor"]["default"], "Check")
        self.assertFalse(panel["Software cursor"]["state"] & STATE_CHECKED)
        for name in ("Repair files", "Cancel", "Save"):
            self.assertEqual(panel[name]["default"], "Press", name)
        # The selectors and sliders change by their arrows and keys: no default action.
        for name in ("Resolution", "Music"):
            self.assertEqual(panel[name]["default"], "", name)
            self.assertEqual(self.act(name), 7, name)

        self.assertEqual(self.act("Software cursor"), 0)
        cursor = {c["name"]: c for c in self.accessible_tree("dump")["children"]}["Software cursor"]
        self.assertTrue(cursor["state"] & STATE_CHECKED, hex(cursor["state"]))
        self.assertEqual(cursor["default"], "Uncheck")

        self.assertEqual(self.act("Cancel"), 0)
        names = [c["name"] for c in self.accessible_tree("dump")["children"]]
        self.assertIn("START GAME", names)
        self.assertNotIn("Save", names)
        self.assertEqual(self.read_game_file("kovarn.cfg"), KOVARN, "Cancel saved the tick")


class HighContrastPictureTest(harness.LauncherTestCase):
    """The window's two screens painted through the high-contrast canvas with a scheme whose
    highlighted text differs from the background (as in "High Contrast White"): what lies on
    the highlight takes the highlighted text colour. Wine has no high-contrast mode, so the
    colours are handed to the painter as the window would read them from the system."""

    SCHEME = {"window": 0x000000, "text": 0xFFFFFF, "highlight": 0x1AEBFF, "gray": 0x3FF23F,
              "highlight_text": 0xC000C0}

    def shoot(self, colors=None):
        exe = os.path.join(harness.BUILD_DIR, "tests", "e2e", "high_contrast_shot.exe")
        if not os.path.exists(exe):
            self.skipTest("no high_contrast_shot.exe in " + harness.BUILD_DIR)
        folder = self.folder("shots")
        main, panel = os.path.join(folder, "main.bmp"), os.path.join(folder, "panel.bmp")
        args = ["wine", exe, main, panel] + ([colors] if colors else [])
        done = subprocess.run(args, env=harness.wine_environment(), capture_output=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return [self.pixels(main), self.pixels(panel)]

    @staticmethod
    def pixels(path):
        """The 860 x 540 picture as a function (x, y) -> (r, g, b)."""
        with open(path, "rb") as bmp:
            data = bmp.read()
        offset = int.from_bytes(data[10:14], "little")

        def at(x, y):
            b, g, r = data[offset + (y * 860 + x) * 4:offset + (y * 860 + x) * 4 + 3]
            return (r, g, b)
        return at

    def box_colors(self, at):
        """The colours inside the ticked check box, clear of its edge."""
        return [at(x, y) for x in range(401, 415) for y in range(262, 276)]

    def test_ink_on_the_highlight_is_the_highlighted_text_colour(self):
        c = self.SCHEME
        colors = ",".join("%06X" % c[k] for k in ("window", "text", "highlight", "gray",
                                                  "highlight_text"))
        main, panel = self.shoot(colors)
        self.assertTrue(window_driver.close_to(panel(5, 300), c["window"], 0))
        inside = self.box_colors(panel)
        self.assertTrue(any(window_driver.close_to(p, c["highlight"], 0) for p in inside))
        self.assertTrue(any(window_driver.close_to(p, c["highlight_text"], 24) for p in inside),
                        "the tick is not drawn in the highlighted text colour")
        self.assertFalse(any(window_driver.close_to(p, c["window"], 24) for p in inside),
                         "the tick is drawn in the background colour")
        # The status line's text stays the window text.
        status = [main(x, y) for x in range(STATUS_LINE[0], STATUS_LINE[2])
                  for y in range(STATUS_LINE[1], STATUS_LINE[3])]
        self.assertTrue(any(window_driver.close_to(p, c["text"], 24) for p in status))

    def test_without_colours_the_pictures_keep_high_contrast_black(self):
        _, panel = self.shoot()
        inside = self.box_colors(panel)
        self.assertTrue(any(window_driver.close_to(p, 0x1AEBFF, 0) for p in inside))
        self.assertTrue(any(window_driver.close_to(p, 0x000000, 24) for p in inside),
                        "High Contrast Black draws black ink on its highlight")


class ScaledWindowTest(WindowFixture):
    """The window on a system at 150 % (144 pixels per inch), on a screen large enough for it:
    a prefix of its own."""

    @classmethod
    def setUpClass(cls):
        global SCREEN
        super().setUpClass()
        cls.normal_screen = SCREEN
        cls.normal_env = {k: os.environ.get(k) for k in ("WINEPREFIX", "DISPLAY")}
        SCREEN = window_driver.WineDisplay(width=1600, height=1000, log_pixels=144).start()
        os.environ.update({k: v for k, v in SCREEN.env().items() if k in ("WINEPREFIX", "DISPLAY")})

    @classmethod
    def tearDownClass(cls):
        global SCREEN
        SCREEN.stop()
        SCREEN = cls.normal_screen
        for key, value in cls.normal_env.items():
            if value is not None:
                os.environ[key] = value
        super().tearDownClass()

    def test_the_window_lays_itself_out_at_150_percent(self):
        self.serve_with_nginx()
        win = self.open_window()
        self.assertEqual((win.width, win.height), (1290, 810))
        self.assertEqual((win.x, win.y), ((1600 - 1290) // 2, (1000 - 810) // 2))
        win.park_pointer()
        self.assert_ready_screen(win, win.wait_for_pixel(903, 684, 0x3C3123, 6), scale=1.5)
        win.click(748 * 3 // 2, 22 * 3 // 2)  # the gear, at its scaled place
        win.park_pointer()
        # A busy machine draws the panel a moment after the click: wait for it.
        panel = win.wait_for_pixel(602, 393, 0x1D1816, 8, timeout=20)
        self.assertTrue(window_driver.close_to(win.pixel(panel, 602, 393), 0x1D1816, 8),
                        "the panel's check box is not where the scale puts it")
        win.click(300 * 3 // 2, 269 * 3 // 2)  # the software cursor row
        win.park_pointer()
        ticked = win.wait_for_pixel(602, 393, 0x6D5A3C, 8, timeout=20)
        self.assertTrue(window_driver.close_to(win.pixel(ticked, 602, 393), 0x6D5A3C, 8),
                        "the scaled row did not tick the box")


if __name__ == "__main__":
    unittest.main()


class WindowWithoutFontMappingsTest(WindowTest):
    """Every window test again, on the prefix with the font mappings removed:
    what a player on Wine sees. The launcher falls back to the families the
    system has and draws its icons, so every text and control stays visible."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        SCREEN.remove_font_mappings()
        cls.addClassCleanup(SCREEN.add_font_mappings)

    def test_start_game_over_https_takes_the_ticket_with_a_trusted_test_ca(self):
        self.skipTest("the fonts do not touch the connection: once is enough")

    def test_a_slow_website_leaves_the_window_answering_during_start_game(self):
        self.skipTest("the fonts do not touch the requests: once is enough")

    def test_closing_in_every_phase_ends_the_program_within_a_second(self):
        self.skipTest("the fonts do not touch the close: once is enough")

    def test_a_second_launcher_of_the_folder_brings_the_first_to_the_front(self):
        self.skipTest("the fonts do not touch the folder lock: once is enough")

    def test_the_speed_limit_saved_in_the_panel_holds_for_the_running_update(self):
        self.skipTest("the fonts do not touch the downloads: once is enough")

    def test_a_screen_reader_reads_every_control_with_its_name_role_and_state(self):
        self.skipTest("the fonts do not touch the accessible tree: once is enough")

    def test_the_status_line_announces_its_changes(self):
        self.skipTest("the fonts do not touch the events: once is enough")

    def test_a_screen_reader_presses_buttons_and_ticks_the_box_by_their_default_action(self):
        self.skipTest("the fonts do not touch the default actions: once is enough")

    def assertInk(self, win, picture, box, background, what):
        left = box[0]
        self.assertGreaterEqual(win.ink_right_edge(picture, *box, background=background), left,
                                "no ink in the %s" % what)

    def test_every_text_and_control_shows_ink(self):
        self.serve_with_nginx()
        win = self.open_window()
        ready = self.wait_until_ready(win)
        self.assertIn("window fonts: Segoe UI -> ", " ".join(harness.log_messages(self.game)))
        self.assertInk(win, ready, STATUS_LINE, 0x1B1615, "status line")
        self.assertInk(win, ready, START_CAPTION, 0x3C3123, "START GAME caption")
        for name, left in TITLE_SQUARES.items():
            self.assertInk(win, ready, (left + 5, 11, left + 27, 33), 0x2C2522, name + " button")

        win.click(*GEAR)
        win.click(*SOFTWARE_CURSOR)
        win.park_pointer()
        panel = SCREEN.screenshot()
        for top, lefts in ARROW_BOXES.items():
            for left in lefts:
                self.assertInk(win, panel, (left + 3, top + 3, left + 23, top + 27), 0x1D1816,
                               "arrow box at (%d, %d)" % (left, top))
        self.assertTrue(window_driver.close_to(win.pixel(panel, *CHECK_BOX), 0x6D5A3C, 8))
        self.assertInk(win, panel, (401, 262, 415, 276), 0x6D5A3C, "ticked check box")
