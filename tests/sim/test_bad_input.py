"""Bad input and load on the serial port: the instrument answers the next *IDN? every time."""

import random
import time

import pytest

IDN = '"VELIR-004711,1.4.2"'


def trace_has(sim, text):
    return any(text in line for line in sim.trace(2000))


def test_flood_loses_commands_with_overrun_and_the_channel_keeps_working(sim, port):
    port.write("*IDN?\n" * 60)  # far more than the 19 queue entries, in one go
    replies = 0
    port.ser.timeout = 1
    while True:
        line = port.ser.readline()
        if not line:
            break
        assert line == (IDN + "\n").encode()
        replies += 1
    port.ser.timeout = 5
    assert 0 < replies < 60
    errors = port.errors()
    assert '"-310,"System error;Command queue overrun""' in errors
    assert trace_has(sim, "Command queue full")
    assert port.query("*IDN?") == IDN


@pytest.mark.parametrize("junk, error", [
    ("A" * 250 + "\n", '"-102,"Syntax error;Command too long""'),
    ("\0" * 300 + "\n", None),
    ("SOUR:RES #0garbage\n", '"-161,"Invalid block data;Invalid block data""'),
    ("SOUR:RES #10\n", '"-161,"Invalid block data;Invalid block data""'),
    ("SOUR:RES #2x5\n", '"-161,"Invalid block data;Invalid block data""'),
])
def test_malformed_lines_leave_the_instrument_responsive(port, junk, error):
    port.write(junk)
    assert port.query("*IDN?") == IDN
    errors = port.errors()
    if error:
        assert error in errors
    else:
        assert errors == []


def test_binary_garbage_leaves_the_instrument_responsive(port):
    rng = random.Random(4711)
    for _ in range(4):
        port.write(bytes(rng.randrange(256) for _ in range(1024)))
    # A '#' and a digit in the garbage may have started a block; an idle block is given up.
    time.sleep(1.3)
    port.write("\n*IDN?\n")
    assert port.read_until_reply("VELIR") == IDN
    port.errors()
    assert port.query("*IDN?") == IDN


def test_block_that_never_completes_is_given_up(port):
    port.write("SOUR:RES #3100" + "x" * 10)
    time.sleep(1.3)
    assert port.query("*IDN?") == IDN
    assert '"-161,"Invalid block data;Invalid block data""' in port.errors()


def test_closing_and_reopening_the_port(sim):
    def hang_ups():
        return sim.state()["serial_port"]["hang_ups"]

    def wait_hang_ups(n):
        # Whatever the last client left is dropped once the simulator has seen it go.
        deadline = time.monotonic() + 5
        while hang_ups() < n and time.monotonic() < deadline:
            time.sleep(0.01)
        assert hang_ups() >= n

    base = hang_ups()
    for i in range(3):
        with sim.open_serial() as ser:
            ser.write(b"*IDN?\n")
            assert ser.readline() == (IDN + "\n").encode()
        wait_hang_ups(base + i + 1)
    # A query whose reply nobody reads is not waiting for the next client.
    with sim.open_serial() as ser:
        ser.write(b"*IDN?\n")
        time.sleep(0.3)
    wait_hang_ups(base + 4)
    with sim.open_serial() as ser:
        ser.write(b"SOUR:RES?\n")
        assert ser.readline() == b"1000.0\n"


def test_a_client_that_never_reads_does_not_stop_the_main_loop(sim):
    with sim.open_serial() as ser:
        for _ in range(100):
            ser.write(b"*IDN?;*IDN?;*IDN?;*IDN?\n")  # about 90 bytes of reply each, never read
            time.sleep(0.005)
        passes = sim.state()["main_loop"]["passes"]
        time.sleep(0.3)
        assert sim.state()["main_loop"]["passes"] > passes
        ser.reset_input_buffer()
        ser.write(b"\n*IDN?\n")
        line = ser.readline()
        while line and b"VELIR" not in line:
            line = ser.readline()
        assert line.startswith(IDN.encode())
