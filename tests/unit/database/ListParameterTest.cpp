#include "BaseSystem/ScpiParser/Blob.h"
#include "BaseSystem/ScpiParser/ListParameters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
ByteView bytes(const std::string& s)
{
    return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

UnitDescriptor udOhm{
    {"OHM", {[](double x) { return x; }, [](double x) { return x; }}},
    {"KOHM", {[](double x) { return x * 1000.0; }, [](double x) { return x * 0.001; }}},
};

TEST(ListParameters, ElementConversions)
{
    IntListParameter ints(1, {1}, 0, 100, {});
    long l = 0;
    EXPECT_EQ(ints.validateAndConvert("#h1F", false, l).code, 0);
    EXPECT_EQ(l, 31);
    EXPECT_EQ(ints.validateAndConvert("12x", false, l).info, "Number expected");
    EXPECT_EQ(ints.validateAndConvert("101", false, l).code, -224);

    DoubleListParameter doubles(2, {1}, 0, 10, 0.1, &udOhm, "OHM", {});
    double d = 0;
    EXPECT_EQ(doubles.validateAndConvert("11", false, d).code, -224);
    EXPECT_EQ(doubles.validateAndConvert("0.005KOHM", false, d).code, 0);
    EXPECT_DOUBLE_EQ(d, 5.0);
    EXPECT_EQ(doubles.validateAndConvert("1XYZ", false, d).info, "Illegal unit");
    EXPECT_EQ(doubles.validateAndConvert("x", false, d).info, "Float value expected");

    MnemonicListParameter modes(3, {1}, &MN::SwitchingMode, {});
    EXPECT_EQ(modes.validateAndConvert("bre", l).code, 0);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(modes.validateAndConvert("BREA", l).info, "Illegal mnemonic");

    StringListParameter texts(4, {1}, "\"'", '"', [](const std::string& s) { return s != "bad"; }, {});
    std::string s;
    EXPECT_EQ(texts.validateAndConvert("'abc'", s).code, 0);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(texts.validateAndConvert("\"abc'", s).info, "string delimiter expected");
    EXPECT_EQ(texts.validateAndConvert("'bad'", s).info, "illegal string format");
}

TEST(ListParameters, Pairs)
{
    DoubleParameter a(5, {1}, 0, 10, 0, 0.1, nullptr, nullptr);
    DoubleParameter b(6, {1}, 0, 10, 0, 0.1, nullptr, nullptr);
    DoublePairParameter pair(7, {1}, a, b, {0, 0});
    DoublePairParameter::Value v;
    EXPECT_EQ(pair.validateAndConvert("(1.5, 2)", v).code, 0);
    EXPECT_EQ(v, (DoublePairParameter::Value{1.5, 2}));
    for (const char* bad : {"1.5, 2", "(1.5)", "(1,2,3)", "(", "()", "(,2)"})
        EXPECT_EQ(pair.validateAndConvert(bad, v).info, "(Float, Float) expected") << bad;
    EXPECT_EQ(pair.validateAndConvert("(1, 11)", v).code, -224) << "a member's own result";
}

TEST(ListParameters, PackedBlocksInBothByteOrders)
{
    IntListParameter ints(1, {1}, 0, 0, {});
    std::vector<long> l;
    const std::string normal("#18\x01\x00\x00\x00\x02\x01\x00\x00", 11);
    EXPECT_EQ(ints.validateAndConvertList(bytes(normal), false, l).code, 0);
    EXPECT_EQ(l, (std::vector<long>{1, 258}));
    const std::string swapped("#18\x00\x00\x00\x01\x00\x00\x01\x02", 11);
    EXPECT_EQ(ints.validateAndConvertList(bytes(swapped), true, l).code, 0);
    EXPECT_EQ(l, (std::vector<long>{1, 258}));

    DoubleListParameter doubles(2, {1}, 0, 0, 0.1, nullptr, nullptr, {});
    std::string block = "#216";
    for (double d : {1.5, -2.0})
    {
        char raw[8];
        std::memcpy(raw, &d, 8);
        block.append(raw, 8);
    }
    std::vector<double> dl;
    EXPECT_EQ(doubles.validateAndConvertList(bytes(block), false, dl).code, 0);
    EXPECT_EQ(dl, (std::vector<double>{1.5, -2.0}));

    EXPECT_EQ(ints.validateAndConvertList(bytes(std::string("#19\x01\x00\x00\x00\x02", 8)), false, l).code,
              0);
    EXPECT_EQ(l, (std::vector<long>{1})) << "a trailing part of an element is not converted";
    EXPECT_EQ(Parameter::m_ExpectingMoreBytes[1], 4);
}

TEST(ListParameters, ListAccessForEditors)
{
    DoubleListParameter doubles(2, {1}, 0, 0, 0.1, nullptr, nullptr, {7, 8});
    EXPECT_EQ(doubles.size({0}), 2u) << "the default until something is stored";
    auto view = doubles.getValue({0}, 1, -1);
    ASSERT_EQ(view.size(), 1u);
    EXPECT_EQ(view[0], 8);
    doubles.setValue({0}, {1, 2}, 0L);
    doubles.setValue({0}, {3, 4}, 1L);
    EXPECT_EQ(std::vector<double>(doubles.getValue({0}, 0, -1).begin(), doubles.getValue({0}, 0, -1).end()),
              (std::vector<double>{1, 3, 4}));
    doubles.setValue({0}, {9}, 5L);
    EXPECT_EQ(doubles.size({0}), 3u) << "a position beyond the end changes nothing";
    EXPECT_EQ(doubles.getValue({0}, 99, 1)[0], 4) << "start is limited to the last element";
}

TEST(ListParameters, RecordsReadBackWhole)
{
    IntListParameter ints(1, {2}, 0, 0, {});
    DoubleListParameter doubles(2, {1}, 0, 0, 0.1, nullptr, nullptr, {});
    StringListParameter texts(4, {1}, "", 0, nullptr, {});
    DoubleParameter a(5, {1}, 0, 10, 0, 0.1, nullptr, nullptr);
    DoublePairParameter pair(7, {1}, a, a, {0, 0});
    ints.setValue({1}, {-5, 7}, 0);
    doubles.setValue({0}, {0.25}, 0L);
    texts.setValue({0}, {"x y", ""}, 0);
    pair.setValueParser(nullptr, {0}, {DoublePairParameter::Value{1.5, 2}});
    Blob::m_data.clear();
    Blob out;
    for (Parameter* p : std::initializer_list<Parameter*>{&ints, &doubles, &texts, &pair})
        p->Serialize(out);
    const std::string image = Blob::m_data;
    for (Parameter* p : std::initializer_list<Parameter*>{&ints, &doubles, &texts, &pair})
        p->reset(SkipNotify);
    Blob in;
    for (Parameter* p : std::initializer_list<Parameter*>{&ints, &doubles, &texts, &pair})
        p->DeSerialize(in);
    EXPECT_TRUE(in.good()) << image;
    EXPECT_EQ(ints.values()[mapkey("1")], (std::vector<long>{-5, 7}));
    EXPECT_EQ(doubles.size({0}), 1u);
    EXPECT_EQ(texts.values()[mapkey("0")], (std::vector<std::string>{"x y", ""}));
    EXPECT_EQ(pair.getValue({0}), (DoublePairParameter::Value{1.5, 2}));

    for (size_t cut = 0; cut < image.size(); ++cut)
    {
        Blob::m_data = image.substr(0, cut);
        Blob b;
        ints.reset(SkipNotify);
        ints.DeSerialize(b);
        EXPECT_TRUE(ints.values().empty() || ints.values()[mapkey("1")] == (std::vector<long>{-5, 7})) << cut;
    }
}
} // namespace

