#include "BaseSystem/ScpiParser/ScpiParser.h"

#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/ScpiParser/Parameter.h"
#include "BaseSystem/ScpiParser/ScpiAssert.h"

#include <cstring>

namespace
{
constexpr Error::errnumber kMoreFollows = static_cast<Error::errnumber>(1);

ScpiParser* g_serving = nullptr;
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "ScpiParser",
                                     [] { g_serving = nullptr; });

// Makes a parser the one being served for the length of a parse (a parse within a parse gives
// the outer one back afterwards).
class Serving
{
public:
    explicit Serving(ScpiParser* parser) : m_previous(g_serving) { g_serving = parser; }
    ~Serving() { g_serving = m_previous; }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

private:
    ScpiParser* m_previous;
};

bool isDummy(ByteView m)
{
    return m.size() == 5 && std::memcmp(m.data(), "dummy", 5) == 0;
}
} // namespace

std::vector<uint8_t> ScpiParser::parse(Commands& commands, ByteView message)
{
    std::vector<uint8_t> out;
    parse(commands, message, out);
    return out;
}

void ScpiParser::abandonContinuation(Commands& commands)
{
    if (m_MoreReplyPending && m_pendingReplyIsHelp)
        commands.abandonHelpListing();
    m_MoreReplyPending = false;
    m_pendingReplyIsHelp = false;
    m_BytesStillExpected = 0;
    m_SetfuncForMoreBytes = nullptr;
    m_GetfuncForMoreBytes = nullptr;
    m_ParamsForMoreBytes = nullptr;
    m_SuffixesForMoreBytes.clear();
}

ScpiParser* ScpiParser::serving()
{
    return g_serving;
}

void ScpiParser::parse(Commands& commands, ByteView message, std::vector<uint8_t>& out)
{
    const Serving serving(this);
    out.clear();
    Error::Info err;
    bool signalled = false;

    if (!m_MoreReplyPending && isDummy(message))
    {
        m_BytesStillExpected = 0;
        return;
    }

    // Block continuation: the first bytes belong to the block argument of the last set.
    if (m_BytesStillExpected != 0)
    {
        const size_t expected = m_BytesStillExpected;
        const size_t n = message.size();
        const size_t take = expected < n ? expected : n;
        if (m_SetfuncForMoreBytes)
        {
            m_args.clear();
            m_args.emplace_back(ByteView(message.data(), take));
            err = m_SetfuncForMoreBytes(m_ParamsForMoreBytes, m_SuffixesForMoreBytes, m_args);
            if (!err.ok())
            {
                Error::Signal(err);
                signalled = true;
            }
        }
        if (expected >= n)
        {
            m_BytesStillExpected = static_cast<uint32_t>(expected - n);
            return;
        }
        m_BytesStillExpected = 0;
        if (!m_MoreReplyPending)
            message = message.subspan(expected);
    }

    // Reply continuation: the next chunk, whatever the message holds.
    if (m_MoreReplyPending)
    {
        SCPI_ASSERT(m_GetfuncForMoreBytes, "m_GetfuncForMoreBytes");
        if (!m_GetfuncForMoreBytes)
        {
            m_MoreReplyPending = false;
            return;
        }
        std::any result;
        m_args.clear();
        const Error::Info info =
            m_GetfuncForMoreBytes(m_ParamsForMoreBytes, m_SuffixesForMoreBytes, m_args, result);
        m_replyIsHelpBlock = commands.takeHelpChunk();
        if (info.code == 0 || info.code == kMoreFollows)
        {
            const bool described = m_ParamsForMoreBytes && m_ParamsForMoreBytes->size() > 0;
            err = formatReply(described ? m_ParamsForMoreBytes->back() : nullptr, result, out);
        }
        else
            err = info;
        m_replyIsHelpBlock = false;
        if (!err.ok())
            Error::Signal(err);
        m_MoreReplyPending = info.code == kMoreFollows;
        // The last chunk ends the response like any other reply, so a host reading up to the
        // line feed is not left waiting.
        if (!m_MoreReplyPending)
            out.push_back('\n');
        return;
    }

    if (message.size() > kMaxMessageLength)
    {
        Error::Signal({Error::SyntaxError, "Command too long"});
        return;
    }

    bool queryReached = false;
    if (err.ok())
        runUnits(commands, message, err, queryReached, out);
    else
        m_BytesStillExpected = 0;

    if (!err.ok() && !signalled)
        Error::Signal(err);
    if (queryReached && !m_MoreReplyPending)
        out.push_back('\n');
}

