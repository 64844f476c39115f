"""What instrument software expects of the box, and that it keeps what it is given: over the serial
port and over the socket bridge (USBTMC), with restarts and power cycles through the HTTP API."""

import pathlib
import socket
import time

import pytest

from conftest import Port, Sim


class SocketPort(Port):
    """The raw SCPI socket of the built-in USB host, with the serial port's line helpers."""

    def __init__(self, port, timeout=5):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        super().__init__(self.sock.makefile("rwb"))

    def close(self):
        self.ser.close()
        self.sock.close()


class Box:
    """One velir-sim and a connection to it over the chosen transport; reconnects after a restart."""

    def __init__(self, sim, transport):
        self.sim = sim
        self.transport = transport
        self.port = None
        self.connect()

    def connect(self):
        if self.port:
            self.close()
        if self.transport == "serial":
            self.port = Port(self.sim.open_serial())
        else:
            self.port = SocketPort(self.sim.scpi_port)

    def close(self):
        if self.transport == "serial":
            self.port.ser.close()
        else:
            self.port.close()
        self.port = None

    def query(self, text):
        return self.port.query(text)

    def write(self, text):
        self.port.write(text + "\n")

    def errors(self):
        return self.port.errors()

    def restart(self, action):
        """A reset or a power cycle of the board (HTTP API), then a fresh connection."""
        self.sim.restart(action)
        self.connect()


@pytest.fixture(params=["serial", "socket"])
def box(request, tmp_path):
    sim = Sim(tmp_path / "state", ["--serial", "4711", "--scpi-port", "0"])
    b = Box(sim, request.param)
    yield b
    if b.port:
        b.close()
    sim.stop()


@pytest.mark.parametrize("message, reply", [
    ("*OPC;*ESR?", "1"),
    ("*ESR?", "0"),
    ("*OPC 1;*ESR?", "1"),
    ("STAT:DEV:ENAB 3;:STAT:PRES;:STAT:DEV:ENAB?", "3"),
    ("STAT:PRES;:SYST:ERR:COUN?", "0"),
])
def test_bare_operation_complete_and_status_preset(box, message, reply):
    assert box.query(message) == reply
    assert box.errors() == []


@pytest.mark.parametrize("action", ["reset", "power-cycle"])
def test_stored_resistance_comes_back_with_every_digit(box, action):
    box.write("SOUR:RES 1234567.8;*SAV")
    assert box.query("SOUR:RES?") == "1.2345678e+06"
    box.restart(action)
    assert box.query("SOUR:RES?") == "1.2345678e+06"
    assert float(box.query("SOUR:RES:ACT?")) == pytest.approx(box.sim.state()["resistance_ohms"], abs=0.01)


def coil_pulses_since(box, since_ms):
    return box.sim.get("/api/relays/log", since_ms=since_ms)["coil_pulses"]


@pytest.mark.parametrize("action", ["reset", "power-cycle"])
@pytest.mark.parametrize("after_save", ["SOUR:RES:OPEN ON", "SOUR:RES 1000000", "SOUR:RES:STAG OFF,123"])
def test_after_a_start_the_report_is_what_the_terminals_hold(box, action, after_save):
    box.write("SOUR:RES 100;*SAV")
    box.query(after_save + ";*OPC?")  # within 5 s: autosave has not stored it
    box.restart(action)
    assert box.query("SOUR:RES?;RES:OPEN?") == "100.0,0"
    state = box.sim.state()
    assert state["resistance_ohms"] is not None, "the terminals are open"
    assert float(box.query("SOUR:RES:ACT?")) == pytest.approx(state["resistance_ohms"], abs=0.01)
    since = state["time_ms"]
    assert box.query("SOUR:RES 100;*OPC?") == "1"
    assert coil_pulses_since(box, since) == [], "the relays already hold the request"


def test_after_a_raw_stage_the_previous_request_switches_again(box):
    assert box.query("SOUR:RES 100;:SOUR:RES:STAG OFF,123;:SOUR:RES:ACT?") == "NAN"
    since = box.sim.state()["time_ms"]
    assert box.query("SOUR:RES 100;*OPC?") == "1"
    assert coil_pulses_since(box, since), "no relay moved"
    assert float(box.query("SOUR:RES:ACT?")) == pytest.approx(box.sim.state()["resistance_ohms"], abs=0.01)


def test_error_queue_takes_new_errors_once_read_and_keeps_one_overflow_entry_last(box):
    for i in range(12):
        box.write("NOSUCH%d" % i)
    assert box.query("SYST:ERR:COUN?") == "11"
    assert box.query("SYST:ERR?") == '"-113,"Undefined header;NOSUCH0""'
    box.write("NEWONE")
    entries = box.query("SYST:ERR:ALL?")
    assert entries.endswith('-113,"Undefined header;NOSUCH9",-113,"Undefined header;NEWONE",'
                            '-350,"Queue overflow;Error queue full""'), entries
    assert entries.count("-350") == 1


def raw_http(url, request):
    """Sends request bytes as they stand (no client adds a Content-Length) and returns the status."""
    host, port = url.split("//")[1].split(":")
    with socket.create_connection((host, int(port)), timeout=10) as s:
        s.sendall(request.encode())
        return int(s.makefile("rb").readline().split()[1])


@pytest.mark.parametrize("route, status", [
    ("/api/reset", 202),
    ("/api/power-cycle", 202),
    ("/api/battery", 400),  # it needs its argument
    ("/api/no-such-route", 404),
])
def test_post_without_a_body(tmp_path, route, status):
    sim = Sim(tmp_path / "state")
    try:
        boot = sim.state()["boot"]
        assert raw_http(sim.url, "POST %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % route) == status
        if status == 202:
            sim.wait_ready(boot=boot + 1)
    finally:
        sim.stop()


def test_a_command_wakes_the_board_from_sleep(box):
    box.write("SYST:SLE")
    deadline = time.monotonic() + 10
    while not box.sim.state()["asleep"]:
        assert time.monotonic() < deadline, "the board does not go to sleep"
        time.sleep(0.05)
    time.sleep(0.5)
    assert box.sim.state()["asleep"], "nothing should wake it yet"
    assert box.query("*IDN?") == '"VELIR-004711,1.4.2"'
    assert not box.sim.state()["asleep"]
    assert "waking up" in "".join(box.sim.trace(50))


def readme_command_list():
    text = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text()
    begin = text.index("<!-- BEGIN COMMAND LIST")
    rows = text[begin:text.index("<!-- END COMMAND LIST -->", begin)].splitlines()
    return [[cell.strip() for cell in row.strip("|").split("|")] for row in rows if row.startswith("| `")]


def test_the_manuals_command_list_is_what_the_instrument_reports(port):
    port.write("SYST:HELP:HEAD?\n")
    head = port.ser.read(2)
    assert head[:1] == b"#"
    length = int(port.ser.read(int(head[1:2])))
    listed = port.ser.read(length).decode().splitlines()
    port.readline()  # the reply's line feed
    expected = []
    for header, forms, *_ in readme_command_list():
        header = header.strip("`")
        expected.append(header + ("?" if "query" in forms else "/nquery/") + ("" if "set" in forms else "/qonly/"))
    assert listed == expected
