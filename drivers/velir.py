"""PyMeasure instrument class of the VELIR programmable resistance decade box.

Any VISA resource of the box works: its virtual serial port (``ASRL/dev/ttyACM0::INSTR``, or
``ASRL<state>/ttyVELIR::INSTR`` on velir-sim), its USBTMC interface
(``USB0::0x1209::0x0001::<serial>::INSTR``) or velir-sim's SCPI socket
(``TCPIP::127.0.0.1::5025::SOCKET``)::

    from velir import Velir

    box = Velir("TCPIP::127.0.0.1::5025::SOCKET")
    box.resistance = 1500            # ohms, 0 to 10 MOhm in steps of 0.1 Ohm
    print(box.actual_resistance)     # what the terminals hold (NaN while open)
    box.switching_mode = "make"      # "normal", "make" (before break), "break" (before make)
    box.terminals_open = True        # the terminals open; a new resistance closes them
    box.check_errors()               # [] or [(code, message), ...]
"""

import logging

from pymeasure.instruments import Instrument
from pymeasure.instruments.validators import strict_discrete_set, strict_range

log = logging.getLogger(__name__)
log.addHandler(logging.NullHandler())


def _unquote(text):
    """Text replies come in double quotes: '"VELIR-004711,1.4.2"'."""
    text = text.strip()
    return text[1:-1] if len(text) >= 2 and text[0] == text[-1] == '"' else text


def _parse_error(entry):
    """'-113,"Undefined header;FOO"' -> (-113, 'Undefined header;FOO')."""
    code, _, message = _unquote(entry).partition(",")
    return int(code), _unquote(message)


class Velir(Instrument):
    """The VELIR over any of its VISA resources.

    :param adapter: a VISA resource name or a PyMeasure adapter
    :param kwargs: passed to the VISA adapter; replies end in a line feed, which is the default
        termination here, and the pure-Python VISA back end (``visa_library="@py"``) is the
        default library
    """

    MAX_RESISTANCE = 10e6

    def __init__(self, adapter, name="VELIR decade box", **kwargs):
        if isinstance(adapter, str):
            kwargs.setdefault("visa_library", "@py")
            kwargs.setdefault("read_termination", "\n")
            kwargs.setdefault("write_termination", "\n")
            kwargs.setdefault("timeout", 5000)
        # The SCPI basics are properties of this class: the base class would set them on the
        # instance, where a property does not work.
        super().__init__(adapter, name, includeSCPI=False, **kwargs)

    resistance = Instrument.control(
        "SOUR:RES?", "SOUR:RES %.1f",
        """The requested resistance in ohms (0 to 10 MOhm, steps of 0.1 Ohm). Setting the value
        already set moves no relay.""",
        validator=strict_range, values=[0, MAX_RESISTANCE])

    actual_resistance = Instrument.measurement(
        "SOUR:RES:ACT?",
        """The resistance the terminals hold according to the adjustment data, in ohms; NaN while
        the terminals are open or after a raw stage.""")

    switching_mode = Instrument.control(
        "SOUR:RES:SWIT:MODE?", "SOUR:RES:SWIT:MODE %s",
        """How the relays change: "normal", "make" (make before break) or "break" (break before
        make).""",
        validator=strict_discrete_set, values={"normal": "NORM", "make": "MAKE", "break": "BRE"},
        map_values=True)

    terminals_open = Instrument.control(
        "SOUR:RES:OPEN?", "SOUR:RES:OPEN %d",
        """True while the terminals are open. A new resistance closes them.""",
        validator=strict_discrete_set, values={True: 1, False: 0}, map_values=True)

    autosave = Instrument.control(
        "SYST:ASAV?", "SYST:ASAV %d",
        """True when the settings are stored 5 s after their last change.""",
        validator=strict_discrete_set, values={True: 1, False: 0}, map_values=True)

    sleep_enabled = Instrument.control(
        "SYST:SLE:ENAB?", "SYST:SLE:ENAB %d",
        """True when the box goes to sleep after sleep_time without commands.""",
        validator=strict_discrete_set, values={True: 1, False: 0}, map_values=True)

    sleep_time = Instrument.control(
        "SYST:SLE:TIME?", "SYST:SLE:TIME %d",
        """Idle time before the automatic sleep, in seconds (30 to 3600, steps of 10).""",
        validator=strict_range, values=[30, 3600])

    battery_voltage = Instrument.measurement("SYST:BATT:VOLT?", """The battery voltage in volts.""")

    error_count = Instrument.measurement(
        "SYST:ERR:COUN?", """The number of entries in the error queue.""", get_process=int)

    status = Instrument.measurement(
        "*STB?", """The status byte (bit 2: the error queue holds an entry).""", get_process=int)

    standard_event_status = Instrument.measurement(
        "*ESR?", """The standard event status register; reading clears it.""", get_process=int)

    @property
    def id(self):
        """The identification: name with serial number, and firmware version."""
        return _unquote(self.ask("*IDN?"))

    def next_error(self):
        """Removes the oldest error from the queue: (code, message); (0, "No error") when empty."""
        return _parse_error(self.ask("SYST:ERR?"))

    def check_errors(self):
        """Reads the whole error queue; returns [(code, message), ...], oldest first, and logs
        each entry."""
        errors = []
        for _ in range(12):  # the queue holds at most 11 entries
            code, message = self.next_error()
            if code == 0:
                break
            log.warning("%s: error %d, %s", self.name, code, message)
            errors.append((code, message))
        return errors

    def wait_for_completion(self):
        """Returns once every command sent before has been carried out."""
        return int(self.ask("*OPC?")) == 1

    def clear(self):
        """Empties the error queue (*CLS)."""
        self.write("*CLS")

    def reset(self):
        """Resettable settings to their defaults; every relay is driven (*RST)."""
        self.write("*RST")

    def save(self):
        """Stores the settings in the EEPROM now (*SAV)."""
        self.write("*SAV")

    def recall(self):
        """Recalls the stored settings (*RCL)."""
        self.write("*RCL")

    def sleep(self):
        """Puts the box to sleep; the next command wakes it."""
        self.write("SYST:SLE")

    def shutdown(self):
        """Closes the connection."""
        connection = getattr(self.adapter, "connection", None)
        if connection is not None:
            connection.close()
        super().shutdown()
