"""velir-sim as a program: command line, serial port link, HTTP control API, reset and power."""

import os
import subprocess

import pytest
import requests

from conftest import Sim, sim_binary


def test_serial_port_is_linked_in_the_state_folder_and_survives_resets(sim):
    link = sim.state_dir / "ttyVELIR"
    assert os.path.realpath(link) == sim.serial_path
    before = sim.state()
    after = sim.restart("reset")
    assert after["boot"] == before["boot"] + 1
    assert after["pid"] != before["pid"]
    assert os.path.realpath(link) == sim.serial_path
    after = sim.restart("power-cycle")
    assert after["serial_port"]["path"] == sim.serial_path


def test_link_is_removed_when_velir_sim_ends(tmp_path):
    s = Sim(tmp_path / "state")
    assert (tmp_path / "state" / "ttyVELIR").is_symlink()
    s.stop()
    assert s.proc.returncode == 0
    assert not (tmp_path / "state" / "ttyVELIR").exists()


@pytest.mark.parametrize("args, message", [
    (["--serial", "1234567"], "--serial"),
    (["--unique-id", "1:2"], "--unique-id"),
    (["--http-port", "70000"], "--http-port"),
    (["--battery", "abc"], "--battery"),
    (["--tolerance", "-1"], "--tolerance"),
    (["--wiring-tolerance", "95"], "--wiring-tolerance"),
    (["--seed", "x"], "--seed"),
    (["--state"], "needs a value"),
    (["--frobnicate"], "unknown option"),
])
def test_bad_options_are_refused_with_the_reason(args, message):
    r = subprocess.run([str(sim_binary()), *args], capture_output=True, text=True, timeout=10)
    assert r.returncode == 2
    assert message in r.stderr


def test_help_lists_the_options():
    r = subprocess.run([str(sim_binary()), "--help"], capture_output=True, text=True, timeout=10)
    assert r.returncode == 0
    for option in ("--state", "--fast", "--serial", "--battery", "--tolerance", "--wiring-tolerance", "--seed",
                   "--http-port", "--trace"):
        assert option in r.stdout


def test_http_api_answers_json_and_refuses_unknown_resources(sim):
    routes = sim.get("/api")["routes"]
    assert "GET /api/state" in routes
    r = requests.get(sim.url + "/api/nothing", timeout=5)
    assert r.status_code == 404
    assert "error" in r.json()
    r = requests.post(sim.url + "/api/battery", data="not json", timeout=5)
    assert r.status_code == 400
    # Query values that are not numbers, or absurd ones, get a clear refusal or a bounded answer.
    for path, params in (("/api/trace", {"lines": "abc"}), ("/api/trace", {"lines": "-1"}),
                         ("/api/relays/log", {"since_ms": "x"}), ("/api/relays/log", {"since_ms": "nan"})):
        r = requests.get(sim.url + path, params=params, timeout=5)
        assert r.status_code == 400 and "must be" in r.json()["error"], (path, params, r.text)
    assert sim.get("/api/relays/log", since_ms="1e300")["moves"] == []
    assert len(sim.get("/api/trace", lines="1e30")["lines"]) > 0


def test_trace_lines_are_served(sim):
    lines = sim.trace()
    assert any("FW-Version: 1.4.2" in line for line in lines)
