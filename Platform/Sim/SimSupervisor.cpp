#include "SimSupervisor.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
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
    std::deque<std::chrono::steady_clock::time_point> recentCrashes;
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

        ResetCause cause = ResetCause::Software;
        if (WIFSIGNALED(status))
        {
            result.signal = WTERMSIG(status);
            result.exitStatus = 128 + result.signal;
            if (g_stop)
                break;
            ++result.crashes;
            const auto now = std::chrono::steady_clock::now();
            recentCrashes.push_back(now);
            while (now - recentCrashes.front() > std::chrono::milliseconds(config.crashWindowMs))
                recentCrashes.pop_front();
            const std::string how =
                "signal " + std::to_string(result.signal) + " (" + strsignal(result.signal) + ")";
            if (recentCrashes.size() >= config.crashLimit)
            {
                say(config.log, "the firmware crashed " + std::to_string(recentCrashes.size()) +
                                    " times within " + std::to_string(config.crashWindowMs / 1000) +
                                    " s (the last by " + how + "); giving up");
                result.gaveUp = true;
                break;
            }
            cause = crashResetCause(result.signal);
            recordReset(board.stateDir, cause);
            say(config.log, "the firmware ended by " + how + ", taken as a " + resetCauseName(cause) +
                                " reset: starting the firmware again");
        }
        else
        {
            result.signal = 0;
            result.exitStatus = WEXITSTATUS(status);
            if (result.exitStatus != kResetExitStatus)
                break;
            cause = readLastReset(board.stateDir).value_or(ResetCause::Software);
            if (cause == ResetCause::Bootloader)
                say(config.log, "reset with PB9 high: entered the bootloader; starting the firmware again");
            else
                say(config.log, std::string(resetCauseName(cause)) + " reset: starting the firmware again");
        }
        ++result.resets;
        if (cause == ResetCause::Bootloader)
            ++result.bootloaderEntries;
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

ResetCause crashResetCause(int signal)
{
    // Killed without a chance to act is what a supply dip does to the board; any other signal is
    // a fault of the firmware itself, after which the core stops and the watchdog resets it.
    return signal == SIGKILL ? ResetCause::BrownOut : ResetCause::IndependentWatchdog;
}

void stopSupervised()
{
    g_stop = true;
    const pid_t child = g_child;
    if (child > 0)
        kill(child, SIGTERM);
}
} // namespace Sim
