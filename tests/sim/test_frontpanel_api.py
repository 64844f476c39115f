"""The routes behind the front panel page: the page itself, the SCPI console, relay pulse counts
and the last switching operations."""

import pytest
import requests

from conftest import Sim


@pytest.fixture
def panel_sim(tmp_path):
    s = Sim(tmp_path / "state", ["--serial", "4711", "--scpi-port", "0"])
    yield s
    s.stop()


def scpi(sim, command, channel="usbtmc", **options):
    r = requests.post(sim.url + "/api/scpi", json={"command": command, "channel": channel, **options}, timeout=30)
    return r.status_code, r.json()


def test_page_and_its_files_are_served(sim):
    page = requests.get(sim.url + "/", timeout=10)
    assert page.status_code == 200
    assert page.headers["Content-Type"].startswith("text/html")
    assert "<canvas id=\"screen\"" in page.text
    for name, kind in (("/panel.js", "text/javascript"), ("/panel.css", "text/css")):
        r = requests.get(sim.url + name, timeout=10)
        assert r.status_code == 200 and r.headers["Content-Type"].startswith(kind), name
        assert name[1:] in page.text


@pytest.mark.parametrize("channel", ["usbtmc", "cdc"])
@pytest.mark.parametrize(
    "command, reply, errors",
    [
        ("*IDN?", '"VELIR-004711,', []),
        ("*OPC?", "1", []),  # a reply that looks like the console's own end marker
        ("SOUR:RES 470", None, []),
        ("FOO?", None, ["-113"]),  # a query that fails answers nothing
        ("SOUR:RES 470;FOO", None, ["-113"]),
        ("SYST:ERR:COUN?", "0", []),
    ],
)
def test_console_gives_the_reply_and_the_errors_of_one_message(panel_sim, channel, command, reply, errors):
    status, answer = scpi(panel_sim, command, channel)
    assert status == 200, answer
    if reply is None:
        assert answer["reply"] is None
    else:
        assert answer["reply"].startswith(reply)
    assert len(answer["errors"]) == len(errors)
    for entry, code in zip(answer["errors"], errors):
        assert code in entry
    # Nothing is left behind for the next message.
    status, answer = scpi(panel_sim, "*IDN?", channel)
    assert status == 200, answer
    assert answer["reply"].startswith('"VELIR-004711,')


def test_console_can_leave_the_error_queue_alone(panel_sim):
    assert scpi(panel_sim, "FOO", errors=False)[1]["errors"] == []
    status, answer = scpi(panel_sim, "SYST:ERR?")
    assert "-113" in answer["reply"]


@pytest.mark.parametrize(
    "body",
    [
        {},
        {"command": 5},
        {"command": "*IDN?\n*RST"},
        {"command": "X" * 5000},
        {"command": "*IDN?", "channel": "gpib"},
        {"command": "*IDN?", "timeout_ms": 0},
        {"command": "*IDN?", "errors": "yes"},
    ],
)
def test_console_refuses_bad_requests(panel_sim, body):
    r = requests.post(panel_sim.url + "/api/scpi", json=body, timeout=10)
    assert r.status_code == 400
    assert "error" in r.json()


def test_console_says_when_a_channel_is_not_there_or_taken(sim, port):
    # The default fixture runs without the SCPI socket, and the test holds the serial port.
    status, answer = scpi(sim, "*IDN?", "usbtmc")
    assert status == 503 and "SCPI socket" in answer["error"]
    status, answer = scpi(sim, "*IDN?", "cdc")
    assert status == 503 and "open in another program" in answer["error"]
    assert port.query("*IDN?").startswith('"VELIR-004711,')


def test_pulse_counts_and_operations_follow_a_change_and_outlive_a_reset(panel_sim):
    before = panel_sim.get("/api/relays/pulses")
    assert len(before["groups"]) == 8 and all(len(g) == 6 for g in before["groups"])
    assert scpi(panel_sim, "SOUR:RES 470;*OPC?")[1]["reply"] == "1"
    after = panel_sim.get("/api/relays/pulses")
    changed = sum(a - b for ga, gb in zip(after["groups"], before["groups"]) for a, b in zip(ga, gb))
    assert changed > 0

    ops = panel_sim.get("/api/relays/transitions", count=1)["operations"]
    assert len(ops) == 1
    op = ops[0]
    state = panel_sim.state()
    assert op["to_ohms"] == pytest.approx(state["resistance_ohms"])
    assert op["pulses"] > 0 and op["end_ms"] >= op["start_ms"]
    times = [t for t, _ in op["samples"]]
    assert times == sorted(times) and times[0] <= op["start_ms"]

    # The firmware pulses every relay once as it starts; the counts go on from where they were.
    panel_sim.restart("reset")
    again = panel_sim.get("/api/relays/pulses")
    assert again["bypass"] > after["bypass"]
    assert all(a > b for ga, gb in zip(again["groups"], after["groups"]) for a, b in zip(ga, gb))


@pytest.mark.parametrize("count", ["0", "65", "x", ""])
def test_transitions_refuse_a_bad_count(sim, count):
    r = requests.get(sim.url + "/api/relays/transitions", params={"count": count}, timeout=10)
    assert r.status_code == 400


def test_pages_of_another_site_cannot_drive_the_board(panel_sim):
    # What the front panel page sends: its own origin.
    own = "http://" + panel_sim.url.split("//", 1)[1]
    r = requests.post(panel_sim.url + "/api/scpi", json={"command": "*IDN?"}, headers={"Origin": own}, timeout=10)
    assert r.status_code == 200
    boot = panel_sim.state()["boot"]
    for origin in ("http://evil.example", "null", own + ".evil.example"):
        for route, body in (("/api/scpi", {"command": "*RST"}), ("/api/reset", {})):
            r = requests.post(panel_sim.url + route, json=body, headers={"Origin": origin}, timeout=10)
            assert r.status_code == 403, (origin, route)
    assert panel_sim.state()["boot"] == boot
