"""Limits of the front ends: a careless or hostile host is refused, and nobody else suffers."""

import socket
import struct
import threading
import time

import pytest
import requests

import usbip_backend
from conftest import Port, Sim

ENOMEM = -12
MIB = 1 << 20


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


@pytest.fixture
def usb_sim(tmp_path):
    s = Sim(tmp_path / "state", ["--usbip", "--usbip-port", "0", "--serial", "4711"])
    yield s
    s.stop()


def import_soon(port, seconds=3):
    deadline = time.monotonic() + seconds
    while True:
        try:
            return usbip_backend.UsbipConnection(port=port)
        except ConnectionError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def submit_many(conn, count, endpoint, length):
    """Sends count bulk-IN submits in one go; returns the entries their replies land in."""
    entries = []
    headers = bytearray()
    for _ in range(count):
        seq = conn._next_seq()
        entry = [threading.Event(), 1, None]
        with conn.lock:
            conn.pending[seq] = entry
        entries.append(entry)
        headers += struct.pack(">IIIIIIIIii", usbip_backend.CMD_SUBMIT, seq, conn.devid, 1, endpoint, 0x200,
                               length, 0, 0, 0) + b"\0" * 8
    conn._send(bytes(headers))
    return entries


@pytest.mark.parametrize("count, length", [(2000, 16 * MIB), (1000, 64)])
def test_usbip_client_flooding_requests_is_refused_beyond_its_limits(usb_sim, count, length):
    conn = usbip_backend.UsbipConnection(port=usb_sim.usbip_port)
    assert conn.control(0x00, 9, 1, 0, b"", timeout=5)[0] == 0
    entries = submit_many(conn, count, 1, length)  # the USBTMC bulk-IN endpoint: nothing to read
    deadline = time.monotonic() + 10
    while sum(e[0].is_set() for e in entries) < count - 256 and time.monotonic() < deadline:
        time.sleep(0.05)
    answered = [e[2] for e in entries if e[0].is_set()]
    assert len(answered) >= count - 256
    assert all(status == ENOMEM for status, _, _ in answered)
    assert rss_mb(usb_sim.state()["pid"]) < 200
    conn.close()

    # The next host imports the device as soon as the server has seen the last one go.
    conn = import_soon(usb_sim.usbip_port)
    assert conn.control(0x80, 6, 0x0100, 0, 18, timeout=5)[0] == 0
    conn.close()
    assert rss_mb(usb_sim.state()["pid"]) < 200


def test_usbip_connections_beyond_the_limit_are_closed_and_the_rest_keep_working(usb_sim):
    idle = [socket.create_connection(("127.0.0.1", usb_sim.usbip_port), timeout=5) for _ in range(40)]
    try:
        closed = 0
        for s in idle:
            s.settimeout(0.2)
            try:
                closed += s.recv(1) == b""
            except socket.timeout:
                pass
        assert closed >= 40 - 16
    finally:
        for s in idle:
            s.close()
    deadline = time.monotonic() + 5
    while True:
        try:
            assert len(usbip_backend.devlist(port=usb_sim.usbip_port)) == 1
            break
        except (ConnectionError, OSError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def test_an_over_long_line_on_the_scpi_socket_is_refused_whole(tmp_path):
    s = Sim(tmp_path / "state", ["--scpi-port", "0"])
    try:
        with socket.create_connection(("127.0.0.1", s.scpi_port), timeout=5) as sock:
            f = sock.makefile("rwb")

            def query(text):
                f.write(text.encode() + b"\n")
                f.flush()
                return f.readline().decode().strip()

            assert float(query("SOUR:RES 5;:SOUR:RES?")) == 5.0
            f.write(b"X" * 65536 + b"SOUR:RES 7\n")
            f.write(b"Y" * 200000 + b";SOUR:RES 8;" + b"Z" * 70000 + b"\n")
            assert float(query("SOUR:RES?")) == 5.0
            error = query("SYST:ERR?").strip('"')  # the queue keeps one of two same errors in a row
            assert error.startswith("-102,") and "Command too long" in error
            assert query("SYST:ERR?").strip('"').startswith("0,")
    finally:
        s.stop()


def test_http_body_over_the_limit_is_refused(sim):
    r = requests.post(sim.url + "/api/battery", data=b"{" + b" " * (2 * MIB) + b"}", timeout=10,
                      headers={"Content-Type": "application/json"})
    assert r.status_code == 413
    assert "error" in r.json()
    assert sim.post("/api/battery", {"volts": 3.1})["battery_volts"] == pytest.approx(3.1)


def test_relay_log_keeps_its_latest_entries_and_counts_the_rest(sim, port):
    def log(**params):
        return sim.get("/api/relays/log", **params)

    for i in range(120):
        port.query("SOUR:RES %s;:SOUR:RES:ACT?" % ("9999999.9" if i % 2 else "0"))
    everything = log()
    capacity = everything["capacity"]
    assert len(everything["coil_pulses"]) == capacity and everything["dropped"]["coil_pulses"] > 0
    assert len(everything["moves"]) <= capacity
    assert not everything["complete"]
    assert len(requests.get(sim.url + "/api/relays/log", timeout=5).content) < 1_000_000
    # since_ms gives what came after it, and says whether anything of that is gone.
    recent = log(since_ms=everything["now_ms"] - 1)
    assert recent["complete"] and all(p["start_ms"] >= everything["now_ms"] - 1 for p in recent["coil_pulses"])
