"""The panel as velir-sim shows it: dark until the display is up, the splash picture for the
second the start-up gives it, then a picture that stands still; PNGs that decode, and the
conditional GET of the screen."""

import io
import pathlib
import time

import requests
from PIL import Image

from conftest import Sim

SPLASH = pathlib.Path(__file__).resolve().parents[1] / "unit" / "display" / "ref" / "splash.png"


def fetch(sim, **params):
    r = requests.get(sim.url + "/api/screen.png", params=params, timeout=10)
    r.raise_for_status()
    assert r.headers["Content-Type"] == "image/png"
    picture = Image.open(io.BytesIO(r.content))
    picture.load()
    assert picture.size == (320, 240)
    return picture.convert("RGB"), r.headers["ETag"]


def is_dark(picture):
    return picture.getextrema() == ((0, 0), (0, 0), (0, 0))


def test_dark_then_the_splash_for_a_second_then_a_picture_that_stands_still(tmp_path):
    sim = Sim(tmp_path / "state", fast=False, wait=False)  # real time: the splash has its second
    try:
        splash = Image.open(SPLASH).convert("RGB").tobytes()
        seen_dark = False
        splash_from = splash_until = None
        deadline = time.monotonic() + 45
        while time.monotonic() < deadline:
            picture, _ = fetch(sim)
            running = sim.state()["running"]
            now = time.monotonic()
            if is_dark(picture) and splash_from is None:
                seen_dark = True
                raw, _ = fetch(sim, raw=1)
                assert len(set(raw.getdata())) > 100, "the frame memory holds noise before the first picture"
            if picture.tobytes() == splash:
                splash_from = splash_from or now
                splash_until = now
            if running:
                break
            time.sleep(0.05)
        assert seen_dark, "the panel is dark while the display starts"
        assert splash_from is not None, f"the splash picture was shown; trace: {sim.trace(40)}"
        assert splash_until - splash_from > 0.7, "for about a second before the main loop runs"

        # After the start the picture settles: the same tag twice, and a conditional GET with it
        # answers 304 without a picture.
        settled = None
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            _, first = fetch(sim)
            time.sleep(0.5)
            picture, second = fetch(sim)
            if first == second:
                settled = second
                break
        assert settled, "the picture stands still after the start"
        assert not is_dark(picture)
        r = requests.get(sim.url + "/api/screen.png", headers={"If-None-Match": settled}, timeout=10)
        assert r.status_code == 304 and not r.content
        display = sim.state()["display"]
        assert display["on"] and not display["asleep"] and display["backlight"]
        assert display["violations"] == 0, display["recent_violations"]
    finally:
        sim.stop()


def test_a_bad_raw_argument_is_refused(sim):
    r = requests.get(sim.url + "/api/screen.png", params={"raw": "yes"}, timeout=10)
    assert r.status_code == 400
