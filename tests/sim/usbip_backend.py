"""A small USB/IP client and a pyusb backend on top of it.

The client speaks the USB/IP wire protocol (device list, import, CMD_SUBMIT/CMD_UNLINK) to a
server such as velir-sim --usbip. The backend lets unmodified pyusb, and pyvisa-py through it,
use the imported device as if it were plugged in: `install()` makes pyusb's default backend
lookup return it.
"""

import array
import errno
import socket
import struct
import threading
import time

import usb.backend
import usb.backend.libusb1
import usb.core

USBIP_VERSION = 0x0111
OP_REQ_DEVLIST, OP_REP_DEVLIST = 0x8005, 0x0005
OP_REQ_IMPORT, OP_REP_IMPORT = 0x8003, 0x0003
CMD_SUBMIT, CMD_UNLINK, RET_SUBMIT, RET_UNLINK = 1, 2, 3, 4
URB_SHORT_NOT_OK, URB_ZERO_PACKET = 0x1, 0x40


def _recv_exact(sock, n):
    data = bytearray()
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("USB/IP connection closed")
        data += chunk
    return bytes(data)


def parse_device_record(rec):
    busid = rec[0x100:0x120].split(b"\0", 1)[0].decode()
    busnum, devnum, speed = struct.unpack(">III", rec[0x120:0x12C])
    vid, pid, bcd = struct.unpack(">HHH", rec[0x12C:0x132])
    cls, sub, proto, cfg, ncfg, nintf = rec[0x132:0x138]
    return dict(busid=busid, busnum=busnum, devnum=devnum, speed=speed, idVendor=vid, idProduct=pid,
                bcdDevice=bcd, bDeviceClass=cls, bDeviceSubClass=sub, bDeviceProtocol=proto,
                bConfigurationValue=cfg, bNumConfigurations=ncfg, bNumInterfaces=nintf)


def devlist(host="127.0.0.1", port=3240, timeout=5.0):
    with socket.create_connection((host, port), timeout=timeout) as s:
        s.sendall(struct.pack(">HHI", USBIP_VERSION, OP_REQ_DEVLIST, 0))
        version, code, status = struct.unpack(">HHI", _recv_exact(s, 8))
        assert version == USBIP_VERSION and code == OP_REP_DEVLIST and status == 0
        (ndev,) = struct.unpack(">I", _recv_exact(s, 4))
        devices = []
        for _ in range(ndev):
            d = parse_device_record(_recv_exact(s, 312))
            d["interfaces"] = [tuple(_recv_exact(s, 4)[:3]) for _ in range(d["bNumInterfaces"])]
            devices.append(d)
        return devices


class UsbipTimeout(Exception):
    pass


