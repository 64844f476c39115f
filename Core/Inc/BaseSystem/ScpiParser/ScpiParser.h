// The program-message parser of one remote channel: splits a message into units, resolves their
// headers, converts arguments, calls the command functions and formats the reply.
#pragma once

#include "BaseSystem/Error.h"
#include "BaseSystem/ScpiParser/ByteView.h"
#include "BaseSystem/ScpiParser/CommandFunction.h"
#include "BaseSystem/ScpiParser/Commands.h"

#include <any>
#include <cstdint>
#include <string>
#include <vector>

class Parameter;

// One program message unit. The argument views point into the message and live as long as it.
struct Request
{
    std::string header; // completed with the path of the previous unit, without '?'
    std::vector<ByteView> args;
    bool query = false;
};

// Cuts a message into units.
std::vector<Request> splitLine(ByteView message);
// The same into a reused list; returns the number of units (entries beyond it are stale).
size_t splitLine(ByteView message, std::vector<Request>& requests);

// True for the keywords MIN, MAX and DEF in any letter case.
bool isMinMaxDef(std::string_view text);

class ScpiParser
{
public:
    static constexpr size_t kMaxMessageLength = 100;

    ScpiParser() = default;
    ScpiParser(const ScpiParser&) = delete;
    ScpiParser& operator=(const ScpiParser&) = delete;

    // The reply bytes to send for one message (possibly none).
    std::vector<uint8_t> parse(Commands& commands, ByteView message);
    // The same into out, which is emptied first.
    void parse(Commands& commands, ByteView message, std::vector<uint8_t>& out);
    // Gives up what was under way for the previous host: a reply continued over passes, a block
    // still arriving. The data format and byte order stay.
    void abandonContinuation(Commands& commands);

    // The parser whose message is being parsed (nullptr between messages): the channel being
    // served. The FORMat commands act on its settings.
    static ScpiParser* serving();

    Error::Info processArguments(const Command* cmd, const Request& request, std::vector<std::any>& args);
    Error::Info formatReply(Parameter* p, const std::any& value, std::vector<uint8_t>& out);

    // Set and query functions of FORMat:BORDer (parameter id 0) and FORMat:DATA (id 1).
    Error::Info setValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args);
    Error::Info getValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args, std::any& result);

    uint8_t m_ByteOrder = 0;  // 0 NORMal (least significant byte first), 1 SWAPped
    uint8_t m_DataFormat = 0; // 0 ASCii, 1 PACKed
    uint32_t m_BytesStillExpected = 0;
    SetFunction m_SetfuncForMoreBytes;
    const ParameterList* m_ParamsForMoreBytes = nullptr;
    std::vector<unsigned long> m_SuffixesForMoreBytes;
    QueryFunction m_GetfuncForMoreBytes;
    bool m_MoreReplyPending = false;

private:
    void runUnits(Commands& commands, ByteView message, Error::Info& err, bool& queryReached,
                  std::vector<uint8_t>& out);

    // Scratch kept between messages so that parsing does not allocate once warmed up.
    std::vector<Request> m_requests;
    std::vector<unsigned long> m_suffixes;
    std::vector<std::any> m_args;
    std::string m_text;
    bool m_replyIsHelpBlock = false;
    bool m_pendingReplyIsHelp = false;
};
