#include "InstrumentFixture.h"

#include "Application/Adjustment.h"
#include "Application/ParseTable.h"
#include "BaseSystem/ScpiParser/Database.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace
{
class CommandTable : public InstrumentTest
{
};

TEST_F(CommandTable, RepliesAndErrorsThroughTheInstrumentsOwnTable)
{
    struct Case
    {
        const char* message;
        const char* reply;
        const char* error; // the error queue's next entry afterwards (prefix)
    };
    const Case cases[] = {
        {"SOUR:RES 1.5KOHM;RES?", "1500.0\n", "0,"},
        {"SYST:SLE:TIME 2MIN;TIME?", "120\n", "0,"},
        {"SYST:SLE:TIME 29", "", "-224,"},
        {"SYST:SLE:TIME 3601 S", "", "-102,"},
        {"SOUR:RES:ACT 5", "", "-102,\"Syntax error;Set not allowed\""},
        {"ADJ:SAV?", "\n", "-102,\"Syntax error;Query not allowed\""},
        {"ADJ:STAG:RES ON,12,5", "", "-222,\"Data out of range;Invalid stage\""},
        {"ADJ:STAG:RES? ON,12", "-1.0\n", "-222,"},
        {"ADJ:STAG:RES OFF,12,5;RES? OFF,12", "5.0\n", "0,"},
        {"SOUR:RES:SWIT:MODE BRE;MODE?", "BRE\n", "0,"},
        {"SYST:ASAV?", "1\n", "0,"},
        {"ADJ:STAG:COUN?", "500\n", "0,"},
        {"*ESE 256;*ESE?", "0\n", "0,"},
        {"STAT:OPER:ENAB 65536;ENAB?", "0\n", "0,"},
        {"SYST:ERR:COUN?", "0\n", "0,"},
        // Drivers synchronise with a bare *OPC; an argument keeps its old meaning.
        {"*OPC;*ESR?", "1\n", "0,"},
        {"*OPC 0;*ESR?", "1\n", "0,"},
        {"*OPC 5;*ESR?", "1\n", "0,"},
        {"STAT:DEV:ENAB 3;:STAT:PRES;:STAT:DEV:ENAB?", "3\n", "0,"},
        {"STAT:PRES 0", "", "0,"},
        {"STAT:PRES 5", "", "0,"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(send(c.message), c.reply) << c.message;
        const std::string e = nextError();
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.message << " left " << e;
    }
}

TEST_F(CommandTable, FormatSettingsBelongToTheParserThatParses)
{
    ScpiParser other; // a second channel
    auto sendOther = [&](const std::string& m)
    {
        const auto r =
            other.parse(*m_commands, ByteView(reinterpret_cast<const uint8_t*>(m.data()), m.size()));
        return std::string(r.begin(), r.end());
    };
    EXPECT_EQ(send("FORM:DATA PACK;:FORM:BORD SWAP;:FORM:DATA?;:FORM:BORD?"), "PACK,SWAP\n");
    EXPECT_EQ(sendOther("FORM:DATA?;:FORM:BORD?"), "ASC,NORM\n");
    EXPECT_EQ(sendOther("FORM:BORD SWAP"), "");
    EXPECT_EQ(send("FORM:BORD NORM"), "");
    EXPECT_EQ(sendOther("FORM:BORD?"), "SWAP\n");
    EXPECT_EQ(send("FORM:DATA?;:FORM:BORD?"), "PACK,NORM\n");
    // Outside a parse no channel is served: the FORMat functions change nothing.
    std::any result;
    EXPECT_TRUE(ParseTable::formatGetFunc(nullptr, {}, {}, result).ok());
    EXPECT_FALSE(result.has_value());
}

TEST_F(CommandTable, IdentificationNamesTheSerialNumber)
{
    const std::string idn = send("*IDN?");
    EXPECT_EQ(idn.size(), std::string("\"VELIR-000000,1.4.2\"\n").size()) << idn;
    EXPECT_EQ(idn.rfind("\"VELIR-", 0), 0u) << idn;
    EXPECT_NE(idn.find(",1.4.2\"\n"), std::string::npos) << idn;
}

TEST_F(CommandTable, HelpIsOneBlockOfTheFortyNineHeadersInOrder)
{
    const std::string reply = send("SYST:HELP:HEAD?");
    ASSERT_GT(reply.size(), 3u);
    ASSERT_EQ(reply[0], '#');
    const size_t digits = static_cast<size_t>(reply[1] - '0');
    const size_t declared = std::strtoul(reply.substr(2, digits).c_str(), nullptr, 10);
    const std::string body = reply.substr(2 + digits, reply.size() - 2 - digits - 1);
    EXPECT_EQ(declared, body.size());
    std::istringstream lines(body);
    std::vector<std::string> headers;
    for (std::string line; std::getline(lines, line);)
        headers.push_back(line);
    ASSERT_EQ(headers.size(), 49u);
    EXPECT_EQ(headers[0], "*CLS/nquery/");
    EXPECT_EQ(headers[2], "*ESR?/qonly/");
    EXPECT_EQ(headers[13], "SYSTem:ERRor[:NEXT]?/qonly/");
    EXPECT_EQ(headers[36], "SOURce:RESistance?");
    EXPECT_EQ(headers[48], "ADJustment:SAVe/nquery/");
}

// Every header of the table, in long and short form, any letter case and with or without a trailing
// optional node, finds its own command; a part that is neither form of its node finds nothing.
TEST_F(CommandTable, EveryHeaderResolvesInBothFormsAndNoNearMissDoes)
{
    struct Piece
    {
        std::string upper;
        std::string shortForm;
        bool optional;
    };
    // "SYSTem:ERRor[:NEXT]" → SYSTEM/SYST, ERROR/ERR, NEXT/NEXT (optional).
    auto piecesOf = [](const std::string& header)
    {
        std::vector<Piece> pieces;
        size_t at = 0;
        while (at < header.size())
        {
            size_t end = header.find(':', at);
            if (end == std::string::npos)
                end = header.size();
            std::string p = header.substr(at, end - at);
            const bool optional = !p.empty() && p.back() == ']';
            std::erase_if(p, [](char c) { return c == '[' || c == ']'; });
            if (!p.empty())
            {
                size_t s = 0;
                while (s < p.size() && !std::islower(static_cast<unsigned char>(p[s])))
                    ++s;
                std::string upper = p;
                for (char& c : upper)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                pieces.push_back({upper, p.substr(0, s), optional});
            }
            at = end + 1;
        }
        return pieces;
    };
    auto join = [](const std::vector<std::string>& parts)
    {
        std::string h;
        for (const std::string& p : parts)
            h += (h.empty() ? "" : ":") + p;
        return h;
    };
    auto lower = [](std::string t)
    {
        for (char& c : t)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };

    std::vector<unsigned long> suffixes;
    ASSERT_EQ(m_commands->m_commands.size(), 49u);
    for (const Command* cmd : m_commands->m_commands)
    {
        const std::vector<Piece> pieces = piecesOf(cmd->m_header);
        ASSERT_FALSE(pieces.empty()) << cmd->m_header;
        std::vector<std::string> longForm;
        std::vector<std::string> shortForm;
        std::vector<std::string> mixed;
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            longForm.push_back(pieces[i].upper);
            shortForm.push_back(pieces[i].shortForm);
            mixed.push_back(i % 2 ? lower(pieces[i].upper) : lower(pieces[i].shortForm));
        }
        std::vector<std::string> found = {join(longForm),         join(shortForm), lower(join(longForm)),
                                          lower(join(shortForm)), join(mixed),     ":" + join(shortForm)};
        if (pieces.back().optional)
        {
            shortForm.pop_back();
            found.push_back(join(shortForm));
        }
        for (const std::string& h : found)
            EXPECT_EQ(m_commands->lookup(h, suffixes), cmd) << cmd->m_header << " as " << h;

        for (size_t i = 0; i < pieces.size(); ++i)
        {
            const Piece& p = pieces[i];
            std::vector<std::string> misses = {p.upper + "X", p.shortForm + "1", p.upper.substr(1),
                                               p.upper.substr(0, p.upper.size() - 1) + "#"};
            if (p.upper.size() > p.shortForm.size() + 1)
                misses.push_back(
                    p.upper.substr(0, p.shortForm.size() + 1)); // more than short, less than long
            if (p.shortForm.size() > 1)
                misses.push_back(p.shortForm.substr(0, p.shortForm.size() - 1));
            for (const std::string& miss : misses)
            {
                std::vector<std::string> parts = longForm;
                parts[i] = miss;
                EXPECT_EQ(m_commands->lookup(join(parts), suffixes), nullptr)
                    << cmd->m_header << " as " << join(parts);
            }
        }
    }
}

TEST_F(CommandTable, DecadeSwitchPatternValidator)
{
    for (const char* good : {"01X01X", "000000", "XXXXXX"})
        EXPECT_TRUE(ParseTable::matchdecadeswitchstringpattern(good)) << good;
    for (const char* bad : {"01X01", "01X01X0", "01x01X", "012345", ""})
        EXPECT_FALSE(ParseTable::matchdecadeswitchstringpattern(bad)) << bad;
}

// The relays move only when the requested resistance differs from the one applied.
TEST_F(CommandTable, RelaysMoveOnlyForANewRequest)
{
    takeCoils();
    send("SOUR:RES 100");
    EXPECT_GT(takeCoils(), 0);
    send("SOUR:RES 100");
    EXPECT_EQ(takeCoils(), 0) << "the same resistance twice switches once";

    EXPECT_NEAR(Sim::RelayBoard::resistance(), 100.0, 0.05);

    send("SOUR:RES:OPEN ON");
    EXPECT_GT(takeCoils(), 0);
    EXPECT_TRUE(std::isinf(Sim::RelayBoard::resistance()));
    EXPECT_EQ(send("SOUR:RES:OPEN?"), "1\n");
    send("SOUR:RES 100");
    EXPECT_GT(takeCoils(), 0) << "after an open loop the same resistance switches again";
    EXPECT_NEAR(Sim::RelayBoard::resistance(), 100.0, 0.05);
    EXPECT_EQ(send("SOUR:RES:OPEN?"), "0\n");

    send("SOUR:RES:OPEN ON;:ADJ:LLO:CLOS ON");
    EXPECT_EQ(send("SOUR:RES:OPEN?"), "0\n") << "closing the long loop ends the open state";
    EXPECT_EQ(send("ADJ:LLO:CLOS?"), "1\n");
}

TEST_F(CommandTable, RequestEqualToAMarkerStillSwitchesAfterAnOpenLoop)
{
    send("SOUR:RES 0.13579");
    send("SOUR:RES:OPEN ON");
    takeCoils();
    send("SOUR:RES 0.13579");
    EXPECT_GT(takeCoils(), 0);
    EXPECT_EQ(send("SOUR:RES:OPEN?"), "0\n");
}

// After a direct relay operation the previous resistance request switches again, and so does an
// open loop that decade relays have closed.
TEST_F(CommandTable, DirectRelayOperationsLeaveNothingApplied)
{
    struct Case
    {
        const char* what;
        const char* command; // over SCPI, or
        void (*service)();   // from the calibration screens
        bool movesDecades;
    };
    const Case cases[] = {
        {"stage", "SOUR:RES:STAG OFF,123", nullptr, true},
        {"decade switch", nullptr,
         [] {
             DbUtil::setStringParameter(ParamDesc{ParamId::servdecswitch, {2}}, "100000");
         },
         true},
        {"bypass relay", nullptr, [] { DbUtil::setMnemonicParameterValue(ParamId::servbypass, 1); }, false},
    };
    for (const auto& c : cases)
    {
        auto operate = [&] { c.command ? static_cast<void>(send(c.command)) : c.service(); };
        send("SOUR:RES 100");
        operate();
        EXPECT_EQ(send("SOUR:RES:ACT?"), "NAN\n") << c.what;
        takeCoils();
        send("SOUR:RES 100");
        EXPECT_GT(takeCoils(), 0) << c.what;
        EXPECT_NEAR(Sim::RelayBoard::resistance(), std::stod(send("SOUR:RES:ACT?")), 0.01) << c.what;
        if (!c.movesDecades)
            continue;

        send("SOUR:RES:OPEN ON");
        operate();
        EXPECT_EQ(send("SOUR:RES:OPEN?"), "0\n") << c.what;
        takeCoils();
        send("SOUR:RES:OPEN ON");
        EXPECT_GT(takeCoils(), 0) << c.what;
        EXPECT_TRUE(std::isinf(Sim::RelayBoard::resistance())) << c.what;
        send("SOUR:RES:OPEN OFF");
    }
}

TEST_F(CommandTable, PresetDrivesEveryRelayAndRestoresTheDefaults)
{
    send("SOUR:RES 5000;RES:SWIT:MODE MAKE;:ADJ:STAG:CAL:ENAB OFF;:SOUR:RES:OPEN ON");
    takeCoils();
    send("*RST");
    EXPECT_GE(takeCoils(), 48) << "every decade relay is driven";
    EXPECT_EQ(send("SOUR:RES?"), "1000.0\n");
    EXPECT_EQ(send("SOUR:RES:SWIT:MODE?"), "NORM\n");
    EXPECT_EQ(send("SOUR:RES:OPEN?"), "0\n");
    EXPECT_EQ(send("ADJ:LLO:CLOS?"), "0\n");
    EXPECT_EQ(send("ADJ:STAG:CAL:ENAB?"), "1\n");
}
} // namespace

