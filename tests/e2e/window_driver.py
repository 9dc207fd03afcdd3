"""Drives the Windows build's window under Wine on a private Xvfb screen.

The screen is 1024 x 768 with no window manager, so the launcher's window sits
where the program put it. Pointer and keys go through xdotool, pictures come
from ImageMagick's `import`. The Wine prefix maps the Windows font names the
window uses to installed fonts (test setup only), unless it is asked to show
what a player on Wine sees: a prefix without those mappings, on which the
launcher falls back to the families the system has and draws its icons.
"""

import os
import shutil
import subprocess
import tempfile
import time

SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
FONT_REPLACEMENTS = {
    "Segoe UI": "DejaVu Sans",
    "Segoe MDL2 Assets": "DejaVu Sans",
    "Palatino Linotype": "DejaVu Serif",
}
TOOLS = ("wine", "wineboot", "wineserver", "Xvfb", "xdotool", "import")


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


class WineDisplay:
    """A Wine prefix and an Xvfb screen of their own, with the font replacements
    unless font_mappings is false."""

    def __init__(self, font_mappings=True, width=SCREEN_WIDTH, height=SCREEN_HEIGHT,
                 log_pixels=None):
        self.font_mappings = font_mappings
        self.width, self.height = width, height
        self.log_pixels = log_pixels  # the system's pixels per inch (144: 150 %), or Wine's 96
        self.prefix = None
        self.own_prefix = False
        self.display = None
        self._xvfb = None

    def start(self):
        # The screen comes first: a Wine session begun without a display keeps
        # its desktop process without one, and windows of later programs never show.
        self._start_xvfb()
        # A prefix of its own: its Wine session must begin with this screen,
        # whatever other tests do in a shared prefix meanwhile.
        self.prefix = tempfile.mkdtemp(prefix="vorand-wine-window-")
        self.own_prefix = True
        subprocess.run(["wineboot", "-i"], env=self.env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=600)
        if self.font_mappings:
            self.add_font_mappings()
        if self.log_pixels:
            self.reg(r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", str(self.log_pixels))
        subprocess.run(["wineserver", "-w"], env=self.env(), timeout=600)
        return self

    def add_font_mappings(self):
        for name, target in FONT_REPLACEMENTS.items():
            self._reg("add", "/v", name, "/t", "REG_SZ", "/d", target, "/f")

    def remove_font_mappings(self):
        """Programs started from now on see only the fonts the system has."""
        for name in FONT_REPLACEMENTS:
            self._reg("delete", "/v", name, "/f")

    def reg(self, key, name, kind, value):
        """Sets one registry value; programs started from now on see it."""
        subprocess.run(["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"],
                       env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)

    def _reg(self, *args):
        # Each program reads the replacements when it starts: the next launcher
        # of this prefix sees the change.
        subprocess.run(["wine", "reg", args[0], r"HKCU\Software\Wine\Fonts\Replacements"]
                       + list(args[1:]), env=self.env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)

    def _start_xvfb(self):
        for number in range(91, 160):
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            proc = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0",
                                     "%dx%dx24" % (self.width, self.height), "-nolisten",
                                     "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and proc.poll() is None:
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    self._xvfb = proc
                    self.display = ":%d" % number
                    return
                time.sleep(0.05)
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        raise RuntimeError("no Xvfb screen could be started")

    def stop(self):
        if self._xvfb is not None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait()
            self._xvfb = None
        if self.own_prefix and self.prefix:
            subprocess.run(["wineserver", "-k"], env=self.env(), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            shutil.rmtree(self.prefix, True)

    def env(self):
        env = dict(os.environ)
        env["WINEPREFIX"] = self.prefix
        env.setdefault("WINEDEBUG", "-all")
        env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def xdotool(self, *args):
        done = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(),
                              capture_output=True, text=True, timeout=30)
        return done.stdout

    def find_window(self, title="Vorand", timeout=60.0):
        """The X window id of the top-level window with exactly this title, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split()
            if ids:
                return ids[0]
            time.sleep(0.2)
        return None

    def window_gone(self, title="Vorand"):
        return not self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split()

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def screenshot(self, path=None):
        """The whole screen: a Picture, also saved as PNG when a path is given."""
        done = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                              env=self.env(), capture_output=True, timeout=60)
        if done.returncode != 0:
            raise RuntimeError("import failed: %s" % done.stderr.decode(errors="replace"))
        picture = Picture(done.stdout, self.width, self.height)
        if path:
            subprocess.run(["import", "-window", "root", path], env=self.env(), check=True,
                           timeout=60)
        return picture


class Picture:
    def __init__(self, rgb, width, height):
        self.rgb = rgb
        self.width = width
        self.height = height

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])


def close_to(color, expected, tolerance):
    """True when every channel of color is within tolerance of expected (0xRRGGBB)."""
    want = ((expected >> 16) & 0xFF, (expected >> 8) & 0xFF, expected & 0xFF)
    return all(abs(a - b) <= tolerance for a, b in zip(color, want))


class LauncherWindow:
    """The running launcher's window, addressed in client coordinates."""

    def __init__(self, screen, window):
        self.screen = screen
        self.window = window
        self.x, self.y, self.width, self.height = screen.geometry(window)

    def click(self, x, y, pause=0.6):
        self.screen.xdotool("mousemove", self.x + x, self.y + y)
        time.sleep(0.15)
        self.screen.xdotool("click", "1")
        time.sleep(pause)

    def drag(self, x0, y0, x1, y1, pause=0.6):
        self.screen.xdotool("mousemove", self.x + x0, self.y + y0)
        time.sleep(0.15)
        self.screen.xdotool("mousedown", "1")
        time.sleep(0.15)
        self.screen.xdotool("mousemove", self.x + x1, self.y + y1)
        time.sleep(0.15)
        self.screen.xdotool("mouseup", "1")
        time.sleep(pause)

    def park_pointer(self):
        """Moves the pointer off the window, so that nothing shows hovered."""
        self.screen.xdotool("mousemove", 1, self.screen.height - 2)
        time.sleep(0.4)

    def key(self, name, pause=0.6):
        # Without a window manager the keyboard focus follows the pointer: keep
        # it over an empty spot of the title bar while the key goes in.
        self.screen.xdotool("mousemove", self.x + 400, self.y + 22)
        time.sleep(0.3)
        self.screen.xdotool("key", name)
        time.sleep(pause)

    def pixel(self, picture, x, y):
        return picture.pixel(self.x + x, self.y + y)

    def wait_for_pixel(self, x, y, expected, tolerance, timeout=120.0):
        """Waits until the client pixel shows the colour; returns the last picture."""
        deadline = time.monotonic() + timeout
        while True:
            picture = self.screen.screenshot()
            if close_to(self.pixel(picture, x, y), expected, tolerance):
                return picture
            if time.monotonic() > deadline:
                return picture
            time.sleep(0.3)

    def shows(self, x, y, expected, tolerance, timeout=10.0):
        """Whether the client pixel comes to show the colour within the timeout: a busy
        machine draws a moment after the input that changed it."""
        return close_to(self.pixel(self.wait_for_pixel(x, y, expected, tolerance, timeout), x, y),
                        expected, tolerance)

    def ink_right_edge(self, picture, left, top, right, bottom, background, tolerance=40):
        """The rightmost client column in the box holding a pixel far from background."""
        edge = -1
        for y in range(top, bottom):
            for x in range(left, right):
                if not close_to(self.pixel(picture, x, y), background, tolerance):
                    edge = max(edge, x)
        return edge
