"""A relay board as built (--tolerance, --seed): the true resistance leaves the default adjustment."""

import pytest

from conftest import Port, Sim

# Settings from the short loop through every decade of the long loop.
SETTINGS = ["0", "0.5", "1.04", "12.3", "100", "4567.8", "98765.4", "1234567", "9999999.9"]


def true_and_computed(sim):
    """(resistance_ohms, SOUR:RES:ACT?) for every setting."""
    rows = []
    with sim.open_serial() as ser:
        port = Port(ser)
        for ohms in SETTINGS:
            computed = float(port.query("SOUR:RES %s;:SOUR:RES:ACT?" % ohms))
            rows.append((sim.state()["resistance_ohms"], computed))
        assert port.errors() == []
    return rows


def run(tmp_path, name, *args):
    sim = Sim(tmp_path / name, ["--serial", "4711", *args])
    try:
        return sim.state()["parts"], true_and_computed(sim)
    finally:
        sim.stop()


def test_a_board_with_tolerances_differs_from_the_default_adjustment(tmp_path):
    parts, built = run(tmp_path, "built", "--tolerance", "2", "--seed", "7")
    assert parts == {"tolerance_percent": pytest.approx(2.0), "wiring_tolerance_percent": 0, "seed": 7}
    # The board this seed has always named.
    assert [t for t, _ in built][3:5] == pytest.approx([12.227075, 100.068812], abs=1e-6)
    for (true_ohms, computed), setting in zip(built, SETTINGS):
        # Every part is off by up to 2 %: the error is bounded by that, and from 10 ohm on it is
        # well beyond what an ideal board shows (the reply's resolution and the taps left closed).
        assert abs(true_ohms - computed) <= 0.02 * computed + 0.03, setting
        if float(setting) >= 10:
            assert abs(true_ohms - computed) > 0.02, setting

    # The same seed is the same board, in another velir-sim and after a power cycle.
    _, again = run(tmp_path, "again", "--tolerance", "2", "--seed", "7")
    assert [t for t, _ in again] == pytest.approx([t for t, _ in built], rel=1e-12)
    other_parts, other = run(tmp_path, "other", "--tolerance=2", "--seed=8")
    assert other_parts["seed"] == 8
    assert [t for t, _ in other] != pytest.approx([t for t, _ in built], rel=1e-6)


def test_the_board_keeps_its_parts_over_a_power_cycle(tmp_path):
    sim = Sim(tmp_path / "state", ["--serial", "4711", "--tolerance", "2", "--seed", "7"])
    try:
        before = true_and_computed(sim)
        sim.restart("power-cycle")
        assert sim.state()["parts"]["seed"] == 7
        assert true_and_computed(sim) == pytest.approx(before, rel=1e-12)
    finally:
        sim.stop()


def test_an_ideal_board_matches_the_default_adjustment_in_the_long_loop(tmp_path):
    parts, ideal = run(tmp_path, "ideal")
    assert parts == {"tolerance_percent": 0, "wiring_tolerance_percent": 0, "seed": 1}
    for (true_ohms, computed), setting in zip(ideal, SETTINGS):
        if float(setting) >= 1.04:  # the short loop counts one contact less for odd digits
            assert true_ohms == pytest.approx(computed, abs=0.005), setting


def loops(sim):
    """The long loop with every decade at 0 and the short loop at 0 ohm, as the ohmmeter reads them."""
    with sim.open_serial() as ser:
        port = Port(ser)
        port.query("ADJ:LLO:CLOS ON;*OPC?")
        long_loop = sim.state()["resistance_ohms"]
        port.query("SOUR:RES 0;*OPC?")
        return long_loop, sim.state()["resistance_ohms"]


def test_a_wiring_tolerance_moves_the_loops_far_more_than_the_part_tolerance(tmp_path):
    nominal = (0.582, 0.14775)  # what the default adjustment assumes
    deviations = {}
    for name, extra in (("parts", []), ("wiring", ["--wiring-tolerance", "50"])):
        sim = Sim(tmp_path / name, ["--tolerance", "2", "--seed", "7", *extra])
        try:
            assert sim.state()["parts"]["wiring_tolerance_percent"] == (50 if extra else 0)
            deviations[name] = [abs(m - n) for m, n in zip(loops(sim), nominal)]
        finally:
            sim.stop()
    assert max(deviations["parts"]) < 0.02  # within 2 % of every contact and trace
    assert deviations["wiring"][0] > 0.05 and deviations["wiring"][1] > 0.01