namespace
{
TEST_F(CommandTable, SleepSettingsReachTheSleepTimer)
{
    send("SYST:SLE:TIME 2MIN");
    advanceMs(119900);
    EXPECT_FALSE(SYSTEM::checkSleepTimer());
    advanceMs(200);
    EXPECT_TRUE(SYSTEM::checkSleepTimer());
    send("SYST:SLE:ENAB OFF");
    advanceMs(1e6);
    EXPECT_FALSE(SYSTEM::checkSleepTimer());
}

TEST_F(CommandTable, ScreensaverSettingsDriveTheBacklightTimeout)
{
    EXPECT_FALSE(Touchscreen::isBacklightTimeoutEnabled()) << "screensaver OFF by default";
    EXPECT_EQ(Touchscreen::getBacklightTimeoutMs(), 180000u) << "0.05 h";
    DbUtil::setDoubleParameter(ParamId::screensavertime, 0.5);
    DbUtil::setMnemonicParameterValue(ParamId::screensaverstate, 1);
    EXPECT_EQ(Touchscreen::getBacklightTimeoutMs(), 1800000u);
    EXPECT_TRUE(Touchscreen::isBacklightTimeoutEnabled());
}

TEST_F(CommandTable, UsbResourceTextNamesVendorProductAndSerial)
{
    const std::string text = DbUtil::getStringParameter(ParamId::usbresource, {0});
    EXPECT_EQ(text.rfind("USBTMC Visa resource string\n\nUSB::0x", 0), 0u) << text;
    EXPECT_EQ(text.size(),
              std::string("USBTMC Visa resource string\n\nUSB::0x1209::0x4711::000000::INSTR").size());
    EXPECT_NE(text.find("::INSTR"), std::string::npos);
}
} // namespace

