"""Typing values on the touch screen: the keypad editor opened from the main screen, through
/api/touch, /api/screen.png and SCPI together."""

import pytest

from conftest import Port
from screens import CLOSE_BUTTON, MENU_BUTTON, Panel, list_row

BIG_NUMBER = (160, 107)  # screen 21
OK_BUTTON = (94, 219)
BACKSPACE = (161, 219)
UNIT_BUTTON = (270, 56)
MESSAGE_LINE = (0, 174, 320, 198)


@pytest.fixture
def panel(sim):
    p = Panel(sim)
    p.settle(100)  # past the splash
    return p


def lit(panel, box):
    """Pixels that are not black inside box."""
    image = panel.frame().crop(box)
    return sum(1 for p in image.getdata() if max(p) > 60)


def test_typed_resistance_is_set_and_the_relays_follow(panel, port, sim):
    main = panel.frame()
    panel.tap(BIG_NUMBER)
    panel.matches("edit-resistance")
    panel.type_on_keypad("1234.5")
    panel.matches("edit-resistance-typed")
    panel.tap(OK_BUTTON)
    assert float(port.query("SOUR:RES?")) == 1234.5
    state = sim.state()
    assert abs(state["resistance_ohms"] - 1234.5) < 1.0, "the relays hold the new value"
    panel.settle()
    shown = panel.frame()
    # The indicator corner may show the busy gear of the relay switching.
    assert shown.crop((0, 40, 320, 200)) != main.crop((0, 40, 320, 200)), "screen 21 shows the new value"


def test_cancel_and_an_unchanged_ok_write_nothing(panel, port):
    port.query("SOUR:RES 470;*OPC?")
    panel.tap(BIG_NUMBER)
    panel.type_on_keypad("99")
    panel.tap(CLOSE_BUTTON)
    assert float(port.query("SOUR:RES?")) == 470
    panel.tap(BIG_NUMBER)
    panel.tap(OK_BUTTON)
    assert float(port.query("SOUR:RES?")) == 470
    # Back from the unit list, cancel still restores the value from before the edit.
    panel.tap(BIG_NUMBER)
    panel.tap(UNIT_BUTTON)
    panel.tap(list_row(1))
    panel.type_on_keypad("5")
    panel.tap(CLOSE_BUTTON)
    assert float(port.query("SOUR:RES?")) == 470
    assert port.query("SYST:ERR?") == '"0,"No error""'


def test_a_value_above_the_maximum_is_refused_with_a_message(panel, port):
    panel.tap(BIG_NUMBER)
    assert lit(panel, MESSAGE_LINE) == 0
    panel.type_on_keypad("20000000")
    panel.tap(OK_BUTTON)
    assert lit(panel, MESSAGE_LINE) > 50, "a message says why"
    assert float(port.query("SOUR:RES?")) == 1000, "nothing was written"
    panel.matches("edit-above-max")
    panel.tap(CLOSE_BUTTON)
    assert float(port.query("SOUR:RES?")) == 1000


def test_the_unit_button_converts_the_value(panel, port):
    panel.tap(BIG_NUMBER)
    panel.type_on_keypad("2500")
    panel.tap(UNIT_BUTTON)
    panel.tap(list_row(1))  # kOhm
    panel.settle()
    panel.matches("edit-2k5-in-kohm")
    panel.tap(OK_BUTTON)
    assert float(port.query("SOUR:RES?")) == 2500
    panel.tap(BIG_NUMBER)
    panel.type_on_keypad("1.5")
    panel.tap(OK_BUTTON)
    assert float(port.query("SOUR:RES?")) == 1500, "typed in kOhm"


def test_a_recalled_unit_is_the_unit_the_editor_shows(panel, port, sim):
    # The display unit of the sleep time is a stored setting (that of the resistance is not: it
    # is back to ohm after every start).
    system_sleep_time = (223, 136)  # screen 23, reached through the menu's first entry
    panel.tap(MENU_BUTTON)
    panel.tap(list_row(0))
    panel.tap(system_sleep_time)
    panel.tap(UNIT_BUTTON)
    panel.tap(list_row(1))  # min
    panel.tap(OK_BUTTON)
    assert float(port.query("SYST:SLE:TIME?")) == 300
    port.query("*SAV;*OPC?")

    sim.restart("power-cycle")
    panel.settle(100)  # past the splash
    panel.tap(MENU_BUTTON)
    panel.tap(list_row(0))
    panel.matches("system-sleep-time-in-min")
    panel.tap(system_sleep_time)
    panel.matches("edit-sleep-time-recalled-in-min")
    panel.type_on_keypad("2")
    panel.tap(OK_BUTTON)
    with sim.open_serial() as ser:
        assert float(Port(ser).query("SYST:SLE:TIME?")) == 120, "typed in min"
