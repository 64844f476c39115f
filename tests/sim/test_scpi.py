"""SCPI over the serial port with real clients: pyserial and PyVISA (pyvisa-py, ASRL resource)."""

import math
import time

import pytest
import pyvisa

IDN = '"VELIR-004711,1.4.2"'


def test_idn_over_pyserial(port):
    assert port.query("*IDN?") == IDN
    # Carriage return ends a command too, and the empty command before the line feed is nothing.
    port.write("*IDN?\r\n")
    assert port.readline() == IDN
    assert port.query("*IDN?;*IDN?") == IDN + "," + IDN


def test_idn_and_resistance_over_pyvisa(sim):
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource("ASRL%s::INSTR" % sim.serial_path, read_termination="\n", write_termination="\n",
                            timeout=5000)
    try:
        assert inst.query("*IDN?") == IDN
        inst.write("SOUR:RES 2.2KOHM")
        assert float(inst.query("SOUR:RES?")) == pytest.approx(2200.0)
        assert inst.query("SYST:ERR?") == '"0,"No error""'
        assert float(inst.query("SOUR:RES 1234.5;:SOUR:RES:ACT?")) == pytest.approx(sim.state()["resistance_ohms"],
                                                                             rel=1e-5)
    finally:
        inst.close()
        rm.close()


@pytest.mark.parametrize("setting, ohms", [
    ("1234.5", 1234.5),
    ("1.5KOHM", 1500.0),
    ("100OHM", 100.0),
    ("0.0012MOHM", 1200.0),
    ("1e6", 1e6),
    ("0", 0.0),
])
def test_resistance_with_units_reads_back(port, setting, ohms):
    port.write("SOUR:RES %s\n" % setting)
    assert float(port.query("SOUR:RES?")) == pytest.approx(ohms)
    assert port.errors() == []


def test_actual_resistance_matches_the_true_resistance_at_the_terminals(sim, port):
    for ohms in (0.0, 1.0, 100.0, 1234.5, 99999.9, 1e7):
        actual = float(port.query("SOUR:RES %r;:SOUR:RES:ACT?" % ohms))
        true = sim.state()["resistance_ohms"]
        assert true is not None, "terminals open after SOUR:RES %r" % ohms
        # The reply carries six significant digits, and 10 mOhm at the low end.
        assert actual == pytest.approx(true, rel=1e-5, abs=0.01), ohms
        assert actual == pytest.approx(ohms, rel=1e-2, abs=1.0)


def test_relays_move_once_and_the_switching_log_shows_it(sim, port):
    port.query("SOUR:RES 500;*OPC?")
    since = sim.get("/api/relays/log")["now_ms"]
    port.query("SOUR:RES 500;*OPC?")  # same value: nothing moves
    assert sim.get("/api/relays/log", since_ms=since)["moves"] == []
    port.query("SOUR:RES 600;*OPC?")
    log = sim.get("/api/relays/log", since_ms=since)
    assert log["moves"], "a new value must move relays"
    assert log["violations"] == []
    assert sim.state()["relays"].split(",")[3] != "000000"


def test_error_queue_reports_in_order_and_empties(port):
    port.write("FOO\n")
    port.write("SOUR:RES 20e6\n")
    assert port.query("SYST:ERR?") == '"-113,"Undefined header;FOO""'
    assert port.query("SYST:ERR?").startswith('"-22')  # out of range
    assert port.query("SYST:ERR?") == '"0,"No error""'


def test_header_help_is_one_definite_length_block(port):
    port.write("SYST:HELP:HEAD?\n")
    ser = port.ser
    assert ser.read(1) == b"#"
    digits = int(ser.read(1))
    length = int(ser.read(digits))
    body = ser.read(length)
    assert len(body) == length
    assert ser.read(1) == b"\n"
    lines = body.decode().splitlines()
    assert len(lines) == 49
    assert "SOURce:RESistance?" in lines[0:49] or any(l.startswith("SOURce:RESistance") for l in lines)
    # The channel goes on normally after the block.
    assert port.query("*IDN?") == IDN


def test_save_reset_and_recall(sim, port):
    port.write("SOUR:RES 777;:SOUR:RES:SWIT:MODE MAKE\n")
    port.query("*SAV;*OPC?")
    port.write("SOUR:RES 5\n")
    sim.restart("reset")
    # The start recalls the stored settings.
    assert float(port.query("SOUR:RES?")) == pytest.approx(777.0)
    port.write("SOUR:RES 6;:SOUR:RES:SWIT:MODE NORM\n")
    port.write("*RCL\n")
    assert float(port.query("SOUR:RES?")) == pytest.approx(777.0)
    assert port.query("SOUR:RES:SWIT:MODE?").startswith("MAKE")
    assert port.errors() == []


def test_autosave_keeps_settings_across_a_power_cycle(sim, port):
    eeprom = sim.state_dir / "eeprom.bin"
    port.query("SYST:ASAV ON;*OPC?")
    before = eeprom.read_bytes() if eeprom.exists() else b""
    port.query("SOUR:RES 4321;*OPC?")
    started = time.monotonic()
    # Autosave writes 5 s after the last change; idle time follows the host clock.
    while not eeprom.exists() or eeprom.read_bytes() == before:
        assert time.monotonic() - started < 15, "no autosave within 15 s"
        time.sleep(0.25)
    assert time.monotonic() - started > 4.0, "saved before 5 s of quiet"
    time.sleep(0.5)  # let the write finish
    sim.restart("power-cycle")
    assert float(port.query("SOUR:RES?")) == pytest.approx(4321.0)


def test_format_settings_belong_to_the_channel(port):
    port.write("FORM:DATA PACK\n")
    assert port.query("FORM:DATA?").startswith("PACK")
    port.write("FORM:DATA ASC\n")
    assert port.query("FORM:DATA?").startswith("ASC")
