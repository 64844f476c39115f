// The SCPI parser with the instrument's whole command table: the input is cut at line feeds into
// messages (of at most the 200 bytes a channel queues), and each is parsed as the main loop parses
// a queued command, long replies continued over passes included.
#include "FuzzBoard.h"

#include "Application/ParseTable.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"

#include <cstring>
#include <memory>

namespace
{
constexpr size_t kMaxMessages = 64;
constexpr size_t kMaxLength = 200;
constexpr int kMaxContinuations = 64;
const uint8_t kDummy[] = {'d', 'u', 'm', 'm', 'y'};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::freshBoard();
    Commands& commands = Fuzz::buildInstrument();
    auto parser = std::make_unique<ScpiParser>();
    auto installFormatHandlers = [&]
    {
        ParseTable::setFormatSetfunc(parser->m_setFormatFunc);
        ParseTable::setFormatGetfunc(parser->m_getFormatFunc);
        ParseTable::setFormatBorderSetfunc(parser->m_setFormatFunc);
        ParseTable::setFormatBorderGetfunc(parser->m_getFormatFunc);
    };
    size_t messages = 0;
    for (size_t at = 0; at < size && messages < kMaxMessages; ++messages)
    {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + at, '\n', size - at));
        const size_t length = end ? static_cast<size_t>(end - (data + at)) : size - at;
        if (length <= kMaxLength)
        {
            installFormatHandlers();
            parser->parse(commands, ByteView(data + at, length));
            for (int i = 0; i < kMaxContinuations && parser->m_MoreReplyPending; ++i)
            {
                installFormatHandlers();
                parser->parse(commands, ByteView(kDummy, sizeof kDummy));
            }
        }
        at += length + 1;
    }
    // Nothing may be left for a parser that no longer exists.
    ParseTable::setFormatSetfunc(nullptr);
    ParseTable::setFormatGetfunc(nullptr);
    ParseTable::setFormatBorderSetfunc(nullptr);
    ParseTable::setFormatBorderGetfunc(nullptr);
    return 0;
}
