#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses (corpus/<harness>/) from typical commands."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

MESSAGES = [
    b"*IDN?", b"*RST;*OPC?", b"*CLS;*ESE 60;*ESE?;*ESR?;*STB?", b"*SRE 16;*SRE?", b"*SAV 1", b"*RCL 1",
    b"SOUR:RES 1.5KOHM;RES?", b"SOUR:RES MAX;RES?;RES? MIN", b"SOUR:RES:OPEN ON;OPEN?",
    b"SOUR:RES:ACT?", b"SOUR:RES:SWIT:MODE BRE;MODE?", b"SOUR:RES:STAG OFF,123",
    b"SYST:SLE:TIME 2MIN;TIME?", b"SYST:SLE:ENAB OFF", b"SYST:ASAV?", b"SYST:BATT:VOLT?",
    b"SYST:ERR?;:SYST:ERR:ALL?;:SYST:ERR:COUN?", b"SYST:HELP:HEAD?", b"STAT:PRES",
    b"STAT:OPER:ENAB 65535;ENAB?;:STAT:DEV:NTR MIN;PTR?;COND?;EVE?", b"FORM:DATA PACK;DATA?",
    b"FORM:BORD SWAP;BORD?", b"ADJ:STAG:RES ON,12,5;RES? ON,12", b"ADJ:STAG:RES OFF,MAX,MAX",
    b"ADJ:STAG:CAL:ENAB OFF;:ADJ:STAG:CAL?;COUN?", b"ADJ:REL:RES 0.03;:ADJ:LLO:RES DEF;:ADJ:SLO:RES?",
    b"ADJ:LLO:CLOS ON;CLOS?", b"ADJ:SAV", b"*ESE #H10;*ESE #B1;*ESE #Q7", b"SOUR:RES 'x'",
    b"SOUR:RES #15hello", b"SOUR:RES (1,2)", b"SYST:REST", b"SYST:SLE", b"SYST:BOOT", b"SYST:FPR",
]


def write(harness, name, data):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def chunks(data, op, size=64):
    """Remote channel records: control byte (op << 6 | length - 1) and the chunk."""
    out = b""
    for at in range(0, len(data), size):
        part = data[at:at + size]
        out += bytes([op << 6 | (len(part) - 1)]) + part
    return out


def bulk_out(tag, text, eom=1):
    h = struct.pack("<BBBBIBBH", 1, tag, (~tag) & 0xFF, 0, len(text), eom, 0, 0)
    m = h + text
    m += b"\0" * (-len(m) % 4)
    return m


def request_in(tag, size=1024):
    return struct.pack("<BBBBIBBH", 2, tag, (~tag) & 0xFF, 0, size, 0, 0, 0)


def packets(transfer):
    """USBTMC records: one per 64-byte packet (control byte = length - 1)."""
    out = b""
    for at in range(0, len(transfer), 64):
        part = transfer[at:at + 64]
        out += bytes([len(part) - 1]) + part
    return out