class UsbipConnection:
    """One imported device. submit() may be called from several threads."""

    def __init__(self, host="127.0.0.1", port=3240, busid="1-1"):
        self.sock = socket.create_connection((host, port), timeout=10.0)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.sendall(struct.pack(">HHI", USBIP_VERSION, OP_REQ_IMPORT, 0) + busid.encode().ljust(32, b"\0"))
        version, code, status = struct.unpack(">HHI", _recv_exact(self.sock, 8))
        if version != USBIP_VERSION or code != OP_REP_IMPORT or status != 0:
            self.sock.close()
            raise ConnectionError("import of %s refused (status %d)" % (busid, status))
        self.record = parse_device_record(_recv_exact(self.sock, 312))
        if self.record["busid"] != busid:
            self.sock.close()
            raise ConnectionError("import answered for another bus id")
        self.devid = self.record["busnum"] << 16 | self.record["devnum"]
        self.sock.settimeout(None)
        self.lock = threading.Lock()
        self.write_lock = threading.Lock()
        self.seq = 0
        self.pending = {}  # seqnum -> [event, direction, result]
        self.closed = False
        self.reader = threading.Thread(target=self._read_loop, daemon=True)
        self.reader.start()

    def close(self):
        self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def _next_seq(self):
        with self.lock:
            self.seq += 1
            return self.seq

    def _read_loop(self):
        try:
            while True:
                h = _recv_exact(self.sock, 48)
                command, seqnum = struct.unpack(">II", h[:8])
                status, actual = struct.unpack(">iI", h[0x14:0x1C])
                with self.lock:
                    entry = self.pending.get(seqnum)
                if command == RET_SUBMIT:
                    if entry is None:
                        raise ConnectionError("RET_SUBMIT for unknown seqnum %d" % seqnum)
                    data = _recv_exact(self.sock, actual) if entry[1] == 1 else b""
                    entry[2] = (status, actual, data)
                    entry[0].set()
                elif command == RET_UNLINK:
                    if entry is not None:
                        entry[2] = (status, 0, b"")
                        entry[0].set()
                else:
                    raise ConnectionError("unknown USB/IP command %d" % command)
        except (ConnectionError, OSError):
            with self.lock:
                for entry in self.pending.values():
                    if entry[2] is None:
                        entry[2] = (-108, 0, b"")  # ESHUTDOWN
                    entry[0].set()

    def _send(self, data):
        with self.write_lock:
            self.sock.sendall(data)

    def submit(self, ep, direction, length, data=b"", setup=b"\0" * 8, flags=0, timeout=None):
        """Runs one URB. Returns (status, data or accepted length). Raises UsbipTimeout after
        unlinking the URB when timeout (seconds) passes."""
        seqnum = self._next_seq()
        entry = [threading.Event(), direction, None]
        with self.lock:
            self.pending[seqnum] = entry
        if direction == 1:
            flags |= 0x200  # URB_DIR_IN
        header = struct.pack(">IIIII", CMD_SUBMIT, seqnum, self.devid, direction, ep)
        header += struct.pack(">IIIii", flags, length, 0, 0, 0) + bytes(setup)
        self._send(header + (bytes(data) if direction == 0 else b""))
        if not entry[0].wait(timeout):
            unlink_seq = self._next_seq()
            unlink_entry = [threading.Event(), 0, None]
            with self.lock:
                self.pending[unlink_seq] = unlink_entry
            self._send(struct.pack(">IIIIII", CMD_UNLINK, unlink_seq, self.devid, 0, ep, seqnum).ljust(48, b"\0"))
            unlink_entry[0].wait(5.0)
            with self.lock:
                self.pending.pop(unlink_seq, None)
            # RET_UNLINK status 0: the RET_SUBMIT came first (the server answers in order);
            # -ECONNRESET: none will come.
            with self.lock:
                self.pending.pop(seqnum, None)
            if entry[2] is None:
                raise UsbipTimeout()
        with self.lock:
            self.pending.pop(seqnum, None)
        status, actual, payload = entry[2]
        return status, (payload if direction == 1 else actual)

    def control(self, bm, request, value, index, length_or_data, timeout=None):
        if bm & 0x80:
            length = length_or_data
            setup = struct.pack("<BBHHH", bm, request, value, index, length)
            return self.submit(0, 1, length, setup=setup, timeout=timeout)
        data = bytes(length_or_data or b"")
        setup = struct.pack("<BBHHH", bm, request, value, index, len(data))
        return self.submit(0, 0, len(data), data=data, setup=setup, timeout=timeout)


# --- pyusb backend ------------------------------------------------------------------------------

class _Desc:
    def __init__(self, **kw):
        self.__dict__.update(kw)


def _raise_for(status):
    if status == 0:
        return
    if status == -errno.EPIPE:
        raise usb.core.USBError("Pipe error", -9, errno.EPIPE)
    if status in (-errno.ENODEV, -errno.ESHUTDOWN):
        raise usb.core.USBError("No such device (it may have been disconnected)", -4, errno.ENODEV)
    if status == -errno.EOVERFLOW:
        raise usb.core.USBError("Overflow", -8, errno.EOVERFLOW)
    raise usb.core.USBError("Input/Output Error", -1, -status)


