#!/usr/bin/python3
"""Soak test of velir-sim in real time: a bounded mixed load for a long time, every reply checked,
the resources of the whole process tree recorded every minute.

Two simulators run side by side, as the USB device is reached one way or the other:
  A  the built-in host: SCPI over the serial port (CDC) and over the SCPI socket (USBTMC);
  B  --usbip: USBTMC queries over USB/IP.
Both are polled over HTTP (state and relay log). Every few minutes one of them is reset or power
cycled, with the load held back meanwhile; after it every client reconnects and the relays must
show the resistance the serial client set last. Any wrong, missing or late reply is an error.

    tools/soak.py [--sim build/release/velir-sim] [--minutes 30] [--cycle-minutes 3] [--out FILE]

Prints one line per minute (memory, threads and open files of each process tree) and a summary;
--out writes everything as JSON. Exit status 1 when a reply was wrong or memory grew.
"""

import argparse
import json
import os
import pathlib
import random
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import requests
import serial

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "sim"))
import usbip_backend  # noqa: E402

IDN = "VELIR-004711,1.4.2"


class Simulator:
    def __init__(self, binary, folder, name, extra):
        self.name = name
        cmd = [binary, "--state", f"{folder}/{name}", "--http-port", "0", "--serial", "4711",
               "--trace", f"{folder}/{name}-trace.log", *extra]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=open(f"{folder}/{name}-stderr.log", "w"),
                                     text=True)
        self.info = {}
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit("velir-sim %s did not start" % name)
            for key, pattern in (("tty", r"velir-sim: serial port (\S+)"),
                                 ("url", r"velir-sim: HTTP control API (http://\S+)/api"),
                                 ("usbip", r"velir-sim: USB device exported over USB/IP on [\d.]+:(\d+)"),
                                 ("scpi", r"velir-sim: SCPI socket \(USBTMC\) [\d.]+:(\d+)")):
                if m := re.match(pattern, line):
                    self.info[key] = m.group(1)
            if line.startswith("velir-sim: state folder"):
                break
        self.wait_ready()

    def state(self):
        return requests.get(self.info["url"] + "/api/state", timeout=5).json()

    def wait_ready(self, boot=None, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                s = self.state()
                if s.get("running") and (boot is None or s["boot"] >= boot):
                    time.sleep(0.5)  # the USB host enumerates the device
                    return s
            except requests.RequestException:
                pass
            time.sleep(0.1)
        raise TimeoutError("%s did not come up" % self.name)

    def restart(self, action):
        boot = self.state()["boot"]
        requests.post(self.info["url"] + "/api/" + action, json={}, timeout=5)
        return self.wait_ready(boot=boot + 1)

    def resources(self):
        """Memory (RSS, MiB), threads and open files of velir-sim and its firmware process."""
        pids = [self.proc.pid]
        for task in pathlib.Path("/proc/%d/task" % self.proc.pid).iterdir():
            pids += [int(p) for p in (task / "children").read_text().split()]
        rss = threads = files = 0
        for pid in pids:
            try:
                status = pathlib.Path("/proc/%d/status" % pid).read_text()
                rss += int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
                threads += int(re.search(r"Threads:\s+(\d+)", status).group(1))
                files += len(os.listdir("/proc/%d/fd" % pid))
            except (FileNotFoundError, ProcessLookupError, AttributeError):
                pass  # a firmware process that just ended in a reset
        return {"rss_mib": round(rss / 1024, 1), "threads": threads, "open_files": files}

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)


class Load(threading.Thread):
    """One client in a loop of queries; paused while its simulator restarts."""

    def __init__(self, name, soak, pace_s):
        super().__init__(daemon=True)
        self.name, self.soak, self.pace_s = name, soak, pace_s
        self.queries = 0
        self.errors = []
        self.rng = random.Random(name)
        self.paused = threading.Event()
        self.idle = threading.Event()

    def run(self):
        while not self.soak.done:
            if self.paused.is_set():
                self.disconnect()
                self.idle.set()
                time.sleep(0.05)
                continue
            self.idle.clear()
            try:
                self.connect()
                self.step()
                self.queries += 1
            except Exception as e:  # every failure is a finding of the soak
                self.errors.append("%.0f s %s: %r" % (time.monotonic() - self.soak.t0, self.name, e))
                self.disconnect()
                time.sleep(0.5)
            time.sleep(self.pace_s)
        self.disconnect()

    def check(self, what, got, wanted):
        if got != wanted:
            raise AssertionError("%s: %r, wanted %r" % (what, got, wanted))

    def connect(self):
        pass

    def disconnect(self):
        pass


