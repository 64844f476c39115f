"""Touching and looking at the simulated panel: taps through /api/touch, frames from
/api/screen.png, pixel probes and reference PNGs.

Reference frames live in tests/sim/reference/screens; VELIR_UPDATE_REFERENCES=1 writes them anew
from what the panel shows (look at them before committing)."""

import io
import os
import pathlib
import tempfile
import time

import requests
from PIL import Image, ImageChops

REFERENCES = pathlib.Path(__file__).resolve().parent / "reference" / "screens"
UPDATE = os.environ.get("VELIR_UPDATE_REFERENCES") == "1"

# Places on the panel (screen coordinates), from the layouts of the screens.
MENU_BUTTON = (27, 219)      # screen 21: bottom left
CLOSE_BUTTON = (27, 219)     # every other screen: bottom left
NEXT_OR_PREVIOUS = (94, 219)  # the first paging button sits where previous would be
INDICATOR = (303, 16)        # home / error / busy, top right
MODE_BUTTON = (227, 56)      # screen 22
OPEN_BUTTON = (227, 96)      # screen 22


KEYPAD = "0123456789-."       # the keypad editors' keys, in rows of six


def keypad_key(c):
    """The middle of the keypad editors' key for c."""
    i = KEYPAD.index(c)
    return (20 + 47 * (i % 6) + 22, 80 + 47 * (i // 6) + 22)


def list_row(k):
    """The middle of row k of a selection list."""
    return (130, 52 + 36 * k)


def rgb(color565):
    r = (color565 >> 11) & 0x1F
    g = (color565 >> 5) & 0x3F
    b = color565 & 0x1F
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


CAPTION_BLUE = rgb(0x0257)
ERROR_RED = rgb(0xE000)
DIGIT_GREEN = rgb(0x3666)


class Panel:
    def __init__(self, sim):
        self.sim = sim

    def frame(self, raw=True):
        r = requests.get(self.sim.url + "/api/screen.png", params={"raw": 1} if raw else {}, timeout=10)
        r.raise_for_status()
        assert r.headers.get("Content-Type", "").startswith("image/png")
        image = Image.open(io.BytesIO(r.content))
        image.load()
        assert image.size == (320, 240)
        return image.convert("RGB")

    def passes(self):
        return self.sim.state()["main_loop"]["passes"]

    def settle(self, passes=30, timeout=10):
        """Waits until the firmware has run some more main-loop passes (a navigation, a redraw)."""
        target = self.passes() + passes
        deadline = time.monotonic() + timeout
        while self.passes() < target:
            if time.monotonic() > deadline:
                raise TimeoutError("the main loop does not run")
            time.sleep(0.01)

    def tap(self, point, ms=80):
        x, y = point
        self.sim.post("/api/touch", {"x": x, "y": y, "ms": ms})
        self.settle()

    def type_on_keypad(self, text):
        for c in text:
            self.tap(keypad_key(c))

    def drag(self, path):
        self.sim.post("/api/touch", {"path": [list(p) for p in path]})
        self.settle()

    def pixel(self, point, frame=None):
        return (frame or self.frame()).getpixel(point)

    def count(self, color, box, frame=None, tolerance=24):
        """Pixels of about that colour inside box (x1, y1, x2, y2)."""
        image = (frame or self.frame()).crop(box)
        return sum(1 for p in image.getdata() if all(abs(a - b) <= tolerance for a, b in zip(p, color)))

    def matches(self, name, frame=None):
        """Compares the frame with the reference of that name; writes it when updating."""
        frame = frame or self.frame()
        path = REFERENCES / (name + ".png")
        if UPDATE or not path.exists():
            REFERENCES.mkdir(parents=True, exist_ok=True)
            frame.save(path)
            if not UPDATE:
                raise AssertionError("no reference %s yet: written, look at it and commit it" % path)
            return True
        reference = Image.open(path).convert("RGB")
        if ImageChops.difference(reference, frame).getbbox() is None:
            return True
        actual = pathlib.Path(tempfile.gettempdir()) / ("velir-" + name + ".actual.png")
        frame.save(actual)
        raise AssertionError("%s differs from its reference; the panel showed %s" % (name, actual))


def near(color, wanted, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(color, wanted))
