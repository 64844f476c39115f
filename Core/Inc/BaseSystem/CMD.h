// Command functions of the IEEE 488.2 common commands, SYSTem:ERRor, SYSTem:RESTart and STATus.
#pragma once

#include "BaseSystem/ScpiParser/CommandFunction.h"

#include <any>
#include <string>
#include <vector>

namespace CMD
{
using Suffixes = std::vector<unsigned long>;
using Args = std::vector<std::any>;

Error::Info clearStatus(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info setEse(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info readEse(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                    std::any& result);
Error::Info readEsr(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                    std::any& result);
Error::Info getIdn(const ParameterList* params, const Suffixes& suffixes, const Args& args, std::any& result);
Error::Info setOpc(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info readOpc(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                    std::any& result);
Error::Info readStb(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                    std::any& result);
Error::Info setSre(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info readSre(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                    std::any& result);

Error::Info systErrCount(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                         std::any& result);
Error::Info systErrNext(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                        std::any& result);
Error::Info systErrAll(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                       std::any& result);
Error::Info restart(const ParameterList* params, const Suffixes& suffixes, const Args& args);

Error::Info statusPreset(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info readDevCond(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                        std::any& result);
Error::Info readOperCond(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                         std::any& result);
Error::Info readDevEvent(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                         std::any& result);
Error::Info readOperEvent(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                          std::any& result);
Error::Info setDevEnable(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info setOperEnable(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info readDevEnable(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                          std::any& result);
Error::Info readOperEnable(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                           std::any& result);
Error::Info setDevNtr(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info setOperNtr(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info readDevNtr(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                       std::any& result);
Error::Info readOperNtr(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                        std::any& result);
Error::Info setDevPtr(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info setOperPtr(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info readDevPtr(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                       std::any& result);
Error::Info readOperPtr(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                        std::any& result);

// "VELIR-<serial>,1.4.2".
std::string identification();
} // namespace CMD
