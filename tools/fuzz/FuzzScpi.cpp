// The SCPI parser with the instrument's whole command table: the input is cut at line feeds into
// messages (of at most the 200 bytes a channel queues), and each is parsed as the main loop parses
// a queued command, long replies continued over passes included. Afterwards the parser must still
// answer, and so must the instrument after a restart that recalls what the messages stored.
#include "FuzzBoard.h"

#include "Application/Instrument.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{
constexpr size_t kMaxMessages = 64;
constexpr size_t kMaxLength = 200;
constexpr int kMaxContinuations = 64;
const uint8_t kDummy[] = {'d', 'u', 'm', 'm', 'y'};

void parse(Commands& commands, ScpiParser& parser, ByteView message)
{
    parser.parse(commands, message);
    for (int i = 0; i < kMaxContinuations && parser.m_MoreReplyPending; ++i)
        parser.parse(commands, ByteView(kDummy, sizeof kDummy));
}

void expectOpcAnswer(Commands& commands, ScpiParser& parser, const char* what)
{
    const char probe[] = "FORM:DATA ASC;*OPC?";
    const auto reply =
        parser.parse(commands, ByteView(reinterpret_cast<const uint8_t*>(probe), sizeof probe - 1));
    if (std::string(reply.begin(), reply.end()) != "1\n")
        Fuzz::fail(what);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::freshBoard();
    Commands& commands = Fuzz::buildInstrument();
    auto parser = std::make_unique<ScpiParser>();
    size_t messages = 0;
    for (size_t at = 0; at < size && messages < kMaxMessages; ++messages)
    {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + at, '\n', size - at));
        const size_t length = end ? static_cast<size_t>(end - (data + at)) : size - at;
        if (length <= kMaxLength)
            parse(commands, *parser, ByteView(data + at, length));
        at += length + 1;
    }
    Fuzz::checkRelayRules();
    // A block still expected is given up as the channel gives it up ("dummy"); then the parser
    // answers the next message.
    parse(commands, *parser, ByteView(kDummy, sizeof kDummy));
    parser->abandonContinuation(commands);
    expectOpcAnswer(commands, *parser, "the parser no longer answers *OPC?");

    // What the messages stored (the automatic save, *SAV, ADJ:SAV) is recalled at the next start.
    Fuzz::advanceMs(5001);
    Instrument::autosave();
    Fuzz::restartBoard();
    Commands& recalled = Fuzz::buildInstrument();
    parser = std::make_unique<ScpiParser>();
    expectOpcAnswer(recalled, *parser, "after a restart the parser no longer answers *OPC?");
    Fuzz::checkRelayRules();
    return 0;
}
