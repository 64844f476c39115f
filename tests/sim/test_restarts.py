"""What outlives the firmware and velir-sim: latched relays, crashes, a state folder in use."""

import os
import signal
import subprocess
import time

import pytest

from conftest import Port, Sim, sim_binary

IDN = '"VELIR-004711,1.4.2"'


def set_resistance_and_let_autosave_store_it(sim, ohms):
    with sim.open_serial() as ser:
        port = Port(ser)
        assert float(port.query("SOUR:RES %s;:SOUR:RES:ACT?" % ohms)) == pytest.approx(ohms, abs=0.05)
    time.sleep(5.5)  # autosave stores the setting 5 s after the last change


def test_latched_relays_are_where_the_last_run_left_them(tmp_path):
    state_dir = tmp_path / "state"
    first = Sim(state_dir, ["--serial", "4711"])
    try:
        set_resistance_and_let_autosave_store_it(first, 777.7)
        before = first.state()
        assert before["resistance_ohms"] == pytest.approx(777.7, abs=0.05)
    finally:
        first.stop()
    relay_file = (state_dir / "relays.txt").read_text()

    second = Sim(state_dir, ["--serial", "4711"])
    try:
        # Whatever the firmware switches as it starts, every relay it moves moves from the state
        # the last run left it in.
        relays = {(g, r): c == "1" for g, group in enumerate(before["relays"].split(","))
                  for r, c in enumerate(group)}
        relays[(-1, 0)] = before["bypass"] == "short"
        for move in second.get("/api/relays/log")["moves"]:
            key = (move["group"], move["relay"])
            assert relays[key] != move["closed"], "relay %s was not where the last run left it" % (key,)
            relays[key] = move["closed"]
        after = second.state()
        assert ",".join("".join("1" if relays[(g, r)] else "0" for r in range(6)) for g in range(8)) == \
            after["relays"]
        assert after["resistance_ohms"] == pytest.approx(777.7, abs=0.05)
        if not second.get("/api/relays/log")["moves"]:
            assert (state_dir / "relays.txt").read_text() == relay_file
    finally:
        second.stop()


def firmware_pid(sim):
    return sim.state()["pid"]


@pytest.mark.parametrize("sig, cause", [(signal.SIGKILL, "brown-out"), (signal.SIGSEGV, "watchdog")])
def test_a_crashed_firmware_is_started_again_on_the_same_ports(sim, sig, cause):
    before = sim.state()
    os.kill(before["pid"], sig)
    after = sim.wait_ready(boot=before["boot"] + 1)
    assert after["pid"] != before["pid"]
    assert after["last_reset"] == cause
    assert after["serial_port"]["path"] == before["serial_port"]["path"]
    with sim.open_serial() as ser:
        assert Port(ser).query("*IDN?") == IDN
    trace = "".join(sim.trace(2000))
    # The firmware sees a watchdog reset as the board reports it: counted and traced.
    assert ("Watchdog reset" in trace) == (cause == "watchdog")
    assert any(cause + " reset: starting the firmware again" in line for line in sim.stderr_lines)


def test_repeated_crashes_end_velir_sim_with_the_reason(sim):
    for _ in range(10):
        state = sim.wait_ready()
        os.kill(state["pid"], signal.SIGKILL)
        try:
            sim.proc.wait(timeout=0.5)
            break
        except subprocess.TimeoutExpired:
            sim.wait_ready(boot=state["boot"] + 1)
    assert sim.proc.wait(timeout=10) == 1
    time.sleep(0.2)  # the rest of standard error
    assert any("crashed 5 times within 60 s" in line and "giving up" in line for line in sim.stderr_lines)


def test_a_second_instance_on_the_same_state_folder_is_refused_and_touches_nothing(sim):
    link = sim.state_dir / "ttyVELIR"
    files = {p.name: (p.stat().st_mtime_ns, p.read_bytes()) for p in sim.state_dir.iterdir() if p.is_file()}
    r = subprocess.run([str(sim_binary()), "--fast", "--state", str(sim.state_dir), "--http-port", "0",
                        "--no-scpi"], capture_output=True, text=True, timeout=10)
    assert r.returncode == 1
    assert "is in use by another velir-sim" in r.stderr
    assert "pid %d" % sim.proc.pid in r.stderr
    assert os.path.realpath(link) == sim.serial_path
    assert {p.name: (p.stat().st_mtime_ns, p.read_bytes()) for p in sim.state_dir.iterdir()
            if p.is_file()} == files
    with sim.open_serial() as ser:
        assert Port(ser).query("*IDN?") == IDN
