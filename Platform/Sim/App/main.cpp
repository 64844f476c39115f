// velir-sim: the VELIR firmware on the simulated board, reachable like the instrument.
//
// This process supervises: it owns what must outlive a reset of the firmware (the serial port,
// the HTTP port) and runs the firmware in a child process that it starts again after every reset.
#include "SimBoard.h"
#include "SimBoardApi.h"
#include "SimHttpApi.h"
#include "SimOptions.h"
#include "SimSerialPort.h"
#include "SimUart.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The firmware's power-on entry (its main, renamed for the host build).
int velir_firmware_main();

namespace
{
volatile sig_atomic_t g_stop = 0;
pid_t g_child = -1;

void onSignal(int) { g_stop = 1; }

[[noreturn]] void runFirmware(const Sim::Options& options, const Sim::SerialPort::Port& port, int httpFd,
                              unsigned boot)
{
    std::signal(SIGINT, SIG_IGN); // the supervisor decides when the board is switched off
    std::signal(SIGTERM, SIG_DFL);
    Sim::BoardConfig config;
    config.stateDir = options.stateDir;
    config.timeMode = options.fast ? Sim::TimeMode::Fast : Sim::TimeMode::RealTime;
    config.uniqueId = options.uniqueId;
    Sim::configure(config);
    if (!options.traceFile.empty())
    {
        FILE* trace = std::fopen(options.traceFile.c_str(), "a");
        Sim::Uart::setSink(trace ? trace : stderr);
    }
    Sim::BoardApi::Context context;
    context.boot = boot;
    context.serialPort = port.path;
    context.serialLink = port.linkPath;
    context.initialBatteryVolts = options.batteryVolts;
    Sim::BoardApi::startFirmwareSide(context, port.masterFd);
    if (httpFd >= 0)
    {
        Sim::BoardApi::registerRoutes();
        Sim::HttpApi::start(httpFd);
    }
    velir_firmware_main();
    std::fflush(nullptr);
    _exit(0);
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

    std::printf("velir-sim: serial port %s%s%s\n", port.path.c_str(), port.linkPath.empty() ? "" : " linked as ",
                port.linkPath.c_str());
    if (httpFd >= 0)
        std::printf("velir-sim: HTTP control API http://%s:%d/api\n", options->bindAddress.c_str(), httpPort);
    std::printf("velir-sim: state folder %s, %s\n", options->stateDir.c_str(),
                options->fast ? "fast mode" : "real time");
    std::fflush(stdout);

    // Without SA_RESTART, so that waiting for the firmware process is interrupted by the signal.
    struct sigaction stop{};
    stop.sa_handler = onSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int exitCode = 0;
    for (unsigned boot = 1; !g_stop; ++boot)
    {
        std::fflush(nullptr);
        g_child = ::fork();
        if (g_child < 0)
        {
            std::perror("velir-sim: fork");
            exitCode = 1;
            break;
        }
        if (g_child == 0)
            runFirmware(*options, port, httpFd, boot);
        int status = 0;
        while (::waitpid(g_child, &status, 0) < 0)
        {
            if (errno != EINTR)
                break;
            if (g_stop)
                ::kill(g_child, SIGTERM);
        }
        g_child = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == Sim::kResetExitStatus)
            continue; // a reset: the board starts again
        if (g_stop)
            break;
        if (WIFSIGNALED(status))
            std::fprintf(stderr, "velir-sim: the firmware ended with signal %d (%s)\n", WTERMSIG(status),
                         strsignal(WTERMSIG(status)));
        else
            std::fprintf(stderr, "velir-sim: the firmware ended with status %d\n", WEXITSTATUS(status));
        exitCode = 1;
        break;
    }
    if (httpFd >= 0)
        ::close(httpFd);
    Sim::SerialPort::destroy(port);
    return exitCode;
}