class UsbipBackend(usb.backend.IBackend):
    """A pyusb backend whose one device is the device imported over USB/IP."""

    def __init__(self, host="127.0.0.1", port=3240, busid="1-1"):
        self.host, self.port, self.busid = host, port, busid
        self.conn = None
        self._lock = threading.Lock()

    def _connection(self):
        with self._lock:
            if self.conn is None or self.conn.closed:
                # The server takes one importer at a time; the last one may still be leaving.
                deadline = time.monotonic() + 3.0
                while True:
                    try:
                        self.conn = UsbipConnection(self.host, self.port, self.busid)
                        break
                    except ConnectionError:
                        if time.monotonic() > deadline:
                            raise
                        time.sleep(0.05)
                self._read_descriptors()
            return self.conn

    def close(self):
        with self._lock:
            if self.conn:
                self.conn.close()
            self.conn = None

    def _ctrl(self, bm, req, value, index, length_or_data, timeout=None):
        status, data = self.conn.control(bm, req, value, index, length_or_data, timeout=timeout)
        _raise_for(status)
        return data

    def _read_descriptors(self):
        d = self._ctrl(0x80, 6, 0x0100, 0, 18, timeout=5)
        f = struct.unpack("<BBHBBBBHHHBBBB", d[:18])
        rec = self.conn.record
        self.device_desc = _Desc(
            bLength=f[0], bDescriptorType=f[1], bcdUSB=f[2], bDeviceClass=f[3], bDeviceSubClass=f[4],
            bDeviceProtocol=f[5], bMaxPacketSize0=f[6], idVendor=f[7], idProduct=f[8], bcdDevice=f[9],
            iManufacturer=f[10], iProduct=f[11], iSerialNumber=f[12], bNumConfigurations=f[13],
            bus=rec["busnum"], address=rec["devnum"], port_number=1, port_numbers=(1,), speed=2)
        head = self._ctrl(0x80, 6, 0x0200, 0, 9, timeout=5)
        total = struct.unpack("<H", head[2:4])[0]
        raw = self._ctrl(0x80, 6, 0x0200, 0, total, timeout=5)
        self._parse_configuration(raw)

    def _parse_configuration(self, raw):
        self.config = None
        self.interfaces = []  # list of lists (alternate settings) of interface descriptors
        last = None
        intf = None
        i = 0
        while i + 2 <= len(raw) and raw[i] >= 2:
            length, dtype = raw[i], raw[i + 1]
            body = raw[i:i + length]
            if dtype == 2:
                f = struct.unpack("<BBHBBBBB", body[:9])
                self.config = _Desc(bLength=f[0], bDescriptorType=f[1], wTotalLength=f[2], bNumInterfaces=f[3],
                                    bConfigurationValue=f[4], iConfiguration=f[5], bmAttributes=f[6],
                                    bMaxPower=f[7], extra_descriptors=[])
                last = self.config
            elif dtype == 4:
                f = struct.unpack("<BBBBBBBBB", body[:9])
                intf = _Desc(bLength=f[0], bDescriptorType=f[1], bInterfaceNumber=f[2], bAlternateSetting=f[3],
                             bNumEndpoints=f[4], bInterfaceClass=f[5], bInterfaceSubClass=f[6],
                             bInterfaceProtocol=f[7], iInterface=f[8], extra_descriptors=[], endpoints=[])
                while len(self.interfaces) <= intf.bInterfaceNumber:
                    self.interfaces.append([])
                self.interfaces[intf.bInterfaceNumber].append(intf)
                last = intf
            elif dtype == 5:
                f = struct.unpack("<BBBBHB", body[:7])
                ep = _Desc(bLength=f[0], bDescriptorType=f[1], bEndpointAddress=f[2], bmAttributes=f[3],
                           wMaxPacketSize=f[4], bInterval=f[5], bRefresh=0, bSynchAddress=0, extra_descriptors=[])
                if intf is not None:
                    intf.endpoints.append(ep)
                last = ep
            elif last is not None:
                last.extra_descriptors.extend(body)
            i += length

    # enumeration and descriptors
    def enumerate_devices(self):
        try:
            self._connection()
        except (OSError, ConnectionError, usb.core.USBError):
            return []
        return [self]

    def get_device_descriptor(self, dev):
        return self.device_desc

    def get_configuration_descriptor(self, dev, config):
        if config != 0:
            raise IndexError("configuration index out of range")
        return self.config

    def get_interface_descriptor(self, dev, intf, alt, config):
        if config != 0 or intf >= len(self.interfaces) or alt >= len(self.interfaces[intf]):
            raise IndexError("interface or alternate setting out of range")
        return self.interfaces[intf][alt]

    def get_endpoint_descriptor(self, dev, ep, intf, alt, config):
        eps = self.get_interface_descriptor(dev, intf, alt, config).endpoints
        if ep >= len(eps):
            raise IndexError("endpoint index out of range")
        return eps[ep]

    # handles
    def open_device(self, dev):
        self._connection()
        return self

    def close_device(self, dev_handle):
        pass

    def set_configuration(self, dev_handle, config_value):
        self._ctrl(0x00, 9, config_value, 0, b"", timeout=5)

    def get_configuration(self, dev_handle):
        return self._ctrl(0x80, 8, 0, 0, 1, timeout=5)[0]

    def set_interface_altsetting(self, dev_handle, intf, altsetting):
        self._ctrl(0x01, 11, altsetting, intf, b"", timeout=5)

    def claim_interface(self, dev_handle, intf):
        pass

    def release_interface(self, dev_handle, intf):
        pass

    def is_kernel_driver_active(self, dev_handle, intf):
        return False

    def detach_kernel_driver(self, dev_handle, intf):
        pass

    def attach_kernel_driver(self, dev_handle, intf):
        pass

    def clear_halt(self, dev_handle, ep):
        self._ctrl(0x02, 1, 0, ep, b"", timeout=5)

    def reset_device(self, dev_handle):
        # A port reset, as a hub does it: the server resets and addresses the device again.
        self._ctrl(0x23, 3, 4, 1, b"", timeout=5)

    # transfers
    def _io(self, ep, data_or_buff, timeout, direction):
        t = None if not timeout else timeout / 1000.0
        try:
            if direction == 1:
                status, data = self.conn.submit(ep & 0x0F, 1, len(data_or_buff), timeout=t)
                _raise_for(status)
                n = len(data)
                data_or_buff[:n] = array.array("B", data)
                return n
            status, n = self.conn.submit(ep & 0x0F, 0, len(data_or_buff), data=bytes(data_or_buff), timeout=t)
            _raise_for(status)
            return n
        except UsbipTimeout:
            raise usb.core.USBTimeoutError("Operation timed out", -7, errno.ETIMEDOUT)

    def bulk_write(self, dev_handle, ep, intf, data, timeout):
        return self._io(ep, data, timeout, 0)

    def bulk_read(self, dev_handle, ep, intf, buff, timeout):
        return self._io(ep, buff, timeout, 1)

    intr_write = bulk_write
    intr_read = bulk_read

    def ctrl_transfer(self, dev_handle, bmRequestType, bRequest, wValue, wIndex, data, timeout):
        t = None if not timeout else timeout / 1000.0
        try:
            if bmRequestType & 0x80:
                status, payload = self.conn.control(bmRequestType, bRequest, wValue, wIndex, len(data), timeout=t)
                _raise_for(status)
                data[:len(payload)] = array.array("B", payload)
                return len(payload)
            status, n = self.conn.control(bmRequestType, bRequest, wValue, wIndex, bytes(data), timeout=t)
            _raise_for(status)
            return n
        except UsbipTimeout:
            raise usb.core.USBTimeoutError("Operation timed out", -7, errno.ETIMEDOUT)


def install(host="127.0.0.1", port=3240, busid="1-1"):
    """Makes pyusb's default backend (and so pyvisa-py) use the USB/IP device; returns the backend."""
    backend = UsbipBackend(host, port, busid)
    usb.backend.libusb1.get_backend = lambda find_library=None: backend
    return backend
