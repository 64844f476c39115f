#include "BaseSystem/CMD.h"

#include "BaseSystem/Identity.h"
#include "BaseSystem/Restart.h"
#include "BaseSystem/ScpiParser/ArgumentValue.h"
#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/SerialNumber.h"

using namespace ScpiStatus;

namespace
{
// The numeric argument of the table's integer argument; MIN, MAX and DEF take its limits.
long number(const ParameterList* params, const CMD::Args& args)
{
    return integerArgument(params, args, 0);
}

Error::Info reply(std::any& result, long value)
{
    result = value;
    return {};
}

Error::Info reply(std::any& result, std::string value)
{
    result = std::move(value);
    return {};
}
} // namespace

namespace CMD
{
std::string identification()
{
    char serial[kSerialNoLength + 1];
    GetSerialNo(serial);
    return std::string(getDeviceName()) + "-" + serial + "," + getFWVersion();
}

Error::Info clearStatus(const ParameterList*, const Suffixes&, const Args&)
{
    Error::clear();
    return {};
}

Error::Info setEse(const ParameterList* params, const Suffixes&, const Args& args)
{
    Esr.enable = static_cast<uint8_t>(number(params, args));
    return {};
}

Error::Info readEse(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Esr.enable));
}

Error::Info readEsr(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Esr.read()));
}

Error::Info getIdn(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, identification());
}

Error::Info setOpc(const ParameterList*, const Suffixes&, const Args&)
{
    Esr.SetBit(0, true);
    return {};
}

Error::Info readOpc(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, 1L);
}

Error::Info readStb(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Stb.read()));
}

Error::Info setSre(const ParameterList* params, const Suffixes&, const Args& args)
{
    Stb.enable = static_cast<uint8_t>(number(params, args));
    return {};
}

Error::Info readSre(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Stb.enable));
}

Error::Info systErrCount(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Error::Count()));
}

Error::Info systErrNext(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, Error::Next());
}

Error::Info systErrAll(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, Error::All());
}

Error::Info restart(const ParameterList*, const Suffixes&, const Args&)
{
    Restart();
    return {};
}

Error::Info statusPreset(const ParameterList*, const Suffixes&, const Args&)
{
    Preset();
    return {};
}

Error::Info readDevCond(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Device.condition));
}

Error::Info readOperCond(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Operation.condition));
}

Error::Info readDevEvent(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Device.GetEvent()));
}

Error::Info readOperEvent(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Operation.GetEvent()));
}

Error::Info setDevEnable(const ParameterList* params, const Suffixes&, const Args& args)
{
    Device.enable = static_cast<uint16_t>(number(params, args));
    Device.Update();
    return {};
}

Error::Info setOperEnable(const ParameterList* params, const Suffixes&, const Args& args)
{
    Operation.enable = static_cast<uint16_t>(number(params, args));
    Operation.Update();
    return {};
}

Error::Info readDevEnable(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Device.enable));
}

Error::Info readOperEnable(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Operation.enable));
}

Error::Info setDevNtr(const ParameterList* params, const Suffixes&, const Args& args)
{
    Device.ntr = static_cast<uint16_t>(number(params, args));
    return {};
}

Error::Info setOperNtr(const ParameterList* params, const Suffixes&, const Args& args)
{
    Operation.ntr = static_cast<uint16_t>(number(params, args));
    return {};
}

Error::Info readDevNtr(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Device.ntr));
}

Error::Info readOperNtr(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Operation.ntr));
}

Error::Info setDevPtr(const ParameterList* params, const Suffixes&, const Args& args)
{
    Device.ptr = static_cast<uint16_t>(number(params, args));
    return {};
}

Error::Info setOperPtr(const ParameterList* params, const Suffixes&, const Args& args)
{
    Operation.ptr = static_cast<uint16_t>(number(params, args));
    return {};
}

Error::Info readDevPtr(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Device.ptr));
}

Error::Info readOperPtr(const ParameterList*, const Suffixes&, const Args&, std::any& result)
{
    return reply(result, static_cast<long>(Operation.ptr));
}
} // namespace CMD
