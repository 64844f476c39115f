// The HTTP control API of velir-sim: JSON over a loopback TCP port, for tests and tools.
//
// The supervising process opens the listening socket once, so the port stays the same across
// firmware resets; each firmware process serves it. Routes are registered by the program that
// knows the board models; handlers run on server threads, and whatever touches firmware or model
// state goes through onFirmwareThread.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

namespace Sim::HttpApi
{
// Bytes of a request body; a larger one is refused with 413 before it is read.
inline constexpr size_t kMaxBody = 1u << 20;

// Opens a listening TCP socket on address:port (port 0: any free port). Returns the socket, or
// -1 with the reason in error; port receives the bound port.
int openListener(const std::string& address, int& port, std::string& error);

struct Request
{
    nlohmann::json body; // null when the request had none
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers; // names in lower case
};
struct Reply
{
    Reply(int status_ = 200, nlohmann::json body_ = nullptr) : status(status_), body(std::move(body_)) {}

    int status = 200;
    nlohmann::json body;
    // A reply that is not JSON (a page, a script, an image) sets its type and is sent as it stands.
    std::string contentType;
    std::string content;
    std::map<std::string, std::string> headers; // sent with it (ETag, ...)
};
using Handler = std::function<Reply(const Request&)>;

// Registers a route ("GET", "/api/state").
void addRoute(const std::string& method, const std::string& path, Handler handler);
// Serves the registered routes on an inherited listening socket, on threads of its own, for the
// rest of the process (the socket is shared with the supervisor and is never shut down here).
void start(int listenFd);

// Runs fn on the firmware thread at its next seam call and returns its result, or a 503 reply
// when the firmware does not get there within timeoutMs (stopped, or not started yet).
Reply onFirmwareThread(const std::function<Reply()>& fn, int timeoutMs = 3000);

// An error reply with a message.
Reply error(int status, const std::string& message);
// A reply of the given type that is sent as it stands.
Reply content(std::string contentType, std::string content);
} // namespace Sim::HttpApi
