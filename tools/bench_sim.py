#!/usr/bin/python3
"""Round-trip times of velir-sim, the firmware's own share, the relays' floor, and idle CPU.

Starts velir-sim (real time unless --fast) on a fresh state folder, then
  - measures the host CPU the idle simulator uses (firmware process and supervisor),
  - over the serial port (CDC) and over the SCPI socket (USBTMC through the built-in USB host),
    sends `*IDN?` and `SOUR:RES x;:SOUR:RES:ACT?` many times, back to back, and reports the
    round-trip times,
  - for each resistance change, its floor: how long the coil supply was on for it (supply
    settling, latches, bypass pulse), from the relay board's log; and what the round trip took
    beyond it,
  - reports the firmware's own share: CPU time of the firmware thread in main-loop passes per
    round trip, beyond what idle passes cost (the rest is waiting: for the next pass, for the
    relays, for the transport).

    tools/bench_sim.py [--sim build/release/velir-sim] [--count 200] [--fast]
"""

import argparse
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

import requests
import serial
import socket

ROOT = pathlib.Path(__file__).resolve().parents[1]


def cpu_seconds(pid):
    """CPU time of the process's threads, to the nanosecond (utime and stime count 10 ms ticks)."""
    total = 0
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError):
            pass  # a thread that has just ended
    return total / 1e9


def state_of(url):
    return requests.get(url + "/api/state", timeout=5).json()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sim", default=str(ROOT / "build" / "release" / "velir-sim"))
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--idle-seconds", type=float, default=5.0)
    ap.add_argument("--fast", action="store_true", help="fast mode instead of real time")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        cmd = [args.sim, "--state", tmp + "/state", "--http-port", "0", "--scpi-port", "0",
               "--trace", tmp + "/trace.log"]
        if args.fast:
            cmd.append("--fast")
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        try:
            tty = url = scpi_port = None
            while tty is None or url is None or scpi_port is None:
                line = proc.stdout.readline()
                if not line:
                    sys.exit("velir-sim did not start")
                if m := re.match(r"velir-sim: serial port (\S+)", line):
                    tty = m.group(1)
                if m := re.match(r"velir-sim: HTTP control API (http://\S+)/api", line):
                    url = m.group(1)
                if m := re.match(r"velir-sim: SCPI socket \(USBTMC\) \S+:(\d+)", line):
                    scpi_port = int(m.group(1))
            state = None
            for _ in range(400):
                try:
                    state = requests.get(url + "/api/state", timeout=5).json()
                    if state.get("running"):
                        break
                except requests.RequestException:
                    pass
                time.sleep(0.05)
            firmware_pid = state["pid"]

            # Idle: nobody talks to it, once start-up has drawn the screen. A call of the control
            # API is input too: after it the board keeps to the millisecond tick for 250 ms.
            time.sleep(1.5)
            pids = [proc.pid, firmware_pid]
            loop0 = state_of(url)["main_loop"]
            time.sleep(0.5)
            c0 = sum(cpu_seconds(p) for p in pids)
            t0 = time.monotonic()
            time.sleep(args.idle_seconds)
            idle = (sum(cpu_seconds(p) for p in pids) - c0) / (time.monotonic() - t0) * 100
            loop1 = state_of(url)["main_loop"]
            idle_pass_ms = (loop1["busy_ms"] - loop0["busy_ms"]) / max(1, loop1["passes"] - loop0["passes"])
            print(f"idle CPU ({'fast' if args.fast else 'real time'}): {idle:.2f} % of one core; "
                  f"{loop1['passes'] - loop0['passes']} passes, {idle_pass_ms * 1000:.2f} us each")

            def round_trips(query, make_command):
                """Round trips back to back (ms), the firmware's CPU per round trip, and the coil
                supply's periods of the changes they made (ms), from the relay log."""
                times = []
                before = state_of(url)
                since_ms = requests.get(url + "/api/relays/log", params={"since_ms": 1e12}, timeout=5).json()["now_ms"]
                for i in range(args.count):
                    command = make_command(i)
                    t = time.perf_counter()
                    reply = query(command)
                    times.append((time.perf_counter() - t) * 1000)
                    if not reply.endswith(b"\n"):
                        sys.exit(f"no reply to {command!r}")
                after = state_of(url)
                log = requests.get(url + "/api/relays/log", params={"since_ms": since_ms}, timeout=5).json()
                periods = [p["off_ms"] - p["on_ms"] for p in log["supply"] if p["off_ms"] is not None]
                # What the passes cost beyond idle passes: the firmware's work for the commands.
                loop0, loop1 = before["main_loop"], after["main_loop"]
                work = (loop1["busy_ms"] - loop0["busy_ms"]) - idle_pass_ms * (loop1["passes"] - loop0["passes"])
                return times, max(0.0, work) / args.count, periods

            def stats(values):
                values = sorted(values)
                return (f"median {statistics.median(values):.3f} ms, p90 {values[int(len(values) * 0.9)]:.3f} ms, "
                        f"min {values[0]:.3f} ms")

            def report(name, times, share, periods):
                print(f"{name}: {stats(times)}; firmware CPU {share * 1000:.1f} us per round trip")
                if not periods:
                    return
                if len(periods) != len(times):
                    print(f"  relay log: {len(periods)} supply periods for {len(times)} changes, not matched")
                    return
                print(f"  floor (coil supply on, from the relay log): {stats(periods)}")
                print(f"  beyond the floor: {stats([t - f for t, f in zip(times, periods)])}")

            # Each change differs from the one before, so that every round trip moves relays.
            def change(i):
                return f"SOUR:RES {100 + i % 50};:SOUR:RES:ACT?\n".encode()

            with serial.Serial(tty, 115200, timeout=5) as port:
                def serial_query(command):
                    port.write(command)
                    return port.readline()

                print("serial port (CDC):")
                report("  *IDN?", *round_trips(serial_query, lambda i: b"*IDN?\n"))
                report("  SOUR:RES x;:SOUR:RES:ACT?", *round_trips(serial_query, change))

            with socket.create_connection(("127.0.0.1", scpi_port), timeout=5) as sock:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                replies = sock.makefile("rb")

                def socket_query(command):
                    sock.sendall(command)
                    return replies.readline()

                print("SCPI socket (USBTMC):")
                report("  *IDN?", *round_trips(socket_query, lambda i: b"*IDN?\n"))
                report("  SOUR:RES x;:SOUR:RES:ACT?", *round_trips(socket_query, change))
        finally:
            proc.terminate()
            proc.wait(timeout=10)


if __name__ == "__main__":
    main()
