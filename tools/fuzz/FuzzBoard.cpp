#include "FuzzBoard.h"

#include "Application/HwSettings.h"
#include "Application/Instrument.h"
#include "Application/ParseTable.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/MainLoop.h"
#include "BaseSystem/ScpiParser/Commands.h"
#include "BaseSystem/Startup.h"
#include "BaseSystem/StmAssert.h"
#include "BoardPeripherals.h"
#include "FreshFirmware.h"
#include "HalCortex.h"
#include "SimBoard.h"
#include "SimEeprom.h"
#include "SimGpio.h"
#include "SimRelayBoard.h"
#include "SimUart.h"
#include "SimUsbHost.h"
#include "SimUsbPort.h"
#include "UsbTestHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace
{
constexpr uint64_t kWatchNs = 50'000'000;
// The host polls every millisecond: often enough for a firmware that waits in steps of 1 ms, and
// seconds of time stay cheap.
constexpr uint64_t kHostPumpNs = 1'000'000;
unsigned long g_faultTurns = 0;
Sim::EventId g_watch = 0;
std::unique_ptr<UsbTestHost> g_host;
std::vector<uint8_t> g_lastControl;
std::vector<Sim::UsbHostController::Id> g_submitted;

using Fuzz::fail;

// The harness acts as the host between seam calls of the firmware: an interrupt that the board
// raised meanwhile (a packet taken during the last poll) and that the firmware has not masked
// would have run long before the host's next step.
void settle()
{
    Sim::serviceInterrupts();
}

// The fault loop serves interrupts and lets the clock jump to the next event, so an event
// finds a firmware parked there.
void watch()
{
    if (StmAssert::faultLoopTurns != g_faultTurns)
        fail("the firmware stopped in its fault loop (assertion or _Error_Handler)");
    g_watch = Sim::schedule(Sim::nowNs() + kWatchNs, watch);
}

Error::Info doNothing(const ParameterList*, const std::vector<unsigned long>&, const std::vector<std::any>&)
{
    return {};
}

bool neutralised(const char* header)
{
    for (const char* h : {"SYSTem:BOOTloader", "SYSTem:RESTart", "SYSTem:FPReset", "SYSTem:SLEep[:NOW]"})
        if (std::strcmp(h, header) == 0)
            return true;
    return false;
}

void neutralise(Node& node)
{
    // Stand-ins live as long as the process: the table's commands are static too.
    static std::map<const Command*, std::unique_ptr<Command>> standIns;
    if (node.m_command && neutralised(node.m_command->m_header))
    {
        auto& s = standIns[node.m_command];
        if (!s)
            s = std::make_unique<Command>(node.m_command->m_header, *node.m_command->m_setParams, doNothing,
                                          nullptr);
        node.m_command = s.get();
    }
    if (node.m_optionalChild)
        neutralise(*node.m_optionalChild);
    for (auto& e : node.m_children)
        if (e.m_node)
            neutralise(*e.m_node);
}
} // namespace

namespace Fuzz
{
void fail(const char* what)
{
    std::fprintf(stderr, "fuzz: %s (FUZZ_TRACE=1 shows the trace)\n", what);
    std::abort();
}

void checkRelayRules()
{
    const auto& v = Sim::RelayBoard::violations();
    if (!v.empty())
        fail(("the relay driver broke a rule of the relay board: " + v.front().what).c_str());
}

void freshBoard()
{
    Sim::Eeprom::reset();
    Sim::RelayBoard::reset();
    restartBoard();
}

void restartBoard()
{
    if (g_host)
        stopInstrument();
    Sim::setResetHandler(
        [](Sim::ResetCause cause)
        { fail((std::string("the board was reset: ") + Sim::resetCauseName(cause)).c_str()); });
    Sim::BoardConfig config;
    config.hostThreadPeers = false;
    // FUZZ_TRACE=1 shows the firmware's trace when an input is replayed.
    static const bool trace = std::getenv("FUZZ_TRACE") != nullptr;
    restartFirmwareState(config, trace ? stderr : nullptr, false);
    g_faultTurns = StmAssert::faultLoopTurns;
    g_watch = Sim::schedule(Sim::nowNs() + kWatchNs, watch);
}

Commands& buildInstrument()
{
    HWSETTINGS::initialize();
    Commands& commands = Instrument::build();
    neutralise(*commands.m_root);
    return commands;
}

void startInstrument()
{
    Sim::UsbPort::resetModel();
    ::startInstrument();
    neutralise(*ParseTable::commands().m_root);
    g_host = std::make_unique<UsbTestHost>(kHostPumpNs);
    if (!g_host->attach())
        fail("the USB host could not enumerate the device");
}

void stopInstrument()
{
    g_submitted.clear();
    if (g_host)
    {
        g_host->detach();
        g_host.reset();
    }
    Sim::UsbPort::resetModel();
}

void mainLoopPass()
{
    ::mainLoopPass();
    advanceMs(1);
}

void drainHost()
{
    takeCdc();
}

std::string takeCdc()
{
    return g_host ? g_host->takeCdc() : std::string();
}

int controlTransfer(uint8_t bm, uint8_t request, uint16_t value, uint16_t index, uint16_t length)
{
    settle();
    Sim::UsbTransfer t;
    t.type = Sim::UsbTransferType::Control;
    t.setup = Sim::usbSetupPacket(bm, request, value, index, length);
    if (!(bm & 0x80))
        t.data.resize(length);
    const int status = g_host->controller().runSync(
        t, [] { Sim::serviceInterrupts(); }, 50);
    g_lastControl = t.data;
    return status;
}

void submitOut(uint8_t endpoint, std::vector<uint8_t> bytes)
{
    settle();
    auto t = std::make_unique<Sim::UsbTransfer>();
    t->endpoint = endpoint;
    t->data = std::move(bytes);
    g_submitted.push_back(g_host->controller().submit(std::move(t)));
}

void submitIn(uint8_t endpoint, uint32_t length)
{
    settle();
    auto t = std::make_unique<Sim::UsbTransfer>();
    t->endpoint = endpoint;
    t->length = length;
    g_submitted.push_back(g_host->controller().submit(std::move(t)));
}

Sim::UsbHostController& hostController()
{
    return g_host->controller();
}

void cancelSubmitted()
{
    settle();
    for (auto id : g_submitted)
        g_host->controller().cancel(id);
    g_submitted.clear();
}

std::vector<uint8_t> readBulkIn(uint32_t length)
{
    return read(0x81, length);
}

const std::vector<uint8_t>& lastControlData()
{
    return g_lastControl;
}

void readInterrupt()
{
    read(0x84, 2);
}

std::vector<uint8_t> read(uint8_t endpoint, uint32_t length)
{
    settle();
    Sim::UsbTransfer t;
    t.endpoint = endpoint;
    t.length = length;
    g_host->controller().runSync(
        t, [] { Sim::serviceInterrupts(); }, 20);
    return t.data;
}

void advanceMs(double ms)
{
    Sim::advanceNs(static_cast<uint64_t>(ms * 1e6));
}
} // namespace Fuzz
