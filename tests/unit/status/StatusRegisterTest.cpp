#include "BaseSystem/ScpiStatus.h"
#include "FirmwareTest.h"
#include "HalCortex.h"

#include <vector>

using namespace ScpiStatus;

namespace
{
struct Recorder : ISrqObserver
{
    std::vector<uint8_t> bytes;
    std::vector<const Recorder*>* order = nullptr;
    void notifySrq(uint8_t statusByte) override
    {
        bytes.push_back(statusByte);
        if (order)
            order->push_back(this);
    }
};

class StatusRegisterTest : public FirmwareTest
{
};

TEST_F(StatusRegisterTest, StartsAsWired)
{
    EXPECT_EQ(Stb.value, 0);
    EXPECT_EQ(Stb.parent, nullptr);
    EXPECT_EQ(Esr.parent, &Stb);
    EXPECT_EQ(Esr.bitInParent, 5);
    EXPECT_TRUE(Esr.clearOnRead);
    EXPECT_FALSE(Stb.clearOnRead);
    EXPECT_EQ(Operation.parent, &Stb);
    EXPECT_EQ(Operation.bitInParent, 7);
    EXPECT_EQ(Device.bitInParent, 1);
    EXPECT_EQ(Operation.ptr, 0xFFFF);
    EXPECT_EQ(Device.ntr, 0);
}

TEST_F(StatusRegisterTest, EnabledStatusByteBitNotifiesEveryObserverWithRequestServiceSet)
{
    Recorder obs[2];
    std::vector<const Recorder*> order;
    obs[0].order = obs[1].order = &order;
    registerSrqObserver(&obs[1]);
    registerSrqObserver(&obs[0]);
    registerSrqObserver(&obs[0]); // present at most once

    Stb.SetBit(4, true); // nothing enabled yet
    EXPECT_TRUE(order.empty());

    Stb.enable = 1u << 2;
    Stb.SetBit(2, true);
    Stb.ClearBit(4); // a change that leaves an enabled bit set notifies as well
    Stb.ClearBit(4); // no change: no notification
    EXPECT_EQ(obs[0].bytes, (std::vector<uint8_t>{0x54, 0x44}));
    EXPECT_EQ(obs[1].bytes, (std::vector<uint8_t>{0x54, 0x44}));
    EXPECT_EQ(order, (std::vector<const Recorder*>{&obs[0], &obs[1], &obs[0], &obs[1]}));
    EXPECT_EQ(Stb.read(), 0x04); // request service is never held
    EXPECT_EQ(Stb.read(), 0x04); // reading the status byte changes nothing
    EXPECT_NE(takeTrace().find("SRQ SRQ SRQ SRQ SRQ"), std::string::npos);

    unregisterSrqObserver(&obs[1]);
    Stb.SetBit(2, true); // setting a set bit notifies again
    Stb.ClearBit(2);     // nothing enabled remains set: no notification
    EXPECT_EQ(obs[0].bytes, (std::vector<uint8_t>{0x54, 0x44, 0x44}));
    EXPECT_EQ(obs[1].bytes.size(), 2u);
    unregisterSrqObserver(&obs[0]);
}

TEST_F(StatusRegisterTest, StandardEventRegisterSummaryAndDestructiveRead)
{
    Esr.enable = 1;
    Esr.SetBit(0, true); // *OPC
    EXPECT_EQ(Stb.value, 1u << 5);
    EXPECT_EQ(Esr.read(), 1);
    EXPECT_EQ(Stb.value, 0);
    EXPECT_EQ(Esr.read(), 0);

    // a new enable mask without Update takes effect only at the next change
    Esr.enable = 0;
    Esr.SetBit(0, true);
    EXPECT_EQ(Stb.value, 0);
    Esr.enable = 1;
    EXPECT_EQ(Stb.value, 0);
    Esr.Update();
    EXPECT_EQ(Stb.value, 1u << 5);

    // Clear drops the summary but never calls a callback
    Recorder obs;
    registerSrqObserver(&obs);
    Stb.enable = 0xFF;
    Esr.Clear();
    EXPECT_EQ(Esr.value, 0);
    EXPECT_EQ(Stb.value, 0);
    EXPECT_TRUE(obs.bytes.empty());
    unregisterSrqObserver(&obs);
}

TEST_F(StatusRegisterTest, TransitionFiltersDecideWhichConditionChangesLatchAnEvent)
{
    struct Step
    {
        uint8_t bit;
        bool value;
    };
    const struct
    {
        const char* name;
        uint16_t ptr, ntr;
        std::vector<Step> steps;
        uint16_t condition, event;
    } cases[] = {
        {"rise latches by default", 0xFFFF, 0, {{3, true}}, 0x0008, 0x0008},
        {"fall ignored by default", 0xFFFF, 0, {{3, true}, {3, false}}, 0, 0x0008},
        {"rise filtered out", 0xFFF7, 0, {{3, true}}, 0x0008, 0},
        {"fall latches with ntr", 0, 0x0008, {{3, true}, {3, false}}, 0, 0x0008},
        {"setting a set bit is no rise",
         0xFFFF,
         0,
         {{3, true}, {3, false}, {3, true}, {3, true}},
         0x0008,
         0x0008},
        {"clearing a clear bit is no fall", 0, 0xFFFF, {{3, false}}, 0, 0},
        {"bit 15 is the last", 0xFFFF, 0, {{15, true}}, 0x8000, 0x8000},
        {"bit 16 is beyond the register", 0xFFFF, 0xFFFF, {{16, true}, {16, false}}, 0, 0},
        {"bit 32 selects nothing", 0xFFFF, 0xFFFF, {{32, true}, {200, true}}, 0, 0},
    };
    for (const auto& c : cases)
    {
        Register r{nullptr, 0};
        r.ptr = c.ptr;
        r.ntr = c.ntr;
        for (const Step& s : c.steps)
            r.SetBit(s.bit, s.value);
        EXPECT_EQ(r.condition, c.condition) << c.name;
        EXPECT_EQ(r.GetEvent(), c.event) << c.name;
        EXPECT_EQ(r.event, 0) << c.name;
    }
}

TEST_F(StatusRegisterTest, RegisterSummaryReachesTheStatusByteThroughItsEnableMask)
{
    Recorder obs;
    registerSrqObserver(&obs);
    Stb.enable = 1u << 7;

    Operation.SetBit(2, true);
    EXPECT_EQ(Stb.value, 0); // event latched, not enabled
    Operation.enable = 1u << 2;
    Operation.Update(); // STATus:OPERation:ENABle
    EXPECT_EQ(Stb.value, 1u << 7);
    EXPECT_EQ(obs.bytes, (std::vector<uint8_t>{0xC0}));

    Operation.Clear(); // events gone, summary kept until the next update
    EXPECT_EQ(Operation.event, 0);
    EXPECT_EQ(Stb.value, 1u << 7);
    Operation.SetBit(5, true);
    EXPECT_EQ(Operation.GetEvent(), 1u << 5);
    EXPECT_EQ(Stb.value, 0);

    Device.enable = 1;
    Device.ClearBit(0); // no condition change
    Device.SetBit(0, true);
    EXPECT_EQ(Stb.value, 1u << 1);
    Device.SetBit(0, false);
    EXPECT_EQ(Stb.value, 1u << 1); // falls are filtered out by default
    unregisterSrqObserver(&obs);
}

TEST_F(StatusRegisterTest, ObserverThatChangesTheStatusByteIsNotNotifiedRecursively)
{
    struct Pusher : ISrqObserver
    {
        int calls = 0;
        void notifySrq(uint8_t) override
        {
            ++calls;
            Stb.SetBit(4, true); // e.g. a FIFO push from the notification path
        }
    } pusher;
    registerSrqObserver(&pusher);
    Stb.enable = 1u << 4;
    Stb.SetBit(4, true);
    EXPECT_EQ(pusher.calls, 1);
    unregisterSrqObserver(&pusher);
}

TEST_F(StatusRegisterTest, ChangesRunWithInterruptsMaskedAndRestoreTheMask)
{
    struct Probe : ISrqObserver
    {
        bool maskedDuringNotify = false;
        void notifySrq(uint8_t) override { maskedDuringNotify = !Hal::interruptsEnabled(); }
    } probe;
    registerSrqObserver(&probe);
    Stb.enable = 1;
    Stb.SetBit(0, true);
    EXPECT_TRUE(probe.maskedDuringNotify);
    EXPECT_TRUE(Hal::interruptsEnabled());

    Hal::disableInterrupts();
    Stb.SetBit(0, true);
    Operation.SetBit(0, true);
    EXPECT_FALSE(Hal::interruptsEnabled());
    Hal::enableInterrupts();
    unregisterSrqObserver(&probe);
}
TEST_F(StatusRegisterTest, ObserverMayUnregisterItselfWhileNotified)
{
    struct Leaver : ISrqObserver
    {
        int calls = 0;
        void notifySrq(uint8_t) override
        {
            ++calls;
            unregisterSrqObserver(this);
        }
    } leavers[3];
    for (auto& l : leavers)
        registerSrqObserver(&l);
    Stb.enable = 1;
    Stb.SetBit(0, true);
    Stb.SetBit(0, true);
    for (auto& l : leavers)
        EXPECT_EQ(l.calls, 1);
}
} // namespace
