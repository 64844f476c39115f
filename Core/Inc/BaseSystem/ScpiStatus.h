// IEEE 488.2 / SCPI status model: the status byte, the standard event status register and the
// OPERation and DEVice register sets. One set for the whole device, shared by all remote channels.
#pragma once

#include <cstdint>

namespace ScpiStatus
{
class StatusRegister;

class IRegister
{
public:
    virtual void SetBit(uint8_t bit, bool value) = 0;
    virtual void ClearBit(uint8_t bit) = 0;
    virtual void Clear() = 0;

protected:
    ~IRegister() = default;
};

// 16-bit SCPI register set: condition, transition filters, event and enable.
class Register : public IRegister
{
public:
    constexpr Register(StatusRegister* parentRegister, uint8_t bit) : parent(parentRegister), bitInParent(bit)
    {
    }

    // Sets or clears a condition bit; a change the transition filters pass latches the event bit.
    void SetBit(uint8_t bit, bool value) override;
    void ClearBit(uint8_t bit) override;
    // Clears the events without updating the summary.
    void Clear() override;
    // Destructive read of the events; drops the summary.
    uint16_t GetEvent();
    // Pushes the summary (events AND enable) to the parent, e.g. after a new enable mask.
    void Update();

    StatusRegister* parent;
    uint8_t bitInParent;
    uint16_t condition = 0;
    uint16_t ptr = 0xFFFF;
    uint16_t ntr = 0;
    uint16_t event = 0;
    uint16_t enable = 0;

private:
    void propagate(bool summary);
};

// 8-bit IEEE 488.2 register (status byte, standard event status register).
class StatusRegister : public IRegister
{
public:
    using Callback = void (*)();

    constexpr StatusRegister(Callback cb, StatusRegister* parentRegister, uint8_t bit, bool clearsOnRead)
        : callback(cb), parent(parentRegister), bitInParent(bit), clearOnRead(clearsOnRead)
    {
    }

    // Setting a bit propagates the summary on every call, also when the bit was already set.
    void SetBit(uint8_t bit, bool value) override;
    void ClearBit(uint8_t bit) override;
    // Zeroes the register and drops the summary in the parent; never calls the callback.
    void Clear() override;
    void Update();
    // The register's bits; clears them when the register clears on read.
    uint8_t read();

    Callback callback; // used instead of a parent when there is none
    StatusRegister* parent;
    uint8_t bitInParent;
    uint8_t value = 0;
    uint8_t enable = 0;
    bool clearOnRead;

private:
    void propagate(bool summary);
};

// Receives the status byte (with bit 6, request service, set) whenever a service request is due.
class ISrqObserver
{
public:
    virtual void notifySrq(uint8_t statusByte) = 0;

protected:
    ~ISrqObserver() = default;
};

// Status byte bits.
inline constexpr uint8_t StbDeviceSummary = 1;
inline constexpr uint8_t StbErrorQueue = 2;
inline constexpr uint8_t StbMessageAvailable = 4;
inline constexpr uint8_t StbEventSummary = 5;
inline constexpr uint8_t StbRequestService = 6;
inline constexpr uint8_t StbOperationSummary = 7;

extern StatusRegister Stb;
extern StatusRegister Esr;
extern Register Operation;
extern Register Device;

void registerSrqObserver(ISrqObserver* observer);
void unregisterSrqObserver(ISrqObserver* observer);
// The status byte's callback: notifies every observer in ascending address order.
void SrqCallback();
// STATus:PRESet; the registers keep their state.
void Preset();
} // namespace ScpiStatus
