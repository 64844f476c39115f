"""The PyMeasure driver in drivers/velir.py against velir-sim, over every transport it offers: the
serial port, the SCPI socket of the built-in USB host and USBTMC over USB/IP."""

import math
import sys

import pytest

import usbip_backend
from conftest import ROOT, Sim

sys.path.insert(0, str(ROOT / "drivers"))
from velir import Velir  # noqa: E402

SERIAL = "004711"


@pytest.fixture(params=["serial", "socket", "usb"])
def box(request, tmp_path):
    extra = ["--usbip", "--usbip-port", "0"] if request.param == "usb" else ["--scpi-port", "0"]
    sim = Sim(tmp_path / "state", ["--serial", SERIAL, *extra])
    backend = None
    try:
        if request.param == "serial":
            resource = "ASRL%s::INSTR" % sim.serial_path
        elif request.param == "socket":
            resource = "TCPIP::127.0.0.1::%d::SOCKET" % sim.scpi_port
        else:
            backend = usbip_backend.install(port=sim.usbip_port)
            resource = "USB0::0x1209::0x0001::%s::INSTR" % SERIAL
        instrument = Velir(resource)
        instrument.sim = sim
        yield instrument
        instrument.shutdown()
    finally:
        if backend:
            backend.close()
        sim.stop()


def test_identity_resistance_and_actual_resistance(box):
    assert box.id == "VELIR-%s,1.4.2" % SERIAL
    box.resistance = 1234567.8
    assert box.resistance == pytest.approx(1234567.8)
    assert box.actual_resistance == pytest.approx(box.sim.state()["resistance_ohms"], abs=0.01)
    with pytest.raises(ValueError):
        box.resistance = 2e7  # refused before it is sent
    assert box.check_errors() == []


def test_switching_mode_open_state_and_settings(box):
    for mode in ("make", "break", "normal"):
        box.switching_mode = mode
        assert box.switching_mode == mode
    box.terminals_open = True
    assert box.terminals_open is True
    assert math.isnan(box.actual_resistance)
    assert box.sim.state()["terminals_open"]
    box.resistance = 100
    assert box.terminals_open is False
    box.sleep_time = 600
    box.autosave = False
    assert (box.sleep_time, box.autosave, box.sleep_enabled) == (600, False, True)
    assert box.battery_voltage == pytest.approx(3.7, abs=0.1)


def test_error_queue_status_and_completion(box):
    box.write("NO:SUCH:COMMAND")
    box.write("SOUR:RES 1 OHM")
    assert box.error_count == 2
    assert box.status & 0x04, "error queue bit of the status byte"
    assert box.check_errors() == [(-113, "Undefined header;NO:SUCH:COMMAND"),
                                  (-102, "Syntax error;Float value expected")]
    assert box.next_error() == (0, "No error")
    box.write("*OPC")
    assert box.standard_event_status & 1
    assert box.wait_for_completion()


def test_save_recall_and_reset(box):
    box.resistance = 2500
    box.save()
    box.resistance = 700
    box.recall()
    assert box.resistance == 2500
    box.reset()
    assert (box.resistance, box.switching_mode, box.terminals_open) == (1000, "normal", False)
    assert box.check_errors() == []
