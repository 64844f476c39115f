#include "SimOptions.h"

#include <cerrno>
#include <cstdlib>

namespace Sim
{
namespace
{
bool parseUnsigned(const std::string& text, int base, unsigned long long max, unsigned long long& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, base);
    return errno == 0 && end && *end == '\0' && value <= max;
}
} // namespace

const char* usageText()
{
    return "usage: velir-sim [options]\n"
           "  --state DIR        state folder: EEPROM, backup domain, serial port link (default "
           "./velir-state)\n"
           "  --fast             delays complete at once (for tests); default: real time\n"
           "  --serial NNNNNN    serial number of the board (sets the unique id to NNNNNN:0:0)\n"
           "  --unique-id A:B:C  the 96-bit unique device id as three hexadecimal words\n"
           "  --battery VOLTS    battery voltage (can also be set over the HTTP API)\n"
           "  --tolerance PCT    relay board parts off nominal by up to PCT percent (default 0: "
           "ideal parts)\n"
           "  --wiring-tolerance PCT\n"
           "                     on top, its wiring and leads, and its relay contacts, each kind as a "
           "whole\n"
           "                     off by up to PCT percent (default 0, at most 90)\n"
           "  --seed N           which board as built the tolerances give (default 1)\n"
           "  --http-port PORT   port of the HTTP control API (default 8080, 0: any free port)\n"
           "  --no-http          no HTTP control API\n"
           "  --usbip            export the USB device over USB/IP instead of the built-in host\n"
           "  --usbip-port PORT  port of the USB/IP server (default 3240)\n"
           "  --scpi-port PORT   raw SCPI socket of the built-in host (default 5025, 0: any free port)\n"
           "  --no-scpi          no raw SCPI socket\n"
           "  --bind ADDRESS     address the HTTP API listens on (default 127.0.0.1, loopback only)\n"
           "  --trace FILE       write the trace port to FILE instead of standard error\n"
           "  --help             this text\n";
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error)
{
    Options o;
    for (size_t i = 0; i < args.size(); ++i)
    {
        std::string name = args[i];
        std::string value;
        bool hasInline = false;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos)
        {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasInline = true;
        }
        auto needValue = [&]() -> bool
        {
            if (hasInline)
                return true;
            if (i + 1 >= args.size())
            {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        unsigned long long number = 0;
        if (name == "--help" || name == "-h")
            o.help = true;
        else if (name == "--fast")
            o.fast = true;
        else if (name == "--no-http")
            o.httpPort = -1;
        else if (name == "--state")
        {
            if (!needValue())
                return std::nullopt;
            if (value.empty())
            {
                error = "--state needs a folder";
                return std::nullopt;
            }
            o.stateDir = value;
        }
        else if (name == "--serial")
        {
            if (!needValue())
                return std::nullopt;
            if (value.size() > 6 || !parseUnsigned(value, 10, 999999, number))
            {
                error = "--serial takes up to six decimal digits, not '" + value + "'";
                return std::nullopt;
            }
            o.uniqueId = {static_cast<uint32_t>(number), 0, 0};
        }
        else if (name == "--unique-id")
        {
            if (!needValue())
                return std::nullopt;
            std::array<uint32_t, 3> id{};
            size_t start = 0;
            for (unsigned w = 0; w < 3; ++w)
            {
                const size_t colon = value.find(':', start);
                const bool last = w == 2;
                if (last != (colon == std::string::npos) ||
                    !parseUnsigned(value.substr(start, last ? std::string::npos : colon - start), 16,
                                   0xFFFFFFFFull, number))
                {
                    error = "--unique-id takes three hexadecimal words A:B:C, not '" + value + "'";
                    return std::nullopt;
                }
                id[w] = static_cast<uint32_t>(number);
                start = colon + 1;
            }
            o.uniqueId = id;
        }
        else if (name == "--battery")
        {
            if (!needValue())
                return std::nullopt;
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(v >= 0.0 && v <= 10.0))
            {
                error = "--battery takes a voltage from 0 to 10, not '" + value + "'";
                return std::nullopt;
            }
            o.batteryVolts = v;
        }
        else if (name == "--tolerance")
        {
            if (!needValue())
                return std::nullopt;
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(v >= 0.0 && v <= 10.0))
            {
                error = "--tolerance takes a percentage from 0 to 10, not '" + value + "'";
                return std::nullopt;
            }
            o.tolerancePercent = v;
        }
        else if (name == "--wiring-tolerance")
        {
            if (!needValue())
                return std::nullopt;
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            // Up to 90 %: a contact or a lead never reaches 0 ohm.
            if (value.empty() || *end != '\0' || !(v >= 0.0 && v <= 90.0))
            {
                error = "--wiring-tolerance takes a percentage from 0 to 90, not '" + value + "'";
                return std::nullopt;
            }
            o.wiringTolerancePercent = v;
        }
        else if (name == "--seed")
        {
            if (!needValue())
                return std::nullopt;
            if (!parseUnsigned(value, 10, 0xFFFFFFFFull, number))
            {
                error = "--seed takes a whole number from 0 to 4294967295, not '" + value + "'";
                return std::nullopt;
            }
            o.seed = static_cast<uint32_t>(number);
        }
        else if (name == "--http-port")
        {
            if (!needValue())
                return std::nullopt;
            if (!parseUnsigned(value, 10, 65535, number))
            {
                error = "--http-port takes a port from 0 to 65535, not '" + value + "'";
                return std::nullopt;
            }
            o.httpPort = static_cast<int>(number);
        }
        else if (name == "--usbip")
            o.usbip = true;
        else if (name == "--no-scpi")
            o.scpiPort = -1;
        else if (name == "--usbip-port" || name == "--scpi-port")
        {
            if (!needValue())
                return std::nullopt;
            if (!parseUnsigned(value, 10, 65535, number))
            {
                error = name + " takes a port from 0 to 65535, not '" + value + "'";
                return std::nullopt;
            }
            (name == "--usbip-port" ? o.usbipPort : o.scpiPort) = static_cast<int>(number);
        }
        else if (name == "--bind")
        {
            if (!needValue())
                return std::nullopt;
            o.bindAddress = value;
        }
        else if (name == "--trace")
        {
            if (!needValue())
                return std::nullopt;
            o.traceFile = value;
        }
        else
        {
            error = "unknown option '" + args[i] + "'";
            return std::nullopt;
        }
    }
    return o;
}
} // namespace Sim
