#include "SimStateLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace Sim::StateLock
{
int acquire(const std::string& dir, std::string& error)
{
    const std::string path = (std::filesystem::path(dir) / "lock").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int err = errno;
        char holder[32] = {};
        const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
        ::close(fd);
        if (err != EWOULDBLOCK)
        {
            error = "cannot lock " + path + ": " + std::strerror(err);
            return -1;
        }
        std::string pid(holder, n > 0 ? static_cast<size_t>(n) : 0);
        pid.erase(pid.find_last_not_of(" \n") + 1);
        error = "the state folder " + dir + " is in use by another velir-sim" +
                (pid.empty() ? std::string() : " (pid " + pid + ")") + "; give each one a --state of its own";
        return -1;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    {
        // The lock holds all the same; only the pid in the message of a second instance is missing.
    }
    return fd;
}
} // namespace Sim::StateLock
