// velir-sim: the VELIR firmware on the simulated board, reachable like the instrument.
//
// This process supervises: it owns what must outlive a reset of the firmware (the serial port,
// the HTTP port) and runs the firmware in a child process that it starts again after every reset.
#include "SimAdc.h"
#include "SimBoard.h"
#include "SimBoardApi.h"
#include "SimFrontPanel.h"
#include "SimHttpApi.h"
#include "SimOptions.h"
#include "SimRelayApi.h"
#include "SimScpiConsole.h"
#include "SimSerialPort.h"
#include "SimStateLock.h"
#include "SimSupervisor.h"
#include "SimUart.h"
#include "SimUsbBridge.h"
#include "SimUsbip.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// The firmware's power-on entry (its main, renamed for the host build).
int velir_firmware_main();

namespace
{
unsigned g_boot = 1; // starts of the firmware; the firmware process inherits it

void onSignal(int)
{
    Sim::stopSupervised();
}

int boundPort(int fd)
{
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0 ? ntohs(addr.sin_port) : -1;
}
} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = Sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options)
    {
        std::fprintf(stderr, "velir-sim: %s\n%s", error.c_str(), Sim::usageText());
        return 2;
    }
    if (options->help)
    {
        std::fputs(Sim::usageText(), stdout);
        return 0;
    }

    std::error_code ec;
    std::filesystem::create_directories(options->stateDir, ec);
    if (ec)
    {
        std::fprintf(stderr, "velir-sim: cannot create the state folder %s: %s\n", options->stateDir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    // Before anything in the folder is touched: another velir-sim may be using it.
    const int stateLock = Sim::StateLock::acquire(options->stateDir, error);
    if (stateLock < 0)
    {
        std::fprintf(stderr, "velir-sim: %s\n", error.c_str());
        return 1;
    }
    Sim::SerialPort::Port port =
        Sim::SerialPort::create((std::filesystem::path(options->stateDir) / "ttyVELIR").string(), error);
    if (port.masterFd < 0)
    {
        std::fprintf(stderr, "velir-sim: %s\n", error.c_str());
        return 1;
    }
    if (!error.empty())
        std::fprintf(stderr, "velir-sim: %s\n", error.c_str());

    int httpFd = -1;
    int httpPort = options->httpPort;
    if (httpPort >= 0)
    {
        httpFd = Sim::HttpApi::openListener(options->bindAddress, httpPort, error);
        if (httpFd < 0)
        {
            std::fprintf(stderr, "velir-sim: %s\n", error.c_str());
            Sim::SerialPort::destroy(port);
            return 1;
        }
    }

    // The USB device is reached either over USB/IP or through the built-in host (with its SCPI socket).
    int usbipFd = -1, scpiFd = -1;
    if (options->usbip)
        usbipFd = Sim::Usbip::openListener(options->bindAddress, options->usbipPort, error);
    else if (options->scpiPort >= 0)
        scpiFd = Sim::UsbBridge::openScpiListener(options->bindAddress, options->scpiPort, error);
    if (!options->usbip && options->scpiPort >= 0 && scpiFd < 0)
        std::fprintf(stderr, "velir-sim: %s; going on without the SCPI socket\n", error.c_str());
    if (options->usbip && usbipFd < 0)
    {
        std::fprintf(stderr, "velir-sim: %s\n", error.c_str());
        if (httpFd >= 0)
            ::close(httpFd);
        Sim::SerialPort::destroy(port);
        return 1;
    }

    std::printf("velir-sim: serial port %s%s%s\n", port.path.c_str(),
                port.linkPath.empty() ? "" : " linked as ", port.linkPath.c_str());
    if (httpFd >= 0)
    {
        std::printf("velir-sim: HTTP control API http://%s:%d/api\n", options->bindAddress.c_str(), httpPort);
        std::printf("velir-sim: front panel http://%s:%d/\n", options->bindAddress.c_str(), httpPort);
    }
    if (usbipFd >= 0)
        std::printf("velir-sim: USB device exported over USB/IP on %s:%d, bus id %s (the serial port is not "
                    "bridged)\n",
                    options->bindAddress.c_str(), boundPort(usbipFd), Sim::Usbip::kBusId);
    if (scpiFd >= 0)
        std::printf("velir-sim: SCPI socket (USBTMC) %s:%d\n", options->bindAddress.c_str(),
                    boundPort(scpiFd));
    std::printf("velir-sim: state folder %s, %s\n", options->stateDir.c_str(),
                options->fast ? "fast mode" : "real time");
    std::fflush(stdout);

    struct sigaction stop
    {
    };
    stop.sa_handler = onSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!Sim::BoardApi::keepAcrossResets(options->batteryVolts.value_or(Sim::Battery::kInitialVolts)))
    {
        std::perror("velir-sim: shared memory");
        return 1;
    }

    Sim::SupervisorConfig supervisor;
    supervisor.board.stateDir = options->stateDir;
    supervisor.board.timeMode = options->fast ? Sim::TimeMode::Fast : Sim::TimeMode::RealTime;
    supervisor.board.uniqueId = options->uniqueId;
    supervisor.beforeFirmware = [&]
    {
        std::signal(SIGINT, SIG_IGN); // the supervisor decides when the board is switched off
        std::signal(SIGTERM, SIG_DFL);
        if (!options->traceFile.empty())
        {
            FILE* trace = std::fopen(options->traceFile.c_str(), "a");
            Sim::Uart::setSink(trace ? trace : stderr);
        }
        Sim::BoardApi::Context context;
        context.boot = g_boot;
        context.serialPort = port.path;
        context.serialLink = port.linkPath;
        context.tolerance = options->tolerancePercent / 100.0;
        context.wiringTolerance = options->wiringTolerancePercent / 100.0;
        context.seed = options->seed;
        Sim::BoardApi::startFirmwareSide(context, options->usbip ? -1 : port.masterFd);
        if (usbipFd >= 0)
            Sim::Usbip::start(usbipFd);
        else
            Sim::UsbBridge::start(scpiFd, true);
        if (httpFd >= 0)
        {
            Sim::BoardApi::registerRoutes();
            Sim::RelayApi::registerRoutes();
            Sim::ScpiConsole::registerRoutes({scpiFd, options->usbip ? std::string() : port.path});
            Sim::FrontPanel::registerRoutes();
            Sim::HttpApi::start(httpFd);
        }
    };
    supervisor.firmware = [] { velir_firmware_main(); };
    supervisor.onReset = [](Sim::ResetCause, unsigned starts) { g_boot = starts + 1; };
    const Sim::SupervisorResult result = Sim::runSupervised(supervisor);
    const int exitCode = !result.gaveUp && (result.signal == SIGTERM || result.exitStatus == 0) ? 0 : 1;
    if (exitCode != 0 && !result.gaveUp) // giving up has been explained already
        std::fprintf(stderr, "velir-sim: the firmware ended with %s %d\n",
                     result.signal ? "signal" : "status", result.signal ? result.signal : result.exitStatus);

    if (httpFd >= 0)
        ::close(httpFd);
    if (usbipFd >= 0)
        ::close(usbipFd);
    if (scpiFd >= 0)
        ::close(scpiFd);
    Sim::SerialPort::destroy(port);
    ::close(stateLock);
    return exitCode;
}