def main():
    for i, m in enumerate(MESSAGES):
        write("scpi", "msg%02d" % i, m)
    write("scpi", "all", b"\n".join(MESSAGES))

    for i, m in enumerate(MESSAGES[:20]):
        write("remote_channel", "msg%02d" % i, chunks(m + b"\n", 0) + b"\xc3")
    write("remote_channel", "block", chunks(b"SOUR:RES #15hello\nX #3450" + bytes(range(256)) +
                                          bytes(194) + b"\n*IDN?\n", 0) + b"\xc7")
    write("remote_channel", "timeout", chunks(b"A #9100000000abc", 0) + b"\xd0" + chunks(b"*IDN?\n", 0) +
          b"\xc1")
    write("remote_channel", "cdc", chunks(b"*IDN?\r*RST\r\nSOUR:RES?\r", 2) + b"\xc2")
    write("remote_channel", "end", chunks(b"*IDN?", 1) + chunks(b"SYST:ERR?\0junk", 1) + b"\xc2")

    # The host's own transfers, arriving while the main loop parses and switches relays.
    write("remote_channel", "async", b"".join(bytes([0xE0, len(m) + 1]) + m + b"\n" for m in MESSAGES[:12]) +
          b"\xcf" * 4)
    for i, m in enumerate(MESSAGES[:20]):
        write("usbtmc", "msg%02d" % i, packets(bulk_out(i + 1, m + b"\n")) + b"\xc1" +
              packets(request_in(100 + i)) + b"\xc1\xbf\xc0")
    long = b"SOUR:RES 1234.5;" + b" " * 83 + b"\n"
    write("usbtmc", "long", packets(bulk_out(3, long)) + b"\xc2" + packets(request_in(4)) + b"\xc2\xbf")
    write("usbtmc", "block", packets(bulk_out(5, b"SOUR:RES #3100" + bytes(100) + b"\n")) + b"\xc4")
    write("usbtmc", "help", packets(bulk_out(6, b"SYST:HELP:HEAD?\n")) + b"\xc0" +
          (packets(request_in(7, 64)) + b"\xc0\xa0") * 4)
    write("usbtmc", "cut", packets(struct.pack("<BBBBIBBH", 1, 8, 0xF7, 0, 1000, 1, 0, 0) + b"SYST:ERR?") +
          packets(bulk_out(9, b"*IDN?\n")) + b"\xc1")
    # Class requests: abort bulk-out/in, check status, clear, capabilities, pulse, status byte.
    reqs = b"".join(bytes([0x80 | (2 if r in (3, 4) else 0) | (1 if r <= 4 else 0), r, 5, ln])
                    for r, ln in [(1, 2), (2, 8), (3, 2), (4, 8), (5, 1), (6, 2), (7, 24), (64, 1),
                                  (128, 3), (160, 0), (161, 0), (162, 0)])
    write("usbtmc", "requests", packets(bulk_out(10, b"*IDN?\n")) + b"\xc0" + packets(request_in(11)) + reqs +
          b"\xbf\xf0\xf1" + packets(bulk_out(12, b"*STB?\n")) + b"\xc1")
    write("usbtmc", "clear", packets(bulk_out(13, b"SYST:HELP:HEAD?\n")) + b"\xc0" + packets(request_in(14, 64)) +
          b"\xc0\x80\x05\x00\x01\x80\x06\x00\x02\xa1\x80\x06\x00\x02" + packets(bulk_out(15, b"*OPC?\n")) +
          packets(request_in(16)) + b"\xc1\xa1")
    # Standard requests: descriptors, status, configuration, clear halt of the bulk endpoints.
    std = b"".join(bytes([0x90 | rc, r, lo, hi, ix, ln]) for rc, r, lo, hi, ix, ln in [
        (0, 6, 0, 1, 0, 18), (0, 6, 0, 2, 0, 255), (0, 6, 2, 3, 0, 255), (0, 0, 0, 0, 0, 2), (0, 8, 0, 0, 0, 1),
        (2, 0, 0, 0, 0x81, 2), (6, 1, 0, 0, 0x01, 0), (6, 1, 0, 0, 0x81, 0), (1, 10, 0, 0, 0, 1)])
    write("usbtmc", "standard", packets(bulk_out(18, b"*IDN?\n")) + std + packets(request_in(19)) + b"\xc1\xa1")
    # CDC class requests on interfaces 1 and 2: line coding, control line state.
    write("usbtmc", "cdc", bytes([0x88 | 4, 0x20, 0, 7, 0x88, 0x21, 0, 7, 0x88 | 4, 0x22, 3, 0, 0x8A, 0x21, 0, 7]) +
          packets(bulk_out(20, b"*OPC?\n")) + packets(request_in(21)) + b"\xc1\xa1")
    # Well-formed transfers and requests (records 0xF2.. and 0xF8..).
    def msg(text, eom=1):
        return bytes([0xF2 | eom, len(text)]) + text
    write("usbtmc", "wellformed", msg(b"*IDN?\n") + b"\xc0\xf8\x80\xc0\xa1" + msg(b"SYST:HELP:HEAD?\n") +
          b"\xc0" + b"\xf9\x04\xc0\xa0" * 6 + msg(b"SOUR:RES 5;", 0) + msg(b"RES?\n") + b"\xf8\x80\xc1\xa1")
    write("usbtmc", "flood", b"".join(msg(b"SOUR:RES %d;RES?\n" % i) for i in range(40)) + b"\xc5" +
          b"\xf8\x80\xc0\xa1" * 8)
    write("usbtmc", "abort", msg(b"SYST:HELP:HEAD?\n") + b"\xc0\xf8\x02\xc0" + b"\x83\x03\x07\x02" +
          b"\x83\x04\x07\x08\xa0\xf8\x80\xc0\xa1")
    # The host's own transfers arrive while the main loop parses and switches relays.
    def amsg(text):
        return bytes([0xFD, len(text)]) + text
    write("usbtmc", "async", amsg(b"SOUR:RES 5000;RES?\n") + b"\xc0\xfe" + amsg(b"*IDN?\n") + b"\xc3" +
          b"\xf8\x80\xc3\xfe\xc5" + amsg(b"SYST:HELP:HEAD?\n") + b"\xf8\x08\xfe\xc1\x80\x05\x00\x01" +
          b"\xc3\xf8\x08\xfe\xc3")
    write("usbtmc", "srq", packets(bulk_out(17, b"*SRE 16;*OPC?\n")) + b"\xc1\xf1\x80\x80\x11\x03\xf1")

    # USB/IP connections (first byte odd: the harness imports the device first).
    def submit(seq, direction, ep, length, data=b"", setup=b"\0" * 8, flags=0):
        return struct.pack(">IIIIIIIIii", 1, seq, 0x10002, direction, ep, flags, length, 0, 0, 0) + setup + data

    def control_in(seq, request, value, length):
        return submit(seq, 1, 0, length, setup=struct.pack("<BBHHH", 0x80, request, value, 0, length))

    set_config = submit(1, 0, 0, 0, setup=struct.pack("<BBHHH", 0, 9, 1, 0, 0))
    query = bulk_out(1, b"*IDN?\n")
    write("usbip", "descriptors", b"\x01" + control_in(2, 6, 0x0100, 18) + control_in(3, 6, 0x0200, 9) +
          control_in(4, 6, 0x0200, 255))
    write("usbip", "query", b"\x01" + set_config + submit(5, 0, 1, len(query), query) +
          submit(6, 0, 1, 12, request_in(2)) + submit(7, 1, 1, 1024))
    write("usbip", "unlink", b"\x01" + set_config + submit(8, 1, 1, 1024) + submit(9, 1, 4, 2) +
          struct.pack(">IIIIII", 2, 10, 0x10002, 0, 1, 8).ljust(48, b"\0") +
          struct.pack(">IIIIII", 2, 11, 0x10002, 0, 1, 424242).ljust(48, b"\0"))
    write("usbip", "flood", b"\x01" + set_config + b"".join(submit(20 + i, 1, 1, 1 << 24) for i in range(8)))
    write("usbip", "port-reset", b"\x01" + submit(30, 0, 0, 0, setup=struct.pack("<BBHHH", 0x23, 3, 4, 1, 0)) +
          control_in(31, 6, 0x0100, 18))
    write("usbip", "devlist", b"\x00" + struct.pack(">HHI", 0x0111, 0x8005, 0))
    write("usbip", "import", b"\x00" + struct.pack(">HHI", 0x0111, 0x8003, 0) + b"1-1".ljust(32, b"\0") +
          control_in(40, 6, 0x0100, 18))
    # EEPROM images (corpus/eeprom/) come from a simulator's state folder; see the README.


if __name__ == "__main__":
    main()
