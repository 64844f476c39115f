#include "SimHttpApi.h"

#include "SimBoard.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Sim::HttpApi
{
namespace
{
struct Route
{
    std::string method;
    std::string path;
    Handler handler;
};

struct Server
{
    std::vector<Route> routes;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
};

Server& state()
{
    static Server instance;
    return instance;
}

void respond(httplib::Response& res, const Reply& reply)
{
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        res.set_header(name, value);
    if (!reply.contentType.empty())
    {
        res.set_header("Cache-Control", "no-cache");
        if (reply.status != 304) // not modified: the client keeps what it has
            res.set_content(reply.content, reply.contentType);
        return;
    }
    // Trace lines may carry any bytes a host sent; never fail on them.
    res.set_content(reply.body.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                    "application/json");
}

// A browser names the site of the page that sends a request. A page of another site must not
// drive the board: any web page the user visits could otherwise post to 127.0.0.1. Programs
// (curl, Python, VISA tools) send no Origin and are not affected.
bool fromAnotherSite(const httplib::Request& req)
{
    return req.method != "GET" && req.has_header("Origin") &&
           req.get_header_value("Origin") != "http://" + req.get_header_value("Host");
}

void serve(const Handler& handler, const httplib::Request& req, httplib::Response& res)
{
    if (fromAnotherSite(req))
    {
        respond(res, error(403, "requests from pages of another site are refused"));
        return;
    }
    Request request;
    for (const auto& [key, value] : req.params)
        request.query[key] = value;
    for (const auto& [name, value] : req.headers)
    {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers[lower] = value;
    }
    if (!req.body.empty())
    {
        request.body = nlohmann::json::parse(req.body, nullptr, false);
        if (request.body.is_discarded())
        {
            respond(res, error(400, "the body is not JSON"));
            return;
        }
    }
    try
    {
        respond(res, handler(request));
    }
    catch (const std::exception& e)
    {
        respond(res, error(400, e.what()));
    }
}

// A POST without a body (curl -X POST) has no Content-Length; the library would refuse it before
// routing. Such a request is served here, as a POST with an empty body.
httplib::Server::HandlerResponse serveBodylessPost(const httplib::Request& req, httplib::Response& res)
{
    if (req.method != "POST" || req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
        return httplib::Server::HandlerResponse::Unhandled;
    for (const Route& route : state().routes)
    {
        if (route.method == "POST" && std::regex_match(req.path, std::regex(route.path)))
        {
            serve(route.handler, req, res);
            return httplib::Server::HandlerResponse::Handled;
        }
    }
    respond(res, error(404, "no such resource"));
    return httplib::Server::HandlerResponse::Handled;
}

// The listening socket of this process bound to port (the library does not hand its own out).
int listeningSocketOnPort(int port)
{
    if (port <= 0)
        return -1;
    for (int fd = 3; fd < 1024; ++fd)
    {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int listening = 0;
        socklen_t optLen = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
            ntohs(addr.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optLen) == 0 && listening)
            return fd;
    }
    return -1;
}
} // namespace

int openListener(const std::string& address, int& port, std::string& error)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
    {
        error = "not an IPv4 address: " + address;
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0)
    {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    // Children inherit it across fork (CLOEXEC only matters for exec).
    return fd;
}

void addRoute(const std::string& method, const std::string& path, Handler handler)
{
    state().routes.push_back({method, path, std::move(handler)});
}

void start(int listenFd)
{
    Server& s = state();
    s.server = std::make_unique<httplib::Server>();
    for (const Route& route : s.routes)
    {
        auto fn = [handler = route.handler](const httplib::Request& req, httplib::Response& res)
        { serve(handler, req, res); };
        if (route.method == "GET")
            s.server->Get(route.path, fn);
        else if (route.method == "POST")
            s.server->Post(route.path, fn);
        else if (route.method == "PUT")
            s.server->Put(route.path, fn);
    }
    s.server->Get("/api",
                  [](const httplib::Request&, httplib::Response& res)
                  {
                      nlohmann::json list = nlohmann::json::array();
                      for (const Route& r : state().routes)
                          list.push_back(r.method + " " + r.path);
                      respond(res, {200, {{"routes", list}}});
                  });
    s.server->set_payload_max_length(kMaxBody);
    s.server->set_pre_routing_handler(serveBodylessPost);
    s.server->set_error_handler(
        [](const httplib::Request&, httplib::Response& res)
        {
            if (!res.body.empty())
                return;
            if (res.status == 404)
                respond(res, error(404, "no such resource"));
            else if (res.status == 413)
                respond(res, error(413, "the body is larger than " + std::to_string(kMaxBody) + " bytes"));
            else
                respond(res, error(res.status, "bad request"));
        });
    // The library listens on a socket of its own making; put the inherited one in its place, so
    // that the port clients know survives the restart of the firmware process.
    const int ownPort = s.server->bind_to_any_port("127.0.0.1");
    const int ownFd = listeningSocketOnPort(ownPort);
    if (ownFd < 0 || ::dup2(listenFd, ownFd) < 0)
    {
        std::fprintf(stderr, "velir-sim: HTTP control API cannot take over its socket\n");
        s.server.reset();
        return;
    }
    s.thread = std::thread([&s] { s.server->listen_after_bind(); });
}

Reply onFirmwareThread(const std::function<Reply()>& fn, int timeoutMs)
{
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    Sim::post([promise, fn] { promise->set_value(fn()); });
    if (future.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return error(503, "the firmware does not answer");
    return future.get();
}

Reply error(int status, const std::string& message)
{
    return {status, {{"error", message}}};
}

Reply content(std::string contentType, std::string content)
{
    Reply reply;
    reply.contentType = std::move(contentType);
    reply.content = std::move(content);
    return reply;
}
} // namespace Sim::HttpApi
