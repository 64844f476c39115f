#include "SimScpiConsole.h"

#include "SimHttpApi.h"
#include "SimSerialPort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Sim::ScpiConsole
{
namespace
{
using Clock = std::chrono::steady_clock;
using HttpApi::Reply;
using nlohmann::json;

constexpr size_t kMaxMessage = 4096;
constexpr size_t kMaxReply = 1 << 20;
constexpr int kMaxErrors = 32; // more than the error queue holds
// After a lone "1" to a query: how long to wait for the "*OPC?" answer behind it.
constexpr auto kSecondOneWait = std::chrono::milliseconds(300);
// How long a host that has just closed the serial port may still look connected.
constexpr auto kHangUpWait = std::chrono::milliseconds(1000);

Channels g_channels;
std::mutex g_oneAtATime;

// A line-based connection to the instrument, open for one exchange.
class Link
{
public:
    explicit Link(int fd) : m_fd(fd) {}
    ~Link()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool send(const std::string& text)
    {
        size_t done = 0;
        while (done < text.size())
        {
            const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
            {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The next line without its line feed, or nothing when none is complete by the deadline.
    std::optional<std::string> readLine(Clock::time_point deadline)
    {
        for (;;)
        {
            if (const size_t end = m_buffer.find('\n'); end != std::string::npos)
            {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || m_buffer.size() > kMaxReply)
                return std::nullopt;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
};

std::unique_ptr<Link> connectUsbtmc(std::string& error)
{
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (g_channels.scpiListenFd < 0 ||
        ::getsockname(g_channels.scpiListenFd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    {
        error = "velir-sim runs without its SCPI socket (--no-scpi or --usbip): use the CDC channel";
        return nullptr;
    }
    if (addr.sin_addr.s_addr == htonl(INADDR_ANY))
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    {
        error = std::string("cannot reach the SCPI socket: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::make_unique<Link>(fd);
}

std::unique_ptr<Link> connectCdc(std::string& error)
{
    if (g_channels.serialPort.empty())
    {
        error = "the serial port is not connected to the USB device (--usbip): use the USBTMC channel";
        return nullptr;
    }
    // Two programs on one terminal would take each other's replies. A host that has just closed
    // the terminal (the console's own previous exchange) takes the port's reader a moment to see
    // off: wait for that before calling the port taken.
    const auto seenOffBy = Clock::now() + kHangUpWait;
    while (SerialPort::hostConnected() && Clock::now() < seenOffBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (SerialPort::hostConnected())
    {
        error = "the serial port " + g_channels.serialPort + " is open in another program";
        return nullptr;
    }
    const int fd = ::open(g_channels.serialPort.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot open " + g_channels.serialPort + ": " + std::strerror(errno);
        return nullptr;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0)
    {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    return std::make_unique<Link>(fd);
}

struct Exchange
{
    bool ok = false;
    std::optional<std::string> reply;
    std::vector<std::string> errors;
    std::string failure;
};

Exchange talk(Link& link, const std::string& message, bool readErrors, std::chrono::milliseconds timeout)
{
    Exchange result;
    if (!link.send(message + "\n*OPC?\n"))
    {
        result.failure = "the channel closed";
        return result;
    }
    const auto deadline = Clock::now() + timeout;
    std::vector<std::string> lines;
    for (;;)
    {
        std::optional<std::string> line = link.readLine(deadline);
        if (!line)
        {
            result.failure = "no answer within " + std::to_string(timeout.count()) + " ms";
            return result;
        }
        if (*line != "1")
        {
            lines.push_back(*line);
            continue;
        }
        // A "1" is the console's own when nothing else can come before it: the message asks
        // nothing, or its reply has already come. A lone "1" to a query is either its reply or,
        // when the query failed, the console's: the answer behind it tells which.
        if (expectsReply(message) && lines.empty())
        {
            if (link.readLine(std::min(deadline, Clock::now() + kSecondOneWait)) ==
                std::optional<std::string>("1"))
                lines.push_back("1");
        }
        break;
    }
    if (!lines.empty())
    {
        std::string reply;
        for (const std::string& l : lines)
            reply += (reply.empty() ? "" : "\n") + l;
        result.reply = reply;
    }
    for (int i = 0; readErrors && i < kMaxErrors; ++i)
    {
        if (!link.send("SYST:ERR?\n"))
            break;
        const std::optional<std::string> entry = link.readLine(Clock::now() + timeout);
        if (!entry)
        {
            result.failure = "no answer to SYST:ERR?";
            return result;
        }
        // "0,..." (the reply may come quoted, or with a sign) is the empty queue.
        const size_t code = entry->find_first_not_of("\"+");
        if (code != std::string::npos && entry->compare(code, 2, "0,") == 0)
            break;
        result.errors.push_back(*entry);
    }
    result.ok = true;
    return result;
}

Reply serve(const HttpApi::Request& req)
{
    const json& body = req.body;
    if (!body.is_object() || !body.contains("command") || !body["command"].is_string())
        return HttpApi::error(400, "expected {\"command\": \"...\"}");
    const std::string message = body["command"].get<std::string>();
    if (message.size() > kMaxMessage || message.find_first_of("\r\n") != std::string::npos)
        return HttpApi::error(400, "the command must be one line of at most 4096 bytes");
    const std::string channel = body.value("channel", std::string("usbtmc"));
    if (channel != "usbtmc" && channel != "cdc")
        return HttpApi::error(400, "channel must be \"usbtmc\" or \"cdc\"");
    const bool readErrors = body.value("errors", true);
    const int timeoutMs = body.value("timeout_ms", 10000);
    if (timeoutMs < 1 || timeoutMs > 60000)
        return HttpApi::error(400, "timeout_ms must be between 1 and 60000");

    std::lock_guard lock(g_oneAtATime);
    std::string failure;
    const std::unique_ptr<Link> link = channel == "usbtmc" ? connectUsbtmc(failure) : connectCdc(failure);
    if (!link)
        return HttpApi::error(503, failure);
    const Exchange exchange = talk(*link, message, readErrors, std::chrono::milliseconds(timeoutMs));
    if (!exchange.ok)
        return {504, {{"error", exchange.failure}, {"command", message}, {"channel", channel}}};
    return {200,
            {{"command", message},
             {"channel", channel},
             {"reply", exchange.reply ? json(*exchange.reply) : json(nullptr)},
             {"errors", exchange.errors}}};
}
} // namespace

bool expectsReply(const std::string& message)
{
    char quote = 0;
    for (const char c : message)
    {
        if (quote)
            quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '?')
            return true;
    }
    return false;
}

void registerRoutes(const Channels& channels)
{
    g_channels = channels;
    HttpApi::addRoute("POST", "/api/scpi", serve);
}
} // namespace Sim::ScpiConsole