namespace
{
// With stage calibration on and no measured stage near the request, a value above the short
// loop's reach is set on the long loop.
TEST_F(CommandTable, RequestWithoutANearStageUsesTheLongLoop)
{
    send("ADJ:STAG:RES ON,9,5;RES OFF,499,60");
    EXPECT_EQ(send("ADJ:STAG:CAL?"), "1\n");
    send("SOUR:RES 3.5");
    EXPECT_FALSE(Sim::RelayBoard::shortLoop());
    send("SOUR:RES 0.5");
    EXPECT_TRUE(Sim::RelayBoard::shortLoop());
}
} // namespace

namespace
{
TEST_F(CommandTable, HostileArgumentsGetAnErrorAndChangeNothing)
{
    const struct
    {
        const char* message;
        const char* error;
    } cases[] = {
        {"SOUR:RES 1e99", "-224"},
        {"SOUR:RES -5", "-224"},
        {"SOUR:RES NAN", "-102"},
        {"SOUR:RES 5 KOHM", "-102"},
        {"SOUR:RES 1,2", "-115"},
        {"SOUR:RES", "-109"},
        {"ADJ:STAG:RES ON,500,1", "-224"},
        {"ADJ:STAG:RES ON", "-109"},
        {"SOUR:RES:STAG ON,99999999", "-224"},
        {"SOUR:RES:OPEN 2", "-102"},
        {"*SAV 1,2", "-115"},
        {"*ESE 99999999999999999999", "-"},
        {"SYST:HELP:HEAD 5", "-102"},
        {"SOUR:RES:SWIT:MODE NORMA", "-102"},
        {"ADJ:REL:RES 0.2", "-224"},
        {"SOUR:RES2 5", "-113"},
    };
    for (const auto& c : cases)
    {
        send(c.message);
        EXPECT_EQ(nextError().rfind(c.error, 0), 0u) << c.message;
    }
    EXPECT_EQ(send("SOUR:RES?"), "1000.0\n");
    EXPECT_EQ(send("SOUR:RES:SWIT:MODE?"), "NORM\n");
}
} // namespace

