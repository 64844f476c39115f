// What a transport needs from the receiver of its commands.
#pragma once

#include <cstdint>

class ICommandSink
{
public:
    virtual ~ICommandSink() = default;
    virtual void BuildCommand(uint8_t* data, uint32_t length, bool messageEnd) = 0;
    virtual void handleDeviceClear() {}
    virtual uint8_t handleGetStatusByte() { return 0; }
};
