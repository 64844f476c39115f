"""The USB device with real host software: Debian's usbip tool, pyvisa-py and pyusb over USB/IP,
a host that follows the Linux usbtmc driver's rules, and the built-in host's SCPI socket."""

import array
import shutil
import socket
import struct
import subprocess
import time

import pytest
import usb.core
import usb.util

import usbip_backend
from conftest import Sim

VID, PID = 0x1209, 0x0001
SERIAL = "123456"
RESOURCE = "USB0::0x%04X::0x%04X::%s::INSTR" % (VID, PID, SERIAL)


@pytest.fixture
def usb_sim(tmp_path):
    s = Sim(tmp_path / "state", ["--usbip", "--usbip-port", "0", "--serial", SERIAL])
    yield s
    s.stop()


@pytest.fixture
def backend(usb_sim):
    b = usbip_backend.install(port=usb_sim.usbip_port)
    yield b
    b.close()


@pytest.fixture
def visa(backend):
    import pyvisa

    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(RESOURCE)
    inst.timeout = 2000
    yield inst
    inst.close()
    rm.close()


@pytest.fixture
def dev(backend):
    d = usb.core.find(idVendor=VID, idProduct=PID)
    assert d is not None
    d.set_configuration(1)
    return d


class Tmc:
    """USBTMC on pyusb, written after the Linux usbtmc driver's rules: bTag 1..255 checked in every
    reply, a write split into URBs of at most 4096 bytes of which only the first has a header,
    one bulk-IN URB of 4096 bytes per read."""

    def __init__(self, dev):
        self.dev = dev
        self.tag = 0

    def next_tag(self):
        self.tag = self.tag % 255 + 1
        return self.tag

    def write(self, data, eom=True):
        tag = self.next_tag()
        msg = struct.pack("<BBBxIBxxx", 1, tag, ~tag & 0xFF, len(data), 1 if eom else 0) + data
        msg += b"\0" * (-len(msg) % 4)
        for i in range(0, len(msg), 4096):
            self.dev.write(0x01, msg[i:i + 4096], timeout=2000)

    def read_transfer(self, size=4096 - 12, termchar=None, timeout=2000):
        tag = self.next_tag()
        attr = 2 if termchar is not None else 0
        self.dev.write(0x01, struct.pack("<BBBxIBBxx", 2, tag, ~tag & 0xFF, size, attr,
                                         ord(termchar) if termchar else 0), timeout=2000)
        raw = bytes(self.dev.read(0x81, 4096, timeout=timeout))
        assert len(raw) >= 12 and raw[0] == 2
        assert raw[1] == tag and raw[2] == ~tag & 0xFF
        (transfer_size,) = struct.unpack_from("<I", raw, 4)
        assert transfer_size <= size
        assert len(raw) == 12 + transfer_size  # no alignment bytes after the payload
        return raw[12:12 + transfer_size], raw[8]

    def read(self, size=4096 - 12):
        data = b""
        while True:
            chunk, attr = self.read_transfer(size)
            data += chunk
            if attr & 1:
                return data

    def query(self, text):
        self.write(text.encode() + b"\n")
        return self.read().decode()


def header_of_length(n):
    """An undefined header of n characters: its error text lets a reply be tuned byte by byte."""
    parts, left = [], n
    while left > 0:
        take = min(4, left)
        if left - take == 1:  # never leave a lone ':' at the end
            take -= 1
        parts.append("Q" * take)
        left -= take + 1
    h = ":".join(parts)
    assert len(h) == n, (n, h)
    return h


def error_reply_of(query, length):
    """Queues an error whose SYST:ERR? reply (line feed included) is exactly length bytes long."""
    query(header_of_length(8) + "\n", expect_reply=False)
    base = len(query("SYST:ERR?\n")) - 8
    query(header_of_length(length - base) + "\n", expect_reply=False)


# --- USB/IP and the usbip tool ---------------------------------------------------------------

@pytest.mark.skipif(shutil.which("usbip") is None, reason="Debian's usbip tool is not installed")
def test_usbip_tool_lists_the_device(usb_sim):
    out = subprocess.run(["usbip", "--tcp-port", str(usb_sim.usbip_port), "list", "-r", "127.0.0.1"],
                         capture_output=True, text=True, timeout=20)
    assert out.returncode == 0, out.stderr
    assert "1-1:" in out.stdout and "(1209:0001)" in out.stdout
    for triple in ("(fe/03/01)", "(02/02/01)", "(0a/00/00)"):
        assert triple in out.stdout


def test_device_list_record(usb_sim):
    (d,) = usbip_backend.devlist(port=usb_sim.usbip_port)
    assert (d["busid"], d["idVendor"], d["idProduct"], d["speed"]) == ("1-1", VID, PID, 2)
    assert d["interfaces"] == [(0xFE, 3, 1), (2, 2, 1), (0x0A, 0, 0)]


