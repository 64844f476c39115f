"""Calibration by touch on a board as built (parts 2 % off nominal): screens 6 to 9 walked with
the board's ohmmeter (resistance_ohms of /api/state), then saved and kept over a power cycle."""

import pytest

from conftest import Port, Sim
from screens import MENU_BUTTON, NEXT_OR_PREVIOUS, Panel, list_row

NEXT_AFTER_PREVIOUS = (161, 219)
BUTTON_ROW_40, VALUE_ROW_40 = (205, 56), (205, 56)
BUTTON_ROW_80, VALUE_ROW_80 = (205, 96), (205, 96)
OK_BUTTON = (94, 219)
KEYS = "0123456789-."


def key(c):
    i = KEYS.index(c)
    return (20 + 47 * (i % 6) + 22, 80 + 47 * (i // 6) + 22)


@pytest.fixture
def board(tmp_path):
    s = Sim(tmp_path / "state", ["--serial", "4711", "--tolerance", "2", "--seed", "7"])
    yield s
    s.stop()


def type_value(panel, field, ohms):
    panel.tap(field)
    for c in "%.3f" % ohms:
        panel.tap(key(c))
    panel.tap(OK_BUTTON)
    panel.settle()


def test_calibration_walk_stores_what_the_ohmmeter_read(board):
    panel = Panel(board)
    panel.settle(100)
    with board.open_serial() as ser:
        port = Port(ser)
        port.query("*IDN?")
        panel.tap(MENU_BUTTON)
        panel.drag([(303, 50, 0), (303, 178, 300), (303, 178, 400)])  # scroll to the last entry
        panel.tap(list_row(3))  # Calibrate
        panel.settle()
        panel.matches("calibrate")

        panel.tap(NEXT_OR_PREVIOUS)  # long loop
        panel.tap(BUTTON_ROW_40)  # close the long loop
        assert port.query("ADJ:LLO:CLOS?") == "1"
        rll = board.state()["resistance_ohms"]
        type_value(panel, VALUE_ROW_80, rll)
        assert float(port.query("ADJ:LLO:RES?")) == pytest.approx(rll, abs=0.0011)
        panel.matches("calibrate2")

        panel.tap(NEXT_AFTER_PREVIOUS)  # short loop
        panel.tap(BUTTON_ROW_40)  # set 0 Ohm
        assert float(port.query("SOUR:RES?")) == 0
        rsl = board.state()["resistance_ohms"]
        type_value(panel, VALUE_ROW_80, rsl)
        assert float(port.query("ADJ:SLO:RES?")) == pytest.approx(rsl, abs=0.0011)

        panel.tap(NEXT_AFTER_PREVIOUS)  # relay resistance and save
        rrelay = min(max(rsl - rll / 8 - 0.05, 0.0), 0.1)
        type_value(panel, VALUE_ROW_40, rrelay)
        assert float(port.query("ADJ:REL:RES?")) == pytest.approx(rrelay, abs=0.0011)
        panel.matches("calibrate4")
        panel.tap(BUTTON_ROW_80)  # save
        error_at_zero = abs(float(port.query("SOUR:RES 0;:SOUR:RES:ACT?")) - board.state()["resistance_ohms"])

    board.restart("power-cycle")
    with board.open_serial() as ser:
        port = Port(ser)
        assert float(port.query("ADJ:LLO:RES?")) == pytest.approx(rll, abs=0.0011)
        assert float(port.query("ADJ:SLO:RES?")) == pytest.approx(rsl, abs=0.0011)
        after = abs(float(port.query("SOUR:RES 0;:SOUR:RES:ACT?")) - board.state()["resistance_ohms"])
        assert after == pytest.approx(error_at_zero, abs=0.002), "the saved values are used after the power cycle"