void ScpiParser::runUnits(Commands& commands, ByteView message, Error::Info& err, bool& queryReached,
                          std::vector<uint8_t>& out)
{
    const size_t count = splitLine(message, m_requests);
    for (size_t u = 0; u < count && err.ok(); ++u)
    {
        const Request& request = m_requests[u];
        const Command* cmd = commands.lookup(request.header, m_suffixes);
        if (!cmd)
        {
            err = {Error::UndefinedHeader, request.header};
            m_BytesStillExpected = 0;
            break;
        }
        if (m_suffixes.empty())
            m_suffixes.push_back(0);

        // A later query would put its reply into the middle of the continued one.
        if (request.query && m_MoreReplyPending)
        {
            err = {Error::QueryUNTERMINATEDAfterIndefiniteResponse};
            m_BytesStillExpected = 0;
            break;
        }
        err = processArguments(cmd, request, m_args);
        if (request.query)
            queryReached = true;
        if (!err.ok())
        {
            m_BytesStillExpected = 0;
            break;
        }

        const size_t k = m_args.size();
        if (request.query)
        {
            m_BytesStillExpected = 0;
            if (!cmd->m_getfunc)
            {
                err = {Error::SyntaxError, "Query not allowed"};
                break;
            }
            const ParameterList& list = *cmd->m_getParams;
            const size_t p = list.size();
            size_t o = 0;
            for (size_t i = 0; i < p; ++i)
                o += list[i]->isOptional() ? 1 : 0;
            const bool keyword = p == 1 && k == 1 && getParaTypeOf(m_args[0]) == ParaType::String &&
                                 isMinMaxDef(*std::any_cast<std::string>(&m_args[0]));
            size_t minArgs = 0;
            size_t maxArgs = p;
            if (p > o)
            {
                minArgs = p - o - 1;
                maxArgs = p - 1;
            }
            if (k < minArgs && !keyword)
            {
                err = {Error::MissingParameter};
                break;
            }
            if (k > maxArgs && !keyword)
            {
                err = {Error::UnexpectedNumberOfParameters};
                break;
            }
            std::any result;
            const Error::Info info = cmd->m_getfunc(cmd->m_getParams, m_suffixes, m_args, result);
            m_MoreReplyPending = info.code == kMoreFollows;
            const bool helpChunk = commands.takeHelpChunk();
            m_replyIsHelpBlock = helpChunk;
            if (info.code == 0 || info.code == kMoreFollows)
                err = p > 0 ? formatReply(list.back(), result, out)
                            : Error::Info{Error::SyntaxError, "unhandled data type"};
            else
                err = info;
            m_replyIsHelpBlock = false;
            if (m_MoreReplyPending)
            {
                m_pendingReplyIsHelp = helpChunk;
                m_GetfuncForMoreBytes = cmd->m_getfunc;
                m_ParamsForMoreBytes = cmd->m_getParams;
                m_SuffixesForMoreBytes = m_suffixes;
            }
        }
        else
        {
            if (!cmd->m_setfunc)
            {
                err = {Error::SyntaxError, "Set not allowed"};
                m_BytesStillExpected = 0;
                break;
            }
            const ParameterList& list = *cmd->m_setParams;
            const size_t p = list.size();
            size_t o = 0;
            for (size_t i = 0; i < p; ++i)
                o += list[i]->isOptional() ? 1 : 0;
            const bool enough =
                k + o >= p || m_BytesStillExpected != 0 || (p > 0 && list[0]->getType() == ParaType::Event);
            if (p == 0)
            {
                if (k != 0)
                    err = {Error::UnexpectedNumberOfParameters};
            }
            else if (isListType(list.back()->getType()))
            {
                if (!enough)
                    err = {Error::MissingParameter};
            }
            else if (!enough)
                err = {Error::MissingParameter};
            else if (k > p)
                err = {Error::UnexpectedNumberOfParameters};
            if (!err.ok())
            {
                m_BytesStillExpected = 0;
                break;
            }
            err = cmd->m_setfunc(cmd->m_setParams, m_suffixes, m_args);
            if (m_BytesStillExpected != 0)
            {
                m_SetfuncForMoreBytes = cmd->m_setfunc;
                m_ParamsForMoreBytes = cmd->m_setParams;
                m_SuffixesForMoreBytes = m_suffixes;
            }
        }
    }
}

Error::Info ScpiParser::setValueParser(const ParameterList* params, const std::vector<unsigned long>&,
                                       const std::vector<std::any>& args)
{
    if (!params || params->size() == 0 || args.empty())
        return {};
    const long* v = std::any_cast<long>(&args.back());
    if (!v)
        return {};
    const long id = params->back()->getId();
    if (id == 0)
        m_ByteOrder = static_cast<uint8_t>(*v);
    else if (id == 1)
        m_DataFormat = static_cast<uint8_t>(*v);
    return {};
}

Error::Info ScpiParser::getValueParser(const ParameterList* params, const std::vector<unsigned long>&,
                                       const std::vector<std::any>&, std::any& result)
{
    if (!params || params->size() == 0)
        return {};
    const long id = params->back()->getId();
    if (id == 0)
        result = static_cast<long>(m_ByteOrder);
    else if (id == 1)
        result = static_cast<long>(m_DataFormat);
    return {};
}