# --- pyvisa-py over USB/IP ------------------------------------------------------------------

def test_pyvisa_query_and_a_long_block_reply(visa):
    idn = visa.query("*IDN?")
    assert "VELIR" in idn and idn.endswith("\n")
    visa.write("SYST:HELP:HEAD?")
    block = visa.read_raw()
    assert block[:1] == b"#"
    digits = int(block[1:2])
    length = int(block[2:2 + digits])
    assert length > 1000
    assert len(block) == 2 + digits + length + 1 and block.endswith(b"\n")
    assert visa.query("*IDN?") == idn


@pytest.mark.parametrize("length", [52, 116, 100, 64])
def test_pyvisa_replies_around_packet_boundaries(visa, length):
    # 52 and 116 bytes make a transfer of a multiple of 64 bytes; the device must split it.
    def query(text, expect_reply=True):
        if expect_reply:
            return visa.query(text.rstrip("\n"))
        visa.write(text.rstrip("\n"))
    error_reply_of(query, length)
    reply = visa.query("SYST:ERR?")
    assert len(reply) == length and reply.startswith('"-113') or reply.startswith("-113")
    assert visa.query("SYST:ERR?").lstrip('"').startswith("0")


def test_pyvisa_small_transfer_size(visa):
    def query(text, expect_reply=True):
        if expect_reply:
            return visa.query(text.rstrip("\n"))
        visa.write(text.rstrip("\n"))
    error_reply_of(query, 100)
    visa.chunk_size = 40  # pyvisa-py's TransferSize
    reply = visa.query("SYST:ERR?")
    assert len(reply) == 100 and "-113" in reply


def test_pyvisa_timeout_recovers_in_about_the_timeout(visa):
    import pyvisa

    idn = visa.query("*IDN?")
    visa.timeout = 500
    start = time.monotonic()
    with pytest.raises(pyvisa.errors.VisaIOError) as e:
        visa.read()  # nothing asked: nothing comes
    elapsed = time.monotonic() - start
    assert e.value.error_code == pyvisa.constants.StatusCode.error_timeout
    assert elapsed < 1.5
    visa.timeout = 2000
    assert visa.query("*IDN?") == idn


# --- pyusb: USB488 status, clear, capabilities, CDC ---------------------------------------------

def test_capabilities(dev):
    caps = bytes(dev.ctrl_transfer(0xA1, 7, 0, 0, 0x18))
    assert caps == bytes([1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0])


def test_read_status_byte_and_service_request(dev):
    tmc = Tmc(dev)
    tmc.write(b"*IDN?\n")  # a reply waits: message available, status byte bit 4
    time.sleep(0.2)
    assert bytes(dev.ctrl_transfer(0xA1, 128, 5, 0, 3)) == b"\x01\x05\x00"
    assert bytes(dev.read(0x84, 2, timeout=1000)) == b"\x85\x10"
    assert b"VELIR" in tmc.read()
    tmc.write(b"*SRE 16\n")
    tmc.write(b"*IDN?\n")
    assert bytes(dev.read(0x84, 2, timeout=2000)) == b"\x81\x50"
    assert b"VELIR" in tmc.read()
    tmc.write(b"*SRE 0\n")


def test_initiate_clear_empties_error_queue_and_channel(dev):
    tmc = Tmc(dev)
    tmc.write(b"QQQQ\n")      # an error
    tmc.write(b"*IDN?\n")     # and a reply nobody reads
    time.sleep(0.2)
    assert bytes(dev.ctrl_transfer(0xA1, 5, 0, 0, 1)) == b"\x01"
    assert bytes(dev.ctrl_transfer(0xA1, 6, 0, 0, 2))[0] == 0x01
    dev.clear_halt(0x01)  # as the Linux driver ends a clear
    assert tmc.query("SYST:ERR:COUN?").strip() == "0"


def test_linux_style_host(dev):
    tmc = Tmc(dev)
    idn = tmc.query("*IDN?")
    # A write of more than 4096 bytes: header only in the first URB, the queue fills on the way.
    commands = "".join("*ESE %d\n" % (i % 200) for i in range(700))
    assert len(commands) > 4096
    tmc.write(commands.encode())
    assert tmc.query("*ESE?").strip() == str(699 % 200)
    assert tmc.query("SYST:ERR:COUN?").strip() == "0"
    # TermChar: the transfer that ends with it says so.
    tmc.write(b"*IDN?\n")
    data, attr = tmc.read_transfer(termchar="\n")
    assert data.decode() == idn and attr == 0x03
    # A read with nothing to send times out; the host aborts it (FAILED: nothing was under way,
    # and the device forgets the request) and its next query is answered with the right bTag.
    with pytest.raises(usb.core.USBTimeoutError):
        tmc.read_transfer(timeout=300)
    assert bytes(dev.ctrl_transfer(0xA2, 3, tmc.tag, 0x81, 2)) == bytes([0x80, tmc.tag])
    assert tmc.query("*IDN?") == idn


