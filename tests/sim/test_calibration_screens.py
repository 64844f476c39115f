"""Calibration by touch on a board as built: screens 6 to 9 walked with the board's ohmmeter
(resistance_ohms of /api/state), saved, and kept over a power cycle. Before and after, the
reported resistance (SOUR:RES:ACT?) is compared with the true one over the range in every
switching mode: the calibration takes out the loop's offset from the default adjustment, which
is most of the error in the lowest ohms; what the decade resistors add above stays.

pytest -s prints both tables."""

import pytest

from conftest import Port, Sim
from screens import MENU_BUTTON, NEXT_OR_PREVIOUS, Panel, list_row

NEXT_AFTER_PREVIOUS = (161, 219)
BUTTON_ROW_40, VALUE_ROW_40 = (205, 56), (205, 56)
BUTTON_ROW_80, VALUE_ROW_80 = (205, 96), (205, 96)
OK_BUTTON = (94, 219)

# Parts 2 % off nominal each; the board's wiring and leads, and its relay contacts, each as a
# whole up to 50 % off what the default adjustment assumes.
BOARD = ["--serial", "4711", "--tolerance", "2", "--wiring-tolerance", "50", "--seed", "7"]
DEFAULT_RLL = 0.582
SETTINGS = ["0", "0.2", "0.5", "0.8", "1.04", "1.5", "2", "5", "10",
            "33.3", "100", "1000", "12345.6", "1e6", "1e7"]
LOW_RANGE = 10.0  # up to here the loop and contact resistances are most of the error
MODES = ["NORM", "MAKE", "BRE"]
REPLY_STEP = 0.01  # SOUR:RES:ACT? resolution
# Half that step of rounding, and the few milliohms that taps left closed by an earlier setting
# add or take in parallel.
NOISE = REPLY_STEP / 2 + 0.01


@pytest.fixture
def board(tmp_path):
    s = Sim(tmp_path / "state", BOARD)
    yield s
    s.stop()


def type_value(panel, field, ohms):
    panel.tap(field)
    panel.type_on_keypad("%.3f" % ohms)
    panel.tap(OK_BUTTON)
    panel.settle()


def error_table(board, port):
    """{(mode, setting): SOUR:RES:ACT? - resistance_ohms}, always in the same order (the taps
    a setting leaves closed shape the next one)."""
    errors = {}
    for mode in MODES:
        port.query("SOUR:RES:SWIT:MODE %s;*OPC?" % mode)
        for setting in SETTINGS:
            reported = float(port.query("SOUR:RES %s;:SOUR:RES:ACT?" % setting))
            errors[mode, setting] = reported - board.state()["resistance_ohms"]
    port.query("SOUR:RES:SWIT:MODE NORM;*OPC?")
    assert port.errors() == []
    return errors


def print_tables(before, after):
    print("\nSOUR:RES:ACT? - resistance_ohms (ohm), %s" % " ".join(BOARD[2:]))
    print("| setting | " + " | ".join("%s before | %s after" % (m, m) for m in MODES) + " |")
    print("|---|" + "---|---|" * len(MODES))
    for s in SETTINGS:
        print("| %s | " % s + " | ".join("%+.4g | %+.4g" % (before[m, s], after[m, s]) for m in MODES) + " |")


def test_calibration_walk_stores_what_the_ohmmeter_read_and_shrinks_the_error(board):
    panel = Panel(board)
    panel.settle(100)
    with board.open_serial() as ser:
        port = Port(ser)
        before = error_table(board, port)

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
        rrelay = rsl - rll / 8 - 0.05
        assert 0 <= rrelay <= 0.1, "this board can be fitted at 0 ohm"
        type_value(panel, VALUE_ROW_40, rrelay)
        assert float(port.query("ADJ:REL:RES?")) == pytest.approx(rrelay, abs=0.0011)
        panel.matches("calibrate4")
        panel.tap(BUTTON_ROW_80)  # save
        assert port.errors() == []

    board.restart("power-cycle")
    with board.open_serial() as ser:
        port = Port(ser)
        assert float(port.query("ADJ:LLO:RES?")) == pytest.approx(rll, abs=0.0011)
        assert float(port.query("ADJ:SLO:RES?")) == pytest.approx(rsl, abs=0.0011)
        assert float(port.query("ADJ:REL:RES?")) == pytest.approx(rrelay, abs=0.0011)
        after = error_table(board, port)
    print_tables(before, after)

    # The board was chosen so that the default adjustment is well off: there is something to correct.
    assert abs(rll - DEFAULT_RLL) > 0.1
    low = [k for k in before if float(k[1]) <= LOW_RANGE]
    for cell in low:
        x = float(cell[1])
        if x < rsl + 0.9 and max(0, int((x - rsl - rrelay) * 10)) % 2:
            # An odd digit of the short loop: the model counts one contact less there than on
            # the same decade in the long loop, and no adjustment value reaches it.
            assert after[cell] == pytest.approx(-rrelay, abs=NOISE), cell
        elif abs(before[cell]) > NOISE:
            assert abs(after[cell]) < abs(before[cell]) / 2, cell
        else:  # nothing the reply could show was there to correct
            assert abs(after[cell]) <= NOISE, cell
    assert sum(abs(after[c]) for c in low) < sum(abs(before[c]) for c in low) / 4
    # Above, the decade resistors' own error stays; taking out the loop offset may add to it or
    # take from it, but by no more than that offset.
    for cell in before.keys() - low:
        assert abs(after[cell]) <= abs(before[cell]) + abs(rll - DEFAULT_RLL) + REPLY_STEP, cell
