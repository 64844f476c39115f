#include "BaseSystem/ScpiParser/Commands.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/ParameterValues.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace
{
Error::Info noSet(const ParameterList*, const std::vector<unsigned long>&, const std::vector<std::any>&)
{
    return {};
}
Error::Info noQuery(const ParameterList*, const std::vector<unsigned long>&, const std::vector<std::any>&,
                    std::any&)
{
    return {};
}

class CommandTreeTest : public ::testing::Test
{
protected:
    const Command* add(const char* header, bool set = true, bool query = true)
    {
        m_cmds.emplace_back(header, m_list, set ? SetFunction(noSet) : nullptr,
                            query ? QueryFunction(noQuery) : nullptr);
        tree.add(&m_cmds.back());
        return &m_cmds.back();
    }
    std::string resolve(const char* input)
    {
        std::vector<unsigned long> s;
        const Command* c = tree.lookup(input, s);
        if (!c)
            return "-";
        std::string r = c->m_header;
        for (unsigned long v : s)
        {
            r += ' ';
            r += std::to_string(v);
        }
        return r;
    }

    IntParameter m_param{1, {1}, 0, 0, 0};
    Parameter* const m_array[2] = {&m_param, nullptr};
    ParameterList m_list{m_array};
    std::deque<Command> m_cmds;
    Commands tree;
};

TEST_F(CommandTreeTest, ResolvesLongAndShortFormsOptionalNodesAndSuffixes)
{
    add("*IDN");
    add("SYSTem:HELP:HEADers");
    add("SYSTem:ERRor[:NEXT]");
    add("SYSTem:SLEep[:NOW]");
    add("SYSTem:SLEep:ENABle[:STATe]");
    add("SYSTem:SLEep:TIME");
    add("SOURce:CHANnel<n>:VALue");
    add("MEASure[:CHANnel<n>]:VOLTage");
    const std::pair<const char*, const char*> cases[] = {
        {"*idn", "*IDN"},
        {"SYSTEM:HELP:HEADERS", "SYSTem:HELP:HEADers"},
        {"syst:help:head", "SYSTem:HELP:HEADers"},
        {"SYST:HEL:HEAD", "-"}, // neither the long nor the short form
        {"SYSTE:ERR", "-"},
        {"SYST:ERR", "SYSTem:ERRor[:NEXT]"},
        {"syst:err:next", "SYSTem:ERRor[:NEXT]"},
        {":SYST::ERR", "SYSTem:ERRor[:NEXT]"}, // leading and doubled ':' have no effect
        {"SYST:ERR1", "-"},                    // digits on a node without a suffix
        {"SYST:SLE", "SYSTem:SLEep[:NOW]"},
        {"SYST:SLE:ENAB", "SYSTem:SLEep:ENABle[:STATe]"},
        {"SYST:SLE:TIME", "SYSTem:SLEep:TIME"},
        {"SYST:SLE:NOW:TIME", "-"},
        {"SOUR:CHAN:VAL", "SOURce:CHANnel<n>:VALue 0"},
        {"SOUR:CHAN3:VAL", "SOURce:CHANnel<n>:VALue 2"},
        {"source:channel12:value", "SOURce:CHANnel<n>:VALue 11"},
        {"SOUR:CHAN0:VAL", "SOURce:CHANnel<n>:VALue 2147483647"}, // 0 is outside every range
        // Beyond 32 bits the suffix is held at the top of the range, which no index reaches.
        {"SOUR:CHAN99999999999:VAL", "SOURce:CHANnel<n>:VALue 2147483646"},
        {"MEAS:VOLT", "MEASure[:CHANnel<n>]:VOLTage 0"},
        {"MEAS:CHAN2:VOLT", "MEASure[:CHANnel<n>]:VOLTage 1"},
        {"", "-"},
        {"SYST", "-"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(resolve(input), expected) << input;
}

// Node texts of 1 to 20 characters, across the index's 16 packed characters: a part resolves in
// any letter case, and a part differing in any one checked position does not.
TEST_F(CommandTreeTest, ComparesPartsOfEveryLengthInFull)
{
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::deque<std::string> headers;
    for (size_t n = 1; n <= 20; ++n)
    {
        headers.push_back("LEN:" + letters.substr(0, n));
        add(headers.back().c_str());
    }
    std::vector<unsigned long> s;
    for (size_t n = 1; n <= 20; ++n)
    {
        const std::string part = letters.substr(0, n);
        std::string lower = part;
        for (char& c : lower)
            c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(resolve(("LEN:" + part).c_str()), "LEN:" + part);
        EXPECT_EQ(resolve(("len:" + lower).c_str()), "LEN:" + part);
        for (size_t at : {size_t{0}, n / 2, n - 1, size_t{7}, size_t{8}, size_t{15}, size_t{16}})
        {
            if (at >= n)
                continue;
            std::string miss = part;
            miss[at] = '#';
            EXPECT_EQ(resolve(("LEN:" + miss).c_str()), "-") << miss;
        }
    }
    // Only a to z change case: a byte above 127 whose low seven bits read as a letter does not.
    add("CAF\xC9");
    EXPECT_EQ(resolve("caf\xC9"), "CAF\xC9");
    EXPECT_EQ(resolve("CAF\xE9"), "-");
}

// Of two children with the same short form the one added first answers to it.
TEST_F(CommandTreeTest, TheFirstChildAddedTakesASharedShortForm)
{
    add("STATus:ONE");
    add("STATe:TWO");
    EXPECT_EQ(resolve("STAT:ONE"), "STATus:ONE");
    EXPECT_EQ(resolve("STAT:TWO"), "-");
    EXPECT_EQ(resolve("STATE:TWO"), "STATe:TWO");
}

TEST_F(CommandTreeTest, HelpListsEveryHeaderAsOneBlockOfTheDeclaredLength)
{
    add("*RST", true, false);
    add("SOURce:RESistance:ACTual", false, true);
    add("SYSTem:ERRor[:NEXT]", true, true);
    std::any result;
    const Error::Info e = tree.getSystHelpHead(nullptr, {0}, {}, result);
    EXPECT_EQ(e.code, 0);
    const ByteListValue& bytes = std::any_cast<const ByteListValue&>(result);
    const std::string text(bytes.begin(), bytes.end());
    const std::string body = "*RST/nquery/\nSOURce:RESistance:ACTual?/qonly/\nSYSTem:ERRor[:NEXT]?\n";
    EXPECT_EQ(text, "#2" + std::to_string(body.size()) + body);
    EXPECT_TRUE(tree.takeHelpChunk());
    EXPECT_FALSE(tree.takeHelpChunk());
}

TEST_F(CommandTreeTest, LongHelpComesInChunksOfAboutThreeThousandBytes)
{
    std::deque<std::string> headers;
    for (int i = 0; i < 200; ++i)
    {
        headers.push_back("TEST:NODE" + std::to_string(i) + ":WITH:A:RATHER:LONG:NAME");
        add(headers.back().c_str());
    }
    std::string all;
    int calls = 0;
    Error::Info e;
    do
    {
        std::any result;
        e = tree.getSystHelpHead(nullptr, {0}, {}, result);
        const ByteListValue& chunk = std::any_cast<const ByteListValue&>(result);
        if (e.code == 1)
        {
            EXPECT_GE(chunk.size(), 3000u);
        }
        all.append(chunk.begin(), chunk.end());
        ++calls;
    } while (e.code == 1 && calls < 10);
    EXPECT_EQ(e.code, 0);
    EXPECT_GE(calls, 3);
    ASSERT_EQ(all.substr(0, 2), "#4");
    EXPECT_EQ(std::stoul(all.substr(2, 4)), all.size() - 6);
}
} // namespace
