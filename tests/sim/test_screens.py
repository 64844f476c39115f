"""The instrument used from its touch screen: main screens, menu, About and USB, the error list,
sleep and wake, all through /api/touch, /api/screen.png and SCPI together."""

import os
import random
import time

import pytest

from screens import (CLOSE_BUTTON, CAPTION_BLUE, DIGIT_GREEN, ERROR_RED, INDICATOR, MENU_BUTTON, MODE_BUTTON,
                     NEXT_OR_PREVIOUS, OPEN_BUTTON, Panel, list_row, near)

# Rows of the main menu: System, Save/Recall/Preset, USB, About (Calibrate below, by scrolling).
MENU_USB = list_row(2)
MENU_ABOUT = list_row(3)


@pytest.fixture
def panel(sim):
    p = Panel(sim)
    p.settle(100)  # past the splash
    return p


def test_starts_on_the_main_screen_with_the_actual_value(panel, port):
    port.query("*IDN?")
    frame = panel.frame()
    assert near(frame.getpixel((10, 10)), CAPTION_BLUE), "the caption bar"
    assert panel.count(DIGIT_GREEN, (0, 40, 320, 158), frame) > 300, "the actual value in green digits"
    panel.matches("main-start", frame)


def test_remote_changes_show_at_once_in_the_unit_autorange_picks(panel, port):
    port.query("SOUR:RES 2.2KOHM;*OPC?")
    panel.settle()
    panel.matches("main-2k2")
    port.query("SOUR:RES 0.5;*OPC?")
    panel.settle()
    panel.matches("main-0r5")
    port.query("SOUR:RES:STAG OFF,3;*OPC?")
    panel.settle()
    panel.matches("main-dashes")
    port.query("SOUR:RES 2.2KOHM;*OPC?")
    panel.settle()
    panel.matches("main-2k2")


def test_menu_leads_to_about_and_usb_and_home_comes_back(panel):
    main = panel.frame()
    panel.tap(MENU_BUTTON)
    panel.matches("menu")
    panel.tap(MENU_ABOUT)
    panel.settle()
    panel.matches("about")
    panel.tap(CLOSE_BUTTON)
    assert panel.frame() == main

    panel.tap(MENU_BUTTON)
    panel.tap(MENU_USB)
    panel.settle()
    panel.matches("usb")
    panel.tap(INDICATOR)  # home
    assert panel.frame() == main


def test_second_main_screen_sets_switching_mode_and_open_state(panel, port, sim):
    panel.tap(NEXT_OR_PREVIOUS)
    panel.matches("main2")
    panel.tap(MODE_BUTTON)
    panel.matches("select-mode")
    panel.tap(CLOSE_BUTTON)  # cancelled: the screen still follows remote changes
    port.query("SOUR:RES:SWIT:MODE MAKE;*OPC?")
    panel.settle()
    panel.matches("main2-make")
    panel.tap(MODE_BUTTON)
    panel.tap(list_row(2))  # Break
    assert port.query("SOUR:RES:SWIT:MODE?") == "BRE"
    assert sim.state()["terminals_open"] is False
    panel.tap(OPEN_BUTTON)
    assert sim.state()["terminals_open"] is True
    panel.matches("main2-open")
    panel.tap(OPEN_BUTTON)
    assert sim.state()["terminals_open"] is False
    panel.tap(NEXT_OR_PREVIOUS)
    assert near(panel.pixel((10, 10)), CAPTION_BLUE)


def test_error_indicator_lists_the_errors_and_empties_the_queue(panel, port):
    port.write("FOO:BAR\n")
    port.write("SOUR:RES 1e12\n")
    assert port.query("SYST:ERR:COUN?") == "2"
    panel.settle()
    assert near(panel.pixel(INDICATOR), ERROR_RED)
    panel.tap(INDICATOR)
    panel.matches("errors")
    assert port.query("SYST:ERR:COUN?") == "0"
    assert not near(panel.pixel(INDICATOR), ERROR_RED), "the indicator is home again"
    panel.tap(INDICATOR)  # home
    assert panel.count(DIGIT_GREEN, (0, 40, 320, 158)) > 300


def wait_for(check, timeout=10):
    deadline = time.monotonic() + timeout
    while not check():
        if time.monotonic() > deadline:
            raise TimeoutError("condition not reached")
        time.sleep(0.02)


def test_sleep_wakes_to_the_screensaver_and_the_next_tap_returns(panel, port, sim):
    panel.tap(NEXT_OR_PREVIOUS)
    before = panel.frame()
    port.write("SYST:SLE\n")
    wait_for(lambda: sim.state()["asleep"])
    state = sim.state()
    assert state["display"]["backlight"] is False
    assert near(panel.frame(raw=False).getpixel((160, 120)), (0, 0, 0), 8), "dark while asleep"

    pid = state["pid"]
    cpu_before = cpu_seconds(pid)
    time.sleep(1.0)
    assert cpu_seconds(pid) - cpu_before < 0.3, "a sleeping simulator idles"

    panel.tap((160, 120))  # wakes the unit: the screensaver keeps what was shown
    wait_for(lambda: not sim.state()["asleep"])
    panel.settle()
    assert sim.state()["display"]["backlight"] is True
    assert panel.frame() == before
    assert port.query("SOUR:RES:SWIT:MODE?") == "NORM", "the waking touch reached no widget"

    panel.tap((160, 120))  # leaves the screensaver for the screen shown before
    assert panel.frame() == before
    panel.tap(NEXT_OR_PREVIOUS)
    assert panel.count(DIGIT_GREEN, (0, 40, 320, 158)) > 300

    # A remote command wakes it too, to the screensaver over what was shown.
    main = panel.frame()
    port.write("SYST:SLE\n")
    wait_for(lambda: sim.state()["asleep"])
    assert "VELIR" in port.query("*IDN?")
    wait_for(lambda: not sim.state()["asleep"])
    panel.settle()
    assert sim.state()["display"]["backlight"] is True
    assert panel.frame() == main
    panel.tap(MENU_BUTTON)  # taken by the screensaver
    assert panel.frame() == main
    panel.tap(MENU_BUTTON)
    panel.matches("menu")


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / 100.0


def test_random_touches_mixed_with_commands_leave_the_instrument_working(panel, port, sim):
    boot = sim.state()["boot"]
    rng = random.Random(13)
    commands = ["SOUR:RES %g" % v for v in (0, 0.5, 12.3, 2200, 47000, 1e6)] + [
        "SOUR:RES:STAG ON,2", "SOUR:RES:OPEN ON", "SOUR:RES:OPEN OFF", "FOO", "SOUR:RES:SWIT:MODE MAKE"]
    for i in range(int(os.environ.get("VELIR_RANDOM_TOUCHES", "150"))):
        x, y = rng.randrange(320), rng.randrange(240)
        kind = rng.random()
        if kind < 0.7:
            sim.post("/api/touch", {"x": x, "y": y, "ms": rng.choice([30, 80, 150])})
        elif kind < 0.8:
            sim.post("/api/touch", {"x": x, "y": y, "ms": rng.choice([600, 1200])})
        elif kind < 0.9:
            path = [[x, y, 40]] + [[rng.randrange(320), rng.randrange(240), 40] for _ in range(rng.randrange(1, 6))]
            sim.post("/api/touch", {"path": path})
        else:
            port.write(rng.choice(commands) + "\n")
    port.write("*IDN?\n")
    assert "VELIR-004711" in port.read_until_reply("VELIR")
    assert sim.state()["boot"] == boot, "no restart on the way"
    panel.frame()
