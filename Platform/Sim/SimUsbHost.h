// A USB host controller on the simulated cable: it runs transfers (control, bulk, interrupt) on
// the device controller the way a PC's host controller does, packet by packet, retrying on NAK
// for as long as the transfer stays queued. The USB/IP server, the built-in host and the unit
// tests all drive the device through it.
//
// Transfers queue per endpoint and complete in order; completions run on the thread that calls
// poll(), with the controller's lock held, so cancel() and completion never race.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Sim
{
// Completion status of a transfer: negative Linux errno values, as USB/IP carries them.
namespace UsbStatus
{
inline constexpr int Ok = 0;
inline constexpr int NoEntry = -2;     // ENOENT: cancelled synchronously
inline constexpr int NoDevice = -19;   // ENODEV
inline constexpr int Pipe = -32;       // EPIPE: endpoint stalled
inline constexpr int Protocol = -71;   // EPROTO
inline constexpr int Overflow = -75;   // EOVERFLOW: babble
inline constexpr int ConnReset = -104; // ECONNRESET: unlinked
inline constexpr int Shutdown = -108;  // ESHUTDOWN: device gone
inline constexpr int RemoteIo = -121;  // EREMOTEIO: short packet with SHORT_NOT_OK
inline constexpr int TimedOut = -110;  // ETIMEDOUT (only the synchronous helpers use it)
} // namespace UsbStatus

enum class UsbTransferType : uint8_t
{
    Control,
    Bulk,
    Interrupt,
};

struct UsbTransfer
{
    uint8_t endpoint = 0; // address with direction bit; control: 0x80 for a device-to-host request
    UsbTransferType type = UsbTransferType::Bulk;
    std::array<uint8_t, 8> setup{};
    std::vector<uint8_t> data; // OUT: the bytes to send; IN: the bytes received
    uint32_t length = 0;       // IN: room (control: wLength); OUT: data.size()
    bool zeroPacket = false;   // OUT: end a multiple of the packet size with a zero-length packet
    bool shortNotOk = false;   // IN: a short transfer completes with RemoteIo
    int status = UsbStatus::Ok;
    uint32_t actual = 0;
    std::function<void(UsbTransfer&)> onComplete;

    // progress, kept by the controller
    enum class Stage : uint8_t
    {
        Setup,
        DataIn,
        DataOut,
        StatusIn,
        StatusOut,
        Bulk,
        ZeroPacket,
    } stage = Stage::Setup;
    uint32_t offset = 0;
};

class UsbHostController
{
public:
    using Id = uint64_t;

    UsbHostController() = default;
    ~UsbHostController();
    UsbHostController(const UsbHostController&) = delete;
    UsbHostController& operator=(const UsbHostController&) = delete;

    Id submit(std::unique_ptr<UsbTransfer> transfer);
    // Removes a queued transfer without completing it; false when it is unknown or done.
    bool cancel(Id id);
    // Removes every queued transfer without completing them.
    void cancelAll();
    size_t queued() const;

    // Runs every endpoint's head transfer as far as the device lets it; true when anything moved.
    bool poll();

    // Bus reset, then SET_ADDRESS(address) queued on endpoint 0, as a hub and host do when a
    // device is plugged in. Queued transfers of other endpoints stay (the caller cancels them).
    void busReset(uint8_t address = 1);

    // Polls on a thread of its own until stop().
    void start();
    void stop();

    // Runs one transfer to completion, polling on the calling thread (the controller thread must
    // not be running). serve is called between polls (tests serve the firmware's interrupts there).
    int runSync(UsbTransfer& transfer, const std::function<void()>& serve, unsigned maxRounds = 10000);
    // Runs one transfer while the controller thread runs, waiting at most timeoutMs for it
    // (then it is cancelled and TimedOut returned).
    int transferSync(UsbTransfer& transfer, unsigned timeoutMs);

private:
    struct Entry
    {
        Id id;
        std::unique_ptr<UsbTransfer> transfer;
    };
    // true: finished (status set)
    bool step(UsbTransfer& t, bool& progressed);

    mutable std::recursive_mutex m_mutex;
    std::map<uint8_t, std::deque<Entry>> m_queues;
    Id m_nextId = 1;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

// What a host learns of the device when it enumerates it.
struct UsbDeviceInfo
{
    std::vector<uint8_t> device;        // device descriptor
    std::vector<uint8_t> configuration; // the whole configuration descriptor
    struct Interface
    {
        uint8_t number, cls, subclass, protocol;
    };
    std::vector<Interface> interfaces;
    // Transfer type of each endpoint by address (index: number | 16 for IN): 2 bulk, 3 interrupt,
    // 0 not present.
    std::array<uint8_t, 32> endpointType{};
    uint16_t idVendor() const { return device.size() >= 18 ? uint16_t(device[8] | device[9] << 8) : 0; }
    uint16_t idProduct() const { return device.size() >= 18 ? uint16_t(device[10] | device[11] << 8) : 0; }
    uint16_t bcdDevice() const { return device.size() >= 18 ? uint16_t(device[12] | device[13] << 8) : 0; }
    uint8_t endpointTypeOf(uint8_t address) const
    {
        return endpointType[(address & 0x0F) | (address & 0x80 ? 16 : 0)];
    }
};

// Resets the device, gives it the address and reads its descriptors, as a PC does when the
// device is plugged in (the controller thread must run). False when the device does not answer.
bool usbEnumerate(UsbHostController& host, uint8_t address, UsbDeviceInfo& info, unsigned timeoutMs = 2000);
// Parses a configuration descriptor into info (interfaces and endpoint types).
void usbParseConfiguration(UsbDeviceInfo& info);

// SETUP packet of a request.
std::array<uint8_t, 8> usbSetupPacket(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                      uint16_t wIndex, uint16_t wLength);
} // namespace Sim
