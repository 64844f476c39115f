"""The settings screens on the touch screen: System (battery, sleep), System2 (bootloader), the
screensaver settings and Save/Recall/Preset, through /api/touch, /api/screen.png and SCPI."""

import time

import pytest

from conftest import Port

from screens import CLOSE_BUTTON, MENU_BUTTON, NEXT_OR_PREVIOUS, Panel, list_row

OK_BUTTON = (94, 219)
NEXT_AFTER_PREVIOUS = (161, 219)
SLEEP_ENABLE = (223, 96)
SLEEP_TIME = (223, 136)
BATTERY = (175, 40, 271, 73)
BOOTLOADER = (223, 96)
SAVE, RECALL, PRESET, AUTOSAVE = ((249, 56), (249, 96), (249, 136), (249, 176))


@pytest.fixture
def panel(sim):
    p = Panel(sim)
    p.settle(100)  # past the splash
    return p


def open_menu_entry(panel, row):
    panel.tap(MENU_BUTTON)
    panel.tap(list_row(row))
    panel.settle()


def test_system_screen_sets_sleep_and_follows_the_battery(panel, port, sim):
    open_menu_entry(panel, 0)
    panel.matches("system")
    panel.tap(SLEEP_ENABLE)
    assert port.query("SYST:SLE:ENAB?") == "0"
    panel.tap(SLEEP_TIME)
    panel.type_on_keypad("120")
    panel.tap(OK_BUTTON)
    panel.settle()
    assert float(port.query("SYST:SLE:TIME?")) == 120
    panel.matches("system-sleep-off-120")

    before = panel.frame().crop(BATTERY)
    sim.post("/api/battery", {"volts": 3.3})
    deadline = time.monotonic() + 5
    while panel.frame().crop(BATTERY) == before:
        assert time.monotonic() < deadline, "the battery reading follows within a second or so"
        time.sleep(0.1)
    assert abs(float(port.query("SYST:BATT:VOLT?")) - 3.3) < 0.11


def test_bootloader_needs_a_second_tap(panel, sim):
    open_menu_entry(panel, 0)
    panel.tap(NEXT_OR_PREVIOUS)
    panel.tap(BOOTLOADER)
    panel.matches("system2-armed")
    time.sleep(0.5)
    assert sim.state()["last_reset"] is None, "one tap starts nothing"
    boot = sim.state()["boot"]
    sim.post("/api/touch", {"x": BOOTLOADER[0], "y": BOOTLOADER[1], "ms": 80})
    sim.wait_ready(boot=boot + 1)
    assert sim.state()["last_reset"] == "bootloader"


def test_screensaver_settings_follow_the_system_screens(panel):
    open_menu_entry(panel, 0)
    panel.tap(NEXT_OR_PREVIOUS)
    panel.tap(NEXT_AFTER_PREVIOUS)
    panel.matches("screen")


def test_save_recall_preset_and_autosave(panel, port, sim):
    open_menu_entry(panel, 1)
    panel.matches("save-recall")
    panel.tap(AUTOSAVE)
    assert port.query("SYST:ASAV?") == "0"
    port.query("SOUR:RES 222;*OPC?")
    panel.tap(SAVE)
    port.query("SOUR:RES 333;*OPC?")
    panel.tap(RECALL)
    assert float(port.query("SOUR:RES?")) == 222
    panel.tap(PRESET)
    assert float(port.query("SOUR:RES?")) == 1000
    assert sim.state()["resistance_ohms"] == pytest.approx(1000, abs=1)

    sim.restart("power-cycle")
    with sim.open_serial() as ser:
        port = Port(ser)
        assert port.query("SYST:ASAV?") == "0", "the saved autosave state survives a power cycle"
        port.write("*RCL\n")
        assert float(port.query("SOUR:RES?")) == 222
    panel.settle(100)  # past the splash
    open_menu_entry(panel, 1)
    panel.matches("save-recall-autosave-off")
