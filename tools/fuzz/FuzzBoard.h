// The simulated board for the fuzz harnesses: every input starts from the same freshly reset
// board in manual time, so that a finding replays from its input file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Commands;

namespace Sim
{
class UsbHostController;
}

namespace Fuzz
{
// A reset board: blank EEPROM, relays open, every firmware module at its start values, trace
// discarded. A reset of the board or a firmware parked in its fault loop from here on aborts
// the run, so that libFuzzer reports it with the input that led there.
void freshBoard();
// A reset of the same board: RAM state gone, the EEPROM and the latching relays as they were.
void restartBoard();
// The instrument's command table on the fresh board, as the unit tests build it. The commands
// that legitimately reset the board or wait for a touch (SYSTem:BOOTloader, SYSTem:RESTart,
// SYSTem:FPReset, SYSTem:SLEep[:NOW]) are answered without doing anything.
Commands& buildInstrument();
// The whole firmware started as on power-up, with a USB host that has enumerated the device.
void startInstrument();
void stopInstrument();
// One pass of the main loop and a millisecond of time.
void mainLoopPass();
// The host side: what the device sent on the CDC function is read and dropped.
void drainHost();
// Runs a class request on the USBTMC interface from the host (a control transfer).
int controlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                    uint16_t wLength);
// Reads the USBTMC bulk-IN endpoint for a while; the bytes are dropped.
std::vector<uint8_t> readBulkIn(uint32_t length);
// The data stage of the last control transfer.
const std::vector<uint8_t>& lastControlData();
// Transfers the host runs on its own while the firmware goes on: they reach the firmware through
// its USB interrupt whenever the host polls, in the middle of a main loop pass too.
void submitOut(uint8_t endpoint, std::vector<uint8_t> bytes);
void submitIn(uint8_t endpoint, uint32_t length);
// The started instrument's USB host controller (polled on the firmware thread while it waits).
Sim::UsbHostController& hostController();
// The host gives up what it still has under way.
void cancelSubmitted();
// Reads the USB488 interrupt endpoint (status byte notifications) for a while.
void readInterrupt();
std::vector<uint8_t> read(uint8_t endpoint, uint32_t length);
void advanceMs(double ms);
// What the device sent on the CDC function since the last call.
std::string takeCdc();
// Fails when the relay driver broke a rule of the relay board (coil timing, both coils of a
// relay, pulses without supply, ...): no host input may make it do that.
void checkRelayRules();
// Reports a fault found by a harness's own check and aborts.
[[noreturn]] void fail(const char* what);
} // namespace Fuzz