namespace
{
TEST_F(CommandTable, AdjustmentValuesLiveInTheAdjustmentRecord)
{
    send("ADJ:LLO:RES 0.6;:ADJ:SLO:RES 0.2;:ADJ:REL:RES 0.03");
    EXPECT_DOUBLE_EQ(ADJUSTMENT::getLongLoopResistance(), 0.6);
    EXPECT_DOUBLE_EQ(ADJUSTMENT::getShortLoopResistance(), 0.2);
    EXPECT_DOUBLE_EQ(ADJUSTMENT::getRelayResistance(), 0.03);
    EXPECT_EQ(send("ADJ:LLO:RES?"), "0.60\n");
    send("ADJ:LLO:RES DEF;:ADJ:SLO:RES DEF");
    EXPECT_DOUBLE_EQ(ADJUSTMENT::getLongLoopResistance(), 0.582) << "the record's default";
    EXPECT_DOUBLE_EQ(ADJUSTMENT::getShortLoopResistance(), 0.139);
}
} // namespace

#include <random>

namespace
{
TEST_F(CommandTable, KeywordsTakeTheLimitsOfTheArgumentPosition)
{
    EXPECT_EQ(send("ADJ:STAG:RES OFF,MAX,5;RES? OFF,MAX"), "5.0\n");
    EXPECT_DOUBLE_EQ(ADJUSTMENT::getLongLoopStageResistance(499), 5.0);
    EXPECT_EQ(send("ADJ:STAG:RES OFF,MIN,MAX;RES? OFF,0"), "1.0e+07\n");
    EXPECT_EQ(send("STAT:OPER:NTR MIN;NTR?"), "0\n");
    EXPECT_EQ(nextError().rfind("0,", 0), 0u);
}

// Random messages built from the table's headers and typical arguments: every one ends in a reply
// or an error, none stops the firmware. (Sleep, restart, bootloader and factory preset are left
// out: they wait for a touch or reset the board.)
TEST_F(CommandTable, RandomMessagesNeverStopTheFirmware)
{
    const char* headers[] = {"*CLS",
                             "*ESE",
                             "*ESR?",
                             "*IDN?",
                             "*OPC",
                             "*OPC?",
                             "*SAV",
                             "*STB?",
                             "*SRE",
                             "*RCL",
                             "*RST",
                             "SYST:ERR:COUN?",
                             "SYST:ERR:ALL?",
                             "SYST:ERR?",
                             "SYST:HELP:HEAD?",
                             "SYST:SLE:ENAB",
                             "SYST:SLE:TIME",
                             "SYST:ASAV",
                             "SYST:BATT:VOLT?",
                             "STAT:PRES",
                             "STAT:DEV:COND?",
                             "STAT:OPER:EVE?",
                             "STAT:DEV:ENAB",
                             "STAT:OPER:NTR",
                             "STAT:DEV:PTR?",
                             "FORM:BORD",
                             "FORM:DATA",
                             "SOUR:RES:STAG",
                             "SOUR:RES",
                             "SOUR:RES?",
                             "SOUR:RES:OPEN",
                             "SOUR:RES:ACT?",
                             "SOUR:RES:SWIT:MODE",
                             "ADJ:STAG:CAL:ENAB",
                             "ADJ:STAG:CAL?",
                             "ADJ:STAG:RES",
                             "ADJ:STAG:RES?",
                             "ADJ:REL:RES",
                             "ADJ:LLO:RES",
                             "ADJ:SLO:RES",
                             "ADJ:LLO:CLOS",
                             "SOUR:RES:ACT",
                             "ADJ:SAV?",
                             "RES?"};
    const char* arguments[] = {"",          "1",
                               "0",         "ON",
                               "OFF",       "MIN",
                               "MAX",       "DEF",
                               "1.5KOHM",   "-1",
                               "1e99",      "#H10",
                               "#B1",       "'x'",
                               "\"y\"",     "#15hello",
                               "#210ab",    "(1,2)",
                               "NORM",      "BRE",
                               "12,5",      "ON,12,5",
                               "OFF,499,1", "ON,9",
                               "2MIN",      "99999999999999",
                               ",",         ";",
                               "NAN"};
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i)
    {
        std::string m;
        for (unsigned u = 0, units = 1 + rng() % 3; u < units; ++u)
        {
            m += u ? ";" : "";
            m += headers[rng() % std::size(headers)];
            const char* a = arguments[rng() % std::size(arguments)];
            m += *a ? std::string(" ") + a : "";
        }
        send(m);
    }
    EXPECT_LE(Error::Count(), 11);
}
} // namespace