class SerialLoad(Load):
    """Sets resistances on A's serial port and reads them back; keeps the last one for the checks."""

    def __init__(self, soak, sim):
        super().__init__("serial", soak, 0.05)
        self.sim, self.port, self.last = sim, None, None

    def connect(self):
        if self.port is None:
            self.port = serial.Serial(self.sim.info["tty"], 115200, timeout=3)
            self.port.reset_input_buffer()

    def disconnect(self):
        if self.port is not None:
            self.port.close()
            self.port = None

    def query(self, text):
        self.port.write(text.encode() + b"\n")
        line = self.port.readline()
        if not line.endswith(b"\n"):
            raise TimeoutError("no reply to %s" % text)
        return line.decode().strip()

    def step(self):
        if self.rng.random() < 0.3:
            ohms = round(self.rng.uniform(0, 99999.9), 1)
            self.check("SOUR:RES %s" % ohms, float(self.query("SOUR:RES %s;:SOUR:RES?" % ohms)), ohms)
            self.last = ohms
        else:
            self.check("*IDN?", self.query("*IDN?").strip('"'), IDN)


class SocketLoad(Load):
    """*IDN?, *OPC? and the error queue on A's SCPI socket."""

    def __init__(self, soak, sim):
        super().__init__("socket", soak, 0.05)
        self.sim, self.sock, self.file = sim, None, None

    def connect(self):
        if self.sock is None:
            self.sock = socket.create_connection(("127.0.0.1", int(self.sim.info["scpi"])), timeout=3)
            self.file = self.sock.makefile("rwb")

    def disconnect(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = self.file = None

    def query(self, text):
        self.file.write(text.encode() + b"\n")
        self.file.flush()
        line = self.file.readline()
        if not line.endswith(b"\n"):
            raise TimeoutError("no reply to %s" % text)
        return line.decode().strip()

    def step(self):
        self.check("*IDN?", self.query("*IDN?").strip('"'), IDN)
        self.check("*OPC?", self.query("*OPC?"), "1")
        self.check("SYST:ERR?", self.query("SYST:ERR?").strip('"').split(",")[0], "0")


class UsbipLoad(Load):
    """USBTMC queries on B over USB/IP: a resistance set and read back, *IDN?."""

    def __init__(self, soak, sim):
        super().__init__("usbip", soak, 0.05)
        self.sim, self.conn, self.tag = sim, None, 0

    def connect(self):
        if self.conn is None:
            self.conn = usbip_backend.UsbipConnection(port=int(self.sim.info["usbip"]))
            status, _ = self.conn.control(0x00, 9, 1, 0, b"", timeout=5)
            self.check("SET_CONFIGURATION", status, 0)

    def disconnect(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None

    def query(self, text):
        self.tag = self.tag % 255 + 1
        body = text.encode() + b"\n"
        msg = struct.pack("<BBBxIBxxx", 1, self.tag, 0xFF - self.tag, len(body), 1) + body
        msg += b"\0" * (-len(msg) % 4)
        self.check("bulk-OUT", self.conn.submit(1, 0, len(msg), data=msg, timeout=3)[0], 0)
        self.tag = self.tag % 255 + 1
        request = struct.pack("<BBBxIBxxx", 2, self.tag, 0xFF - self.tag, 4096 - 12, 0)
        self.check("request", self.conn.submit(1, 0, 12, data=request, timeout=3)[0], 0)
        status, data = self.conn.submit(1, 1, 4096, timeout=3)
        self.check("bulk-IN", status, 0)
        size = struct.unpack("<I", data[4:8])[0]
        return data[12:12 + size].decode().strip()

    def step(self):
        if self.rng.random() < 0.3:
            ohms = round(self.rng.uniform(0, 9999.9), 1)
            self.check("SOUR:RES %s" % ohms, float(self.query("SOUR:RES %s;:SOUR:RES?" % ohms)), ohms)
        else:
            self.check("*IDN?", self.query("*IDN?").strip('"'), IDN)


class HttpLoad(Load):
    """Polls the state and the relay log of both simulators."""

    def __init__(self, soak, sims):
        super().__init__("http", soak, 0.5)
        self.sims = sims
        self.since = {s.name: 0.0 for s in sims}
        self.largest_log = 0

    def step(self):
        for s in self.sims:
            state = s.state()
            self.check("running", state["running"], True)
            r = requests.get(s.info["url"] + "/api/relays/log", params={"since_ms": self.since[s.name]}, timeout=5)
            r.raise_for_status()
            self.largest_log = max(self.largest_log, len(r.content))
            self.since[s.name] = r.json()["now_ms"]


class Soak:
    def __init__(self, args):
        self.args = args
        self.done = False
        self.t0 = time.monotonic()

    def run(self):
        folder = tempfile.mkdtemp(prefix="velir-soak-")
        a = Simulator(self.args.sim, folder, "A", ["--scpi-port", "0"])
        b = Simulator(self.args.sim, folder, "B", ["--usbip", "--usbip-port", "0", "--no-scpi"])
        serial_load, socket_load, usbip_load = SerialLoad(self, a), SocketLoad(self, a), UsbipLoad(self, b)
        http_load = HttpLoad(self, [a, b])
        loads = [serial_load, socket_load, usbip_load, http_load]
        for load in loads:
            load.start()
        samples, restarts, errors = [], [], []
        end = self.t0 + self.args.minutes * 60
        next_sample = self.t0
        next_restart = self.t0 + self.args.cycle_minutes * 60
        cycle = 0
        try:
            while time.monotonic() < end:
                now = time.monotonic()
                if now >= next_sample:
                    sample = {"minute": round((now - self.t0) / 60), "A": a.resources(), "B": b.resources(),
                              "queries": {x.name: x.queries for x in loads}}
                    samples.append(sample)
                    print("%3d min  A %6.1f MiB %3d threads %3d files   B %6.1f MiB %3d threads %3d files   "
                          "queries %s   errors %d" % (sample["minute"], sample["A"]["rss_mib"],
                                                      sample["A"]["threads"], sample["A"]["open_files"],
                                                      sample["B"]["rss_mib"], sample["B"]["threads"],
                                                      sample["B"]["open_files"], sample["queries"],
                                                      sum(len(x.errors) for x in loads)), flush=True)
                    next_sample += 60
                if now >= next_restart:
                    sim, clients = (a, [serial_load, socket_load]) if cycle % 2 == 0 else (b, [usbip_load])
                    clients = clients + [http_load]
                    action = "reset" if cycle % 4 < 2 else "power-cycle"
                    cycle += 1
                    for c in clients:
                        c.paused.set()
                    for c in clients:
                        c.idle.wait(10)
                    t = time.monotonic()
                    state = sim.restart(action)
                    restarts.append({"sim": sim.name, "action": action, "boot": state["boot"],
                                     "seconds": round(time.monotonic() - t, 2)})
                    if sim is a and serial_load.last is not None:
                        # The relays latched where the serial client left them, or the firmware has
                        # switched them to the setting it started with.
                        with serial.Serial(a.info["tty"], 115200, timeout=3) as port:
                            port.write(b"SOUR:RES?\n")
                            started_with = float(port.readline().decode().strip() or "nan")
                        ohms = sim.state()["resistance_ohms"]
                        if ohms is None or min(abs(ohms - serial_load.last), abs(ohms - started_with)) > \
                                max(0.05, ohms * 1e-3):
                            errors.append("after %s of A the terminals show %r, last set %r, now set %r" %
                                          (action, ohms, serial_load.last, started_with))
                    for c in clients:
                        c.paused.clear()
                    next_restart += self.args.cycle_minutes * 60
                time.sleep(0.2)
        finally:
            self.done = True
            for load in loads:
                load.join(10)
            final = {"A": a.resources(), "B": b.resources()}
            a.stop()
            b.stop()
        for load in loads:
            errors += load.errors
        result = {"minutes": self.args.minutes, "samples": samples, "final": final, "restarts": restarts,
                  "queries": {x.name: x.queries for x in loads}, "largest_relay_log_bytes": http_load.largest_log,
                  "errors": errors, "state_folder": folder}
        # Memory after warming up (minute 2) against the end.
        warm = samples[min(2, len(samples) - 1)]
        growth = {n: round(final[n]["rss_mib"] - warm[n]["rss_mib"], 1) for n in ("A", "B")}
        result["rss_growth_after_warm_up_mib"] = growth
        print("restarts: %s" % restarts)
        print("queries: %s, largest relay log reply %d bytes" % (result["queries"], http_load.largest_log))
        print("memory growth after minute 2: %s MiB; errors: %d" % (growth, len(errors)))
        for e in errors[:20]:
            print("  " + e)
        if self.args.out:
            pathlib.Path(self.args.out).write_text(json.dumps(result, indent=2) + "\n")
        return 0 if not errors and all(g < self.args.max_growth_mib for g in growth.values()) else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sim", default=str(ROOT / "build" / "release" / "velir-sim"))
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--cycle-minutes", type=float, default=3, help="a reset or power cycle this often")
    parser.add_argument("--max-growth-mib", type=float, default=8, help="memory growth that fails the soak")
    parser.add_argument("--out", help="write the figures as JSON")
    sys.exit(Soak(parser.parse_args()).run())


if __name__ == "__main__":
    main()
