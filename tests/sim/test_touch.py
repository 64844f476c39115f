"""Touches through the control API reach the firmware as the touch controller delivers them."""

import re
import time

import pytest
import requests


def touch(sim, body):
    r = requests.post(sim.url + "/api/touch", json=body, timeout=30)
    return r.status_code, r.json()


def tap_lines(sim, since):
    """The tap states the firmware traced after line number since, with their positions."""
    found = []
    for line in sim.trace(2000)[since:]:
        if m := re.search(r"(Touch down|Touch held|Tap|Long press released|Long press) at \((\d+), (\d+)\)", line):
            found.append((m.group(1), int(m.group(2)), int(m.group(3))))
    return found


@pytest.mark.parametrize(
    "ms, states",
    [
        (150, ["Touch down", "Tap"]),
        (600, ["Touch down", "Touch held", "Tap"]),
        (1500, ["Touch down", "Touch held", "Long press", "Long press released"]),
    ],
)
def test_press_durations_give_the_tap_sequences(sim, ms, states):
    since = len(sim.trace(2000))
    status, reply = touch(sim, {"x": 160, "y": 107, "ms": ms})
    assert status == 200, reply
    assert reply["delivered"] and reply["press_read"]
    # The reply comes once the release is delivered: the state machine has seen it by the next pass.
    lines = tap_lines(sim, since)
    assert [s for s, _, _ in lines] == states
    assert all((x, y) == (160, 107) for _, x, y in lines)


def test_a_drag_ends_where_the_finger_lifts(sim):
    since = len(sim.trace(2000))
    status, reply = touch(sim, {"path": [[10, 10, 0], [100, 50, 100], [319, 239, 250]]})
    assert status == 200, reply
    lines = tap_lines(sim, since)
    assert lines[0] == ("Touch down", 10, 10)
    assert lines[-1] == ("Tap", 319, 239)
    state = sim.state()
    assert state["touch"]["finger_down"] is False
    assert state["touch"]["controller"] == {"in_reset": False, "ready": True, "mode": "trigger"}
    assert state["i2c"]["violations"] == []


@pytest.mark.parametrize(
    "body, message",
    [
        ({"x": 320, "y": 10}, "x must be a whole number from 0 to 319"),
        ({"x": -1, "y": 10}, "x must be a whole number from 0 to 319"),
        ({"x": 10, "y": 240}, "y must be a whole number from 0 to 239"),
        ({"x": 10.5, "y": 10}, "x must be a whole number"),
        ({"x": "10", "y": 10}, "x must be a whole number"),
        ({"x": 10, "y": 10, "ms": 0}, "ms must be a number of milliseconds from 1"),
        ({"x": 10, "y": 10, "ms": 1e9}, "ms must be a number of milliseconds"),
        ({"y": 10}, "expected"),
        ([1, 2], "expected"),
        ({"path": []}, "path must be a list"),
        ({"path": [[1, 2]]}, "each point of the path must be"),
        ({"path": [[1, 2, 0], [400, 2, 10]]}, "x must be a whole number"),
        ({"path": [[1, 2, 50], [3, 4, 10]]}, "must not go back"),
        ({"path": [[1, 2, 0]]}, "at least 1 ms"),
        ({"path": [[1, 2, 0], [3, 4, 10]], "x": 1}, "not both"),
    ],
)
def test_bad_touches_are_refused_with_the_reason(sim, body, message):
    status, reply = touch(sim, body)
    assert status == 400
    assert message in reply["error"]


def test_a_body_that_is_not_json_is_refused(sim):
    r = requests.post(sim.url + "/api/touch", data=b"{x: 1", timeout=10)
    assert r.status_code == 400
    assert "not JSON" in r.json()["error"]


def test_a_touch_wakes_the_sleeping_instrument(sim, port):
    port.write("SYST:SLE\n")
    deadline = time.monotonic() + 10
    while not sim.state()["asleep"]:
        assert time.monotonic() < deadline, "the instrument did not go to sleep"
        time.sleep(0.05)
    status, reply = touch(sim, {"x": 160, "y": 107, "ms": 300})
    assert status == 200, reply
    assert not sim.state()["asleep"]
    lines = sim.trace(200)
    assert any("waking up" in line for line in lines)
    assert port.query("*OPC?") == "1"
