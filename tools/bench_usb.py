#!/usr/bin/python3
"""Queries per second and round-trip times of velir-sim over its USB paths, and where the time goes.

Paths: USB/IP (pyusb with tests/sim/usbip_backend.py, and pyvisa-py on top of it), the built-in
host's raw SCPI socket, and the serial port (CDC through the built-in host). For each path it
sends `*IDN?` many times and reports median / p90 round trip and queries per second, then splits
a round trip into
  - transport: an empty control transfer (GET_STATUS) for USB/IP, resp. nothing for the others,
  - firmware work: host time inside main-loop passes beyond what idle passes take (HTTP API),
  - the rest: waiting for the next main-loop pass (one per millisecond tick), threads and sockets.

    tools/bench_usb.py [--sim build/release/velir-sim] [--count 300] [--fast]
"""

import argparse
import pathlib
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import requests
import serial

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "sim"))
import usbip_backend  # noqa: E402


def start(sim, tmp, name, extra, fast):
    cmd = [sim, "--state", f"{tmp}/{name}", "--http-port", "0", "--trace", f"{tmp}/{name}.log", *extra]
    if fast:
        cmd.append("--fast")
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
    info = {}
    while True:
        line = proc.stdout.readline()
        if not line:
            sys.exit("velir-sim did not start")
        if m := re.match(r"velir-sim: serial port (\S+)", line):
            info["tty"] = m.group(1)
        if m := re.match(r"velir-sim: HTTP control API (http://\S+)/api", line):
            info["url"] = m.group(1)
        if m := re.match(r"velir-sim: USB device exported over USB/IP on [\d.]+:(\d+)", line):
            info["usbip"] = int(m.group(1))
        if m := re.match(r"velir-sim: SCPI socket \(USBTMC\) [\d.]+:(\d+)", line):
            info["scpi"] = int(m.group(1))
        if line.startswith("velir-sim: state folder"):
            break
    for _ in range(400):
        try:
            if requests.get(info["url"] + "/api/state", timeout=5).json().get("running"):
                break
        except requests.RequestException:
            pass
        time.sleep(0.05)
    time.sleep(0.3)
    return proc, info


def main_loop(url):
    return requests.get(url + "/api/state", timeout=5).json().get("main_loop", {})


def measure(name, url, count, one_query, idle_pass_ms, transport=None):
    for _ in range(10):
        one_query()  # warm up
    loop0 = main_loop(url)
    times = []
    t_start = time.perf_counter()
    for _ in range(count):
        t = time.perf_counter()
        one_query()
        times.append((time.perf_counter() - t) * 1000)
    wall = time.perf_counter() - t_start
    loop1 = main_loop(url)
    work_ms = 0.0
    if loop0 and loop1:
        passes = loop1["passes"] - loop0["passes"]
        work_ms = max(0.0, (loop1["busy_ms"] - loop0["busy_ms"]) - idle_pass_ms * passes) / count
    times.sort()
    median = statistics.median(times)
    line = (f"{name:28s} median {median:7.3f} ms  p90 {times[int(len(times) * 0.9)]:7.3f} ms  "
            f"{count / wall:7.1f} queries/s | firmware work {work_ms * 1000:6.1f} us")
    if transport is not None:
        line += f", transport {transport:6.3f} ms"
    rest = median - work_ms - (transport or 0.0)
    print(line + f", rest {rest:6.3f} ms")


def idle_pass(url):
    loop0 = main_loop(url)
    time.sleep(1.0)
    loop1 = main_loop(url)
    if not loop0:
        return 0.0
    return (loop1["busy_ms"] - loop0["busy_ms"]) / max(1, loop1["passes"] - loop0["passes"])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sim", default=str(ROOT / "build" / "release" / "velir-sim"))
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--fast", action="store_true", help="fast mode instead of real time")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        # USB/IP
        proc, info = start(args.sim, tmp, "usbip", ["--usbip", "--usbip-port", "0"], args.fast)
        try:
            idle = idle_pass(info["url"])
            backend = usbip_backend.install(port=info["usbip"])
            import usb.core

            dev = usb.core.find(idVendor=0x1209)
            dev.set_configuration(1)
            tag = [0]

            def tmc_query():
                tag[0] = tag[0] % 255 + 1
                t = tag[0]
                msg = bytes([1, t, ~t & 0xFF, 0, 6, 0, 0, 0, 1, 0, 0, 0]) + b"*IDN?\n\0\0"
                dev.write(0x01, msg, timeout=2000)
                tag[0] = tag[0] % 255 + 1
                t = tag[0]
                dev.write(0x01, bytes([2, t, ~t & 0xFF, 0, 0, 0x10, 0, 0, 0, 0, 0, 0]), timeout=2000)
                dev.read(0x81, 4096, timeout=2000)

            ctrl = []
            for _ in range(200):
                t = time.perf_counter()
                dev.ctrl_transfer(0x80, 0, 0, 0, 2)
                ctrl.append((time.perf_counter() - t) * 1000)
            urb = statistics.median(ctrl)
            print(f"USB/IP control transfer round trip (GET_STATUS): median {urb:.3f} ms")
            # A query is three URBs: message, request, reply.
            measure("USB/IP, pyusb (3 URBs)", info["url"], args.count, tmc_query, idle, transport=3 * urb)

            import pyvisa

            rm = pyvisa.ResourceManager("@py")
            inst = rm.open_resource(f"USB0::0x1209::0x0001::{dev.serial_number}::INSTR")
            measure("USB/IP, pyvisa-py", info["url"], args.count, lambda: inst.query("*IDN?"), idle,
                    transport=3 * urb)
            inst.close()
            rm.close()
            backend.close()
        finally:
            proc.terminate()
            proc.wait(timeout=10)

        # Built-in host: SCPI socket and serial port
        proc, info = start(args.sim, tmp, "builtin", ["--scpi-port", "0"], args.fast)
        try:
            idle = idle_pass(info["url"])
            with socket.create_connection(("127.0.0.1", info["scpi"]), timeout=5) as s:
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                f = s.makefile("rb")

                def sock_query():
                    s.sendall(b"*IDN?\n")
                    f.readline()

                measure("SCPI socket (USBTMC)", info["url"], args.count, sock_query, idle)
            with serial.Serial(info["tty"], 115200, timeout=5) as port:
                def serial_query():
                    port.write(b"*IDN?\n")
                    port.readline()

                measure("serial port (CDC)", info["url"], args.count, serial_query, idle)
        finally:
            proc.terminate()
            proc.wait(timeout=10)


if __name__ == "__main__":
    main()