#include "BaseSystem/ScpiParser/Commands.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"

namespace
{
// The list kinds through the parser: arguments collected per position, replies with defaults.
class ListCommands : public ::testing::Test
{
protected:
    std::string send(const std::string& m)
    {
        const auto r = parser.parse(commands, ByteView(reinterpret_cast<const uint8_t*>(m.data()), m.size()));
        return std::string(r.begin(), r.end());
    }

    IntListParameter ints{101, {1}, 0, 0, {9, 8}};
    DoubleListParameter doubles{102, {1}, 0, 10, 0.1, &udOhm, "OHM", {}};
    MnemonicListParameter modes{103, {1}, &MN::SwitchingMode, {0}};
    StringListParameter texts{104, {1}, "'", '"', nullptr, {}};
    DoubleParameter member{105, {1}, 0, 10, 0, 0.1, nullptr, nullptr};
    DoublePairParameter pair{106, {1}, member, member, {0, 0}};
    Parameter* const intList[2] = {&ints, nullptr};
    Parameter* const doubleList[2] = {&doubles, nullptr};
    Parameter* const modeList[2] = {&modes, nullptr};
    Parameter* const textList[2] = {&texts, nullptr};
    Parameter* const pairList[2] = {&pair, nullptr};
    const ParameterList intArgs{intList}, doubleArgs{doubleList}, modeArgs{modeList}, textArgs{textList},
        pairArgs{pairList};
    Command cmds[5] = {
        {"LIST:INT", intArgs, ints.setParameterFunc(), ints.getParameterFunc()},
        {"LIST:DOUBle", doubleArgs, doubles.setParameterFunc(), doubles.getParameterFunc()},
        {"LIST:MODE", modeArgs, modes.setParameterFunc(), modes.getParameterFunc()},
        {"LIST:TEXT", textArgs, texts.setParameterFunc(), texts.getParameterFunc()},
        {"LIST:PAIR", pairArgs, pair.setParameterFunc(), pair.getParameterFunc()},
    };
    Commands commands;
    ScpiParser parser;

    void SetUp() override
    {
        Error::clear();
        for (const Command& c : cmds)
            commands.add(&c);
    }
};

TEST_F(ListCommands, ArgumentsAndReplies)
{
    EXPECT_EQ(send("LIST:INT?"), "9,8\n") << "the default until set";
    EXPECT_EQ(send("LIST:INT 1, 2,#H3;INT?"), "1,2,3\n");
    EXPECT_EQ(send("LIST:DOUB 1,0.002KOHM;DOUB?"), "1.000000,2.000000\n");
    EXPECT_EQ(send("LIST:MODE make,BRE;MODE?"), "MAKE,BRE\n");
    EXPECT_EQ(send("LIST:TEXT 'a','b c';TEXT?"), "\"a\",\"b c\"\n");
    EXPECT_EQ(send("LIST:PAIR (1.5, 2);PAIR?"), "(1.5,2.0)\n");
    EXPECT_EQ(Error::Count(), 0);
}

TEST_F(ListCommands, ElementErrorsReachTheQueue)
{
    const struct
    {
        const char* message;
        const char* error;
    } cases[] = {
        {"LIST:DOUB 1,11", "-224"},
        {"LIST:MODE NORM,FOO", "-102"},
        {"LIST:PAIR 1.5, 2", "-102"},
        {"LIST:INT 1,x", "-102"},
    };
    for (const auto& c : cases)
    {
        send(c.message);
        EXPECT_EQ(Error::Next().rfind(c.error, 0), 0u) << c.message;
    }
    EXPECT_EQ(send("LIST:INT?"), "9,8\n") << "a failed set changes nothing";
}
} // namespace
