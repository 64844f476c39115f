#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/StringParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
UnitDescriptor ohms()
{
    return UnitDescriptor{
        {"OHM", {[](double x) { return x; }, [](double x) { return x; }}},
        {"KOHM", {[](double x) { return x * 1e3; }, [](double x) { return x / 1e3; }}},
        {"MOHM", {[](double x) { return x * 1e6; }, [](double x) { return x / 1e6; }}},
    };
}

struct IntCase
{
    const char* text;
    int code;
    const char* info;
    long value;
};

TEST(IntParameter, ConvertsDecimalHexAndBinaryTextsWithinTheRange)
{
    IntParameter p(1, {1}, 0, 255, 0);
    const IntCase cases[] = {
        {"255", 0, "", 255},
        {"#HFF", 0, "", 255},
        {"#hff", 0, "", 255},
        {"0xff", 0, "", 255},
        {"0XFF", 0, "", 255},
        {"#B11111111", 0, "", 255},
        {"0", 0, "", 0},
        {"256", -224, "Value out of range", 0},
        {"-1", -224, "Value out of range", 0},
        {"+5", -102, "Number expected", 0},
        {"5.0", -102, "Number expected", 0},
        {"#H", -102, "Number expected", 0},
        {"#HFG", -102, "Number expected", 0},
        {"#B102", -102, "Number expected", 0},
        {"", -102, "Number expected", 0},
        {"-", -102, "Number expected", 0},
        {"abc", -102, "Number expected", 0},
        // Beyond the 32-bit value range: an orderly range error, whatever the parameter's range.
        {"123456789012345678901234567890", -224, "Value out of range", 0},
        {"#HFFFFFFFFFFFFFFFFFF", -224, "Value out of range", 0},
    };
    for (const IntCase& c : cases)
    {
        long v = -7;
        const Error::Info e = p.validateAndConvert(c.text, v);
        EXPECT_EQ(e.code, c.code) << c.text;
        EXPECT_EQ(e.info, c.info) << c.text;
        if (c.code == 0)
        {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(IntParameter, EqualLimitsAcceptEveryThirtyTwoBitInteger)
{
    IntParameter p(1, {1}, 0, 0, 0);
    long v = 0;
    EXPECT_EQ(p.validateAndConvert("-2147483648", v).code, 0);
    EXPECT_EQ(v, -2147483648L);
    EXPECT_EQ(p.validateAndConvert("2147483647", v).code, 0);
    EXPECT_EQ(v, 2147483647L);
    EXPECT_EQ(p.validateAndConvert("2147483648", v).code, -224);
    EXPECT_EQ(p.validateAndConvert("-2147483649", v).code, -224);
    EXPECT_EQ(p.validateAndConvert("#H7FFFFFFF", v).code, 0);
    EXPECT_EQ(p.validateAndConvert("#H80000000", v).code, -224);
}

TEST(IntParameter, KeywordsSetAndReportTheLimits)
{
    IntParameter p(1, {2}, -5, 50, 7);
    EXPECT_EQ(p.setValueParser(nullptr, {1}, {std::any(std::string("MAX"))}).code, 0);
    EXPECT_EQ(p.getValue({1}, 0), 50);
    EXPECT_EQ(p.setValueParser(nullptr, {1}, {std::any(std::string("MIN"))}).code, 0);
    EXPECT_EQ(p.getValue({1}, 0), -5);
    EXPECT_EQ(p.setValueParser(nullptr, {1}, {std::any(std::string("DEF"))}).code, 0);
    EXPECT_EQ(p.getValue({1}, 0), 7);
    EXPECT_EQ(p.setValueParser(nullptr, {2}, {std::any(3L)}).code, -114);
    EXPECT_EQ(p.setValueParser(nullptr, {0}, {}).code, -109);

    std::any r;
    // The keyword query needs no valid index.
    EXPECT_EQ(p.getValueParser(nullptr, {9}, {std::any(std::string("MAX"))}, r).code, 0);
    EXPECT_EQ(std::any_cast<long>(r), 50);
    EXPECT_EQ(p.getValueParser(nullptr, {9}, {}, r).code, -114);
    EXPECT_EQ(p.getValueParser(nullptr, {0}, {}, r).code, 0);
    EXPECT_EQ(std::any_cast<long>(r), 7);
    EXPECT_EQ(p.getFormat(), "%3d");
}

TEST(DoubleParameter, SnapsTheRangeInwardOntoTheResolution)
{
    DoubleParameter p(1, {1}, 0.05, 10, 1, 0.1, nullptr, "OHM");
    EXPECT_DOUBLE_EQ(p.getMin(), 0.1);
    EXPECT_DOUBLE_EQ(p.getMax(), 10);
    EXPECT_EQ(p.getUnitOut(), ""); // an output unit needs a descriptor
}

struct DoubleCase
{
    const char* text;
    int code;
    const char* info;
    double value;
};

TEST(DoubleParameter, ConvertsNumbersWithUnitsIntoTheInternalUnit)
{
    UnitDescriptor units = ohms();
    DoubleParameter p(1, {1}, 0, 10e6, 0, 0.1, &units, "OHM");
    const DoubleCase cases[] = {
        {"1234.5", 0, "", 1234.5},
        {"1.5KOHM", 0, "", 1500},
        {"1.5kohm", 0, "", 1500},
        {"10MOHM", 0, "", 10e6},
        {"1E2OHM", 0, "", 100},
        {"2.5e-3", 0, "", 0.0025},
        {"1.5XYZ", -102, "Illegal unit", 0},
        {"1.5 KOHM", -102, "Float value expected", 0},
        {"1.5E+3", -102, "Float value expected", 0},
        {".5", -102, "Float value expected", 0},
        {"1.", -102, "Float value expected", 0},
        {"MINIMUM", -102, "Float value expected", 0},
        {"20e6", -224, "Value out of range", 0},
        {"-1", -224, "Value out of range", 0},
        {"11MOHM", -224, "Value out of range", 0},
    };
    for (const DoubleCase& c : cases)
    {
        double v = -7;
        const Error::Info e = p.validateAndConvert(c.text, v);
        EXPECT_EQ(e.code, c.code) << c.text;
        EXPECT_EQ(e.info, c.info) << c.text;
        if (c.code == 0)
        {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST(DoubleParameter, WithoutDescriptorTheUnitIsIgnored)
{
    DoubleParameter p(1, {1}, 0, 10, 0, 0.1, nullptr, nullptr);
    double v = 0;
    EXPECT_EQ(p.validateAndConvert("1.5XYZ", v).code, 0);
    EXPECT_DOUBLE_EQ(v, 1.5);
}

TEST(DoubleParameter, ConvertOutRoundsToTheResolutionAndShowsTheOutputUnit)
{
    DoubleParameter plain(1, {1}, 0, 10, 0, 0.1, nullptr, nullptr);
    double out = 0;
    EXPECT_TRUE(plain.convertOut(0.26, out));
    EXPECT_DOUBLE_EQ(out, 0.3);
    EXPECT_TRUE(plain.convertOut(NAN, out));
    EXPECT_TRUE(std::isnan(out));

    UnitDescriptor units = ohms();
    DoubleParameter r(2, {1}, 0, 10e6, 0, 0.1, &units, "KOHM");
    EXPECT_TRUE(r.convertOut(1234.56, out));
    EXPECT_DOUBLE_EQ(out, 1.2346);
    r.setUnitOut("XYZ");
    EXPECT_FALSE(r.convertOut(1, out));
    EXPECT_TRUE(r.convertIn(2, "kohm", out));
    EXPECT_DOUBLE_EQ(out, 2000);
}

TEST(DoubleParameter, KeywordsAndDefaultsThroughTheScpiEntries)
{
    DoubleParameter p(1, {1}, 0, 10e6, 100, 0.1, nullptr, nullptr);
    std::any r;
    EXPECT_EQ(p.getValueParser(nullptr, {0}, {}, r).code, 0);
    EXPECT_DOUBLE_EQ(std::any_cast<double>(r), 100);
    EXPECT_EQ(p.setValueParser(nullptr, {0}, {std::any(std::string("MAX"))}).code, 0);
    EXPECT_DOUBLE_EQ(p.getValue(), 10e6);
    EXPECT_EQ(p.setValueParser(nullptr, {0}, {std::any(12.5)}).code, 0);
    EXPECT_DOUBLE_EQ(p.getValue(), 12.5);
    EXPECT_EQ(p.getValueParser(nullptr, {3}, {std::any(std::string("MIN"))}, r).code, 0);
    EXPECT_DOUBLE_EQ(std::any_cast<double>(r), 0);
    EXPECT_EQ(p.setValueParser(nullptr, {1}, {std::any(1.0)}).code, -114);
}

TEST(DoubleParameter, FormatsFollowRangeAndResolution)
{
    DoubleParameter p(1, {1}, 0, 10e6, 0, 0.1, nullptr, nullptr);
    EXPECT_EQ(p.getFormat(), "%10.1f");
}

TEST(DoubleParameter, AutorangeChoosesTheUnitAroundAThousand)
{
    UnitDescriptor units = ohms();
    DoubleParameter p(1, {1}, 0, 10e6, 0, 0.1, &units, "OHM");
    EXPECT_EQ(p.autorange(6), "%1.0f");
    EXPECT_EQ(p.getUnitOut(), "KOHM"); // the alphabetically first name
    p.setValue(500.0);
    p.autorange(6);
    EXPECT_EQ(p.getUnitOut(), "OHM");
    p.setValue(5000.0);
    p.autorange(6);
    EXPECT_EQ(p.getUnitOut(), "KOHM");
    p.setValue(5e6);
    p.autorange(6);
    EXPECT_EQ(p.getUnitOut(), "MOHM");
}

struct StringCase
{
    const char* text;
    int code;
    const char* info;
    const char* value;
};

TEST(StringParameter, DelimitersAreCheckedAndStripped)
{
    StringParameter p(1, {1}, "\"'", '"', nullptr, "");
    const StringCase cases[] = {
        {"'abc'", 0, "", "abc"},
        {"\"a, b\"", 0, "", "a, b"},
        {"\"abc'", -102, "string delimiter expected", ""},
        {"abc", -102, "string delimiter expected", ""},
        {"", -102, "string delimiter expected", ""},
        {"\"", 0, "", ""}, // a lone quote opens and closes itself
    };
    for (const StringCase& c : cases)
    {
        std::string v;
        const Error::Info e = p.validateAndConvert(c.text, v);
        EXPECT_EQ(e.code, c.code) << c.text;
        EXPECT_EQ(e.info, c.info) << c.text;
        if (c.code == 0)
        {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    StringParameter raw(2, {1}, "", 0, nullptr, "");
    std::string v;
    EXPECT_EQ(raw.validateAndConvert("'abc'", v).code, 0);
    EXPECT_EQ(v, "'abc'");
}

TEST(StringParameter, ValidatorRefusesAfterStripping)
{
    StringParameter p(
        1, {1}, "\"", '"', [](const std::string& s) { return s.size() <= 3; }, "x");
    std::string v;
    EXPECT_EQ(p.validateAndConvert("\"abc\"", v).code, 0);
    const Error::Info e = p.validateAndConvert("\"abcd\"", v);
    EXPECT_EQ(e.code, -102);
    EXPECT_EQ(e.info, "illegal string format");
    std::any r;
    p.getValueParser(nullptr, {0}, {}, r);
    EXPECT_EQ(std::any_cast<std::string>(r), "x");
}

TEST(MnemonicParameter, TakesLongAndShortFormsAndStartsAtItsDefault)
{
    MnemonicParameter p(1, {1}, &MN::SwitchingMode, "MAKE");
    EXPECT_EQ(p.getValue(), 1);
    long v = 0;
    EXPECT_EQ(p.validateAndConvert("bre", v).code, 0);
    EXPECT_EQ(v, 2);
    const Error::Info e = p.validateAndConvert("brea", v);
    EXPECT_EQ(e.code, -102);
    EXPECT_EQ(e.info, "Illegal mnemonic");
    p.setValueByMnemonic("normal");
    EXPECT_EQ(p.getMnemonic(false), "NORM");
    EXPECT_EQ(p.getMnemonic(true), "Normal");
    p.reset(0);
    EXPECT_EQ(p.getValue(), 1);
}

TEST(Mnemonic, TablesLookUpByFormAndValue)
{
    EXPECT_EQ(MN::OnOff.LookupByMnemonic("on"), 1);
    EXPECT_EQ(MN::OnOff.LookupByMnemonic("1"), 1);
    EXPECT_EQ(MN::OnOff.LookupByMnemonic("off"), 0);
    EXPECT_EQ(MN::OnOff.LookupByMnemonic("TRUE"), -1);
    EXPECT_EQ(MN::OnOff.LookupByValue(1, false), "1");
    EXPECT_EQ(MN::OnOff.LookupByValue(1, true), "ON");
    EXPECT_EQ(MN::OnOff.LookupByValue(5, true), "");
    EXPECT_EQ(MN::SwitchingMode.LookupByMnemonic("BRE"), 2);
    EXPECT_EQ(MN::SwitchingMode.LookupByMnemonic("break"), 2);
    EXPECT_EQ(MN::SwitchingMode.LookupByMnemonic("NORMA"), -1);
    EXPECT_EQ(MN::SwitchingMode.LookupByValue(0, false), "NORM");
    EXPECT_EQ(MN::TimeUnitMinHours.getIdList(), (std::vector<long>{1, 0}));
    EXPECT_EQ(MN::TimeUnitSecMin.LookupByMnemonic("MIN"), 1);
    EXPECT_EQ(MN::DataFormat.getNameList(false), (std::vector<std::string>{"ASCii", "PACKed"}));
    EXPECT_EQ(MN::DataFormat.getNameList(true), (std::vector<std::string>{"Ascii", "Packed"}));
    EXPECT_EQ(Mnemonic::ShortForm("NORMal"), "NORM");
    EXPECT_EQ(Mnemonic::ShortForm("OHM"), "OHM");
    EXPECT_EQ(Mnemonic::ShortForm("nORM"), "nORM");
}
} // namespace
