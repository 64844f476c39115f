#include "SimSupervisor.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace Sim
{
namespace
{
std::atomic<pid_t> g_child{0};
std::atomic<bool> g_stop{false};

void say(FILE* log, const std::string& text)
{
    if (!log)
        return;
    std::fputs(("velir-sim: " + text + "\n").c_str(), log);
    std::fflush(log);
}

std::string makeTemporaryStateDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velir-state-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

[[noreturn]] void runFirmwareProcess(const SupervisorConfig& config, const BoardConfig& board)
{
    configure(board);
    if (config.beforeFirmware)
        config.beforeFirmware();
    if (config.firmware)
        config.firmware();
    std::fflush(nullptr);
    _exit(0);
}
} // namespace

SupervisorResult runSupervised(const SupervisorConfig& config)
{
    SupervisorResult result;
    BoardConfig board = config.board;
    bool temporary = false;
    if (board.stateDir.empty())
    {
        board.stateDir = makeTemporaryStateDir();
        temporary = true;
    }
    else
    {
        std::error_code ec;
        std::filesystem::create_directories(board.stateDir, ec);
    }
    g_stop = false;
    // A stale record from an earlier run says nothing about this one.
    {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(board.stateDir) / "last-reset", ec);
    }

    while (!g_stop)
    {
        std::fflush(nullptr); // nothing buffered may be written twice
        const pid_t pid = fork();
        if (pid < 0)
        {
            say(config.log, std::string("cannot start the firmware: ") + std::strerror(errno));
            result.exitStatus = 1;
            break;
        }
        if (pid == 0)
            runFirmwareProcess(config, board);
        g_child = pid;
        ++result.starts;
        if (g_stop) // asked to stop while starting
            kill(pid, SIGTERM);

        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        g_child = 0;

        if (WIFSIGNALED(status))
        {
            result.signal = WTERMSIG(status);
            result.exitStatus = 128 + result.signal;
            break;
        }
        result.exitStatus = WEXITSTATUS(status);
        if (result.exitStatus != kResetExitStatus)
            break;

        const ResetCause cause = readLastReset(board.stateDir).value_or(ResetCause::Software);
        ++result.resets;
        if (cause == ResetCause::Bootloader)
        {
            ++result.bootloaderEntries;
            say(config.log, "reset with PB9 high: entered the bootloader; starting the firmware again");
        }
        else
        {
            say(config.log, std::string(resetCauseName(cause)) + " reset: starting the firmware again");
        }
        if (config.onReset)
            config.onReset(cause, result.starts);
        if (config.maxStarts != 0 && result.starts >= config.maxStarts)
            break;
    }

    if (temporary)
    {
        std::error_code ec;
        std::filesystem::remove_all(board.stateDir, ec);
    }
    return result;
}

void stopSupervised()
{
    g_stop = true;
    const pid_t child = g_child;
    if (child > 0)
        kill(child, SIGTERM);
}
} // namespace Sim
