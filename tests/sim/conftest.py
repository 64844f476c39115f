"""Starts velir-sim on a fresh state folder and gives the tests its serial port and HTTP API."""

import os
import pathlib
import re
import subprocess
import threading
import time

import pytest
import requests
import serial

ROOT = pathlib.Path(__file__).resolve().parents[2]


def sim_binary():
    path = os.environ.get("VELIR_SIM")
    if path:
        return pathlib.Path(path)
    for preset in ("ci", "debug", "release"):
        candidate = ROOT / "build" / preset / "velir-sim"
        if candidate.exists():
            return candidate
    pytest.skip("velir-sim is not built")


class Sim:
    """One running velir-sim with its serial port and HTTP API."""

    def __init__(self, state_dir, extra_args=(), fast=True, wait=True):
        """fast=False runs in real time; wait=False returns before the firmware is up."""
        self.state_dir = pathlib.Path(state_dir)
        self.trace_file = self.state_dir.parent / (self.state_dir.name + "-trace.log")
        args = [str(sim_binary()), *(["--fast"] if fast else []), "--state", str(self.state_dir), "--http-port",
                "0", "--no-scpi", "--trace", str(self.trace_file), *extra_args]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.serial_path = None
        self.url = None
        self.stderr_lines = []
        self.usbip_port = None
        self.scpi_port = None
        deadline = time.monotonic() + 20
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("velir-sim ended at start: " + self.proc.stderr.read())
            if m := re.match(r"velir-sim: USB device exported over USB/IP on [\d.]+:(\d+)", line):
                self.usbip_port = int(m.group(1))
            if m := re.match(r"velir-sim: SCPI socket \(USBTMC\) [\d.]+:(\d+)", line):
                self.scpi_port = int(m.group(1))
            if line.startswith("velir-sim: state folder"):
                if self.url is None or self.serial_path is None:
                    raise RuntimeError("velir-sim does not say where it listens")
                break
            if m := re.match(r"velir-sim: serial port (\S+)", line):
                self.serial_path = m.group(1)
            if m := re.match(r"velir-sim: HTTP control API (http://\S+)/api", line):
                self.url = m.group(1)
            if time.monotonic() > deadline:
                raise RuntimeError("velir-sim does not say where it listens")
        # Keep reading so that the pipes never fill.
        threading.Thread(target=self._drain, args=(self.proc.stdout,), daemon=True).start()
        threading.Thread(target=self._drain, args=(self.proc.stderr, self.stderr_lines), daemon=True).start()
        if wait:
            self.wait_ready()

    @staticmethod
    def _drain(stream, keep=None):
        for line in stream:
            if keep is not None:
                keep.append(line)

    # --- HTTP -------------------------------------------------------------------------------
    def get(self, path, **params):
        r = requests.get(self.url + path, params=params, timeout=10)
        r.raise_for_status()
        return r.json()

    def post(self, path, body=None):
        r = requests.post(self.url + path, json=body if body is not None else {}, timeout=10)
        r.raise_for_status()
        return r.json()

    def state(self):
        return self.get("/api/state")

    def wait_ready(self, boot=None, timeout=20):
        """Waits until the firmware serves its channels (after a start or a reset)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                s = self.state()
                if s.get("running") and (boot is None or s["boot"] >= boot):
                    return s
            except requests.RequestException:
                pass
            time.sleep(0.05)
        raise TimeoutError("the firmware did not come up")

    def restart(self, action):
        boot = self.state()["boot"]
        self.post("/api/" + action)
        return self.wait_ready(boot=boot + 1)

    def trace(self, lines=500):
        return self.get("/api/trace", lines=lines)["lines"]

    # --- serial port ------------------------------------------------------------------------
    def open_serial(self, timeout=5):
        return serial.Serial(self.serial_path, 115200, timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Port:
    """A serial connection with line-based query helpers."""

    def __init__(self, ser):
        self.ser = ser

    def write(self, text):
        self.ser.write(text.encode() if isinstance(text, str) else text)
        self.ser.flush()

    def read_until_reply(self, wanted, max_lines=50):
        """Reads lines until one contains wanted (earlier input may have left replies)."""
        for _ in range(max_lines):
            line = self.readline()
            if wanted in line:
                return line
        raise AssertionError("no reply containing %r" % wanted)

    def readline(self):
        line = self.ser.readline()
        if not line.endswith(b"\n"):
            raise TimeoutError("no complete reply, got %r" % line)
        return line.decode(errors="replace").rstrip("\n")

    def query(self, text):
        self.write(text + "\n")
        return self.readline()

    def errors(self):
        """Reads the whole error queue."""
        found = []
        for _ in range(30):  # the queue holds fewer
            reply = self.query("SYST:ERR?")
            if reply.strip('"').startswith("0,"):
                return found
            found.append(reply)
        raise AssertionError("the error queue does not empty: %r" % found)


@pytest.fixture
def sim(tmp_path):
    s = Sim(tmp_path / "state", ["--serial", "4711"])
    yield s
    s.stop()


@pytest.fixture
def port(sim):
    with sim.open_serial() as ser:
        yield Port(ser)