def test_cdc_function(dev):
    dev.ctrl_transfer(0x21, 0x20, 0, 1, bytes([0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08]))
    assert bytes(dev.ctrl_transfer(0xA1, 0x21, 0, 1, 7)) == bytes([0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08])
    dev.ctrl_transfer(0x21, 0x22, 3, 1, None)
    dev.write(0x02, b"*IDN?\r\n", timeout=1000)
    line = b""
    while not line.endswith(b"\n"):
        line += bytes(dev.read(0x82, 64, timeout=2000))
    assert b"VELIR" in line


# --- hostile and vanishing USB/IP clients -----------------------------------------------------

def test_garbage_and_truncated_pdus_leave_the_server_usable(usb_sim):
    port = usb_sim.usbip_port
    for junk in (b"\xde\xad\xbe\xef" * 20, b"\x01\x11\x80", b""):
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(junk)
    # Garbage in the URB phase ends that connection only.
    conn = usbip_backend.UsbipConnection(port=port)
    conn.sock.sendall(struct.pack(">I", 99) + b"\0" * 44)
    time.sleep(0.2)
    conn.close()
    conn = usbip_backend.UsbipConnection(port=port)
    status, data = conn.control(0x80, 6, 0x0100, 0, 18, timeout=5)
    assert status == 0 and len(data) == 18
    conn.close()


def test_unlink_of_pending_and_unknown_urbs(usb_sim):
    conn = usbip_backend.UsbipConnection(port=usb_sim.usbip_port)
    assert conn.control(0x00, 9, 1, 0, b"", timeout=5)[0] == 0
    with pytest.raises(usbip_backend.UsbipTimeout):
        conn.submit(4, 1, 2, timeout=0.3)  # no notification: pending, then unlinked
    # An unlink of a seqnum never submitted is answered with status 0.
    seq = conn._next_seq()
    ev = [__import__("threading").Event(), 0, None]
    with conn.lock:
        conn.pending[seq] = ev
    conn._send(struct.pack(">IIIIII", 2, seq, conn.devid, 0, 0, 424242).ljust(48, b"\0"))
    assert ev[0].wait(5) and ev[2][0] == 0
    assert conn.control(0x80, 6, 0x0100, 0, 18, timeout=5)[0] == 0
    conn.close()


def test_a_host_that_leaves_mid_transfer_or_with_a_reply_pending(usb_sim):
    port = usb_sim.usbip_port
    conn = usbip_backend.UsbipConnection(port=port)
    assert conn.control(0x00, 9, 1, 0, b"", timeout=5)[0] == 0
    # A message that announces 1000 bytes and brings 9, then a query whose reply is never read.
    conn.submit(1, 0, 24, data=struct.pack("<BBBxIBxxx", 1, 1, 0xFE, 1000, 1) + b"*IDN?\n*ID\0\0\0", timeout=2)
    conn.submit(1, 0, 20, data=struct.pack("<BBBxIBxxx", 1, 2, 0xFD, 6, 1) + b"*IDN?\n\0\0", timeout=2)
    conn.close()
    time.sleep(0.3)
    b = usbip_backend.install(port=port)
    try:
        d = usb.core.find(idVendor=VID, idProduct=PID)
        d.set_configuration(1)
        tmc = Tmc(d)
        tmc.write(b"SYST:ERR:COUN?\n")
        assert tmc.read().strip() == b"0"  # its own reply, not a stale one
    finally:
        b.close()


# --- the built-in host: raw SCPI socket ---------------------------------------------------------

def test_scpi_socket_with_pyvisa(tmp_path):
    import pyvisa

    s = Sim(tmp_path / "state", ["--scpi-port", "0"])
    try:
        assert s.scpi_port
        rm = pyvisa.ResourceManager("@py")
        inst = rm.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % s.scpi_port)
        inst.read_termination = "\n"
        inst.write_termination = "\n"
        inst.timeout = 3000
        idn = inst.query("*IDN?")
        assert "VELIR" in idn
        # A block carries line feeds of its own: a socket client reads it by its length.
        inst.write("SYST:HELP:HEAD?")
        head = inst.read_bytes(2)
        assert head[:1] == b"#"
        length = int(inst.read_bytes(int(head[1:2])))
        assert length > 1000
        assert inst.read_bytes(length + 1).endswith(b"\n")
        assert inst.query("*IDN?") == idn
        inst.close()
        rm.close()
    finally:
        s.stop()
