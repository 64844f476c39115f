#include "TestTree.h"

#include "BaseSystem/Error.h"
#include "BaseSystem/ScpiParser/ParameterValues.h"

namespace
{
Error::Info ok()
{
    return {};
}
} // namespace

TestTree::TestTree()
    : ohms{{"OHM", {[](double x) { return x; }, [](double x) { return x; }}},
           {"KOHM", {[](double x) { return x * 1e3; }, [](double x) { return x / 1e3; }}},
           {"MOHM", {[](double x) { return x * 1e6; }, [](double x) { return x / 1e6; }}}},
      resistance(10, {1}, 0, 10e6, 0, 0.1, &ohms, "OHM"), actual(11, {1}, 0, 10e6, 0, 0.1, &ohms, "OHM"),
      mode(12, {1}, &MN::SwitchingMode, "NORMal"), idn(13, {1}, "", '"', nullptr, "VELIR-000042,1.4.2"),
      errText(14, {1}, "", '"', nullptr, ""), ese(15, {1}, 0, 255, 0), channel(16, {3}, 0, 100, 0),
      text(17, {1}, "\"'", '"', nullptr, ""), first(18, {1}, 0, 0, 0), second(19, {1}, 0, 0, 0),
      trigger(20, {1}), byteOrder(0, {1}, &MN::ByteOrder, "NORMal"),
      dataFormat(1, {1}, &MN::DataFormat, "ASCii"), intList(21, ParaType::IntList),
      help(22, ParaType::ByteList), chunks(23, {1}, 0, 0, 0), bytes(24, {1}, 0, 0, {})
{
    add("*IDN", {&idn}, nullptr, idn.getParameterFunc());
    add(
        "*RST", {},
        [this](auto, auto&, auto&)
        {
            ++resets;
            resistance.reset(0);
            return ok();
        },
        nullptr);
    add("*ESE", {&ese}, ese.setParameterFunc(), ese.getParameterFunc());
    add("SYSTem:ERRor[:NEXT]", {&errText}, nullptr,
        [](auto, auto&, auto&, std::any& r)
        {
            r = Error::Next();
            return ok();
        });
    add("SYSTem:ERRor:ALL", {&errText}, nullptr,
        [](auto, auto&, auto&, std::any& r)
        {
            r = Error::All();
            return ok();
        });
    add("SYSTem:HELP:HEADers", {&help}, nullptr, commands.m_getSystHelpHead);
    add("SOURce:RESistance", {&resistance}, resistance.setParameterFunc(), resistance.getParameterFunc());
    add("SOURce:RESistance:ACTual", {&actual}, nullptr,
        [this](auto, auto&, auto&, std::any& r)
        {
            r = resistance.getValue();
            return ok();
        });
    add("SOURce:RESistance:SWITching:MODE", {&mode}, mode.setParameterFunc(), mode.getParameterFunc());
    add("SOURce:CHANnel<n>:VALue", {&channel}, channel.setParameterFunc(), channel.getParameterFunc());
    // The FORMat settings of the parser that parses, as in the instrument's table.
    const SetFunction setFormat =
        [](const ParameterList* p, const std::vector<unsigned long>& s, const std::vector<std::any>& a)
    { return ScpiParser::serving()->setValueParser(p, s, a); };
    const QueryFunction getFormat = [](const ParameterList* p, const std::vector<unsigned long>& s,
                                       const std::vector<std::any>& a, std::any& r)
    { return ScpiParser::serving()->getValueParser(p, s, a, r); };
    add("FORMat:DATA", {&dataFormat}, setFormat, getFormat);
    add("FORMat:BORDer", {&byteOrder}, setFormat, getFormat);
    add("TEST:TEXT", {&text}, text.setParameterFunc(), text.getParameterFunc());
    add(
        "TEST:PAIR", {&first, &second},
        [this](auto, auto&, const std::vector<std::any>& a)
        {
            pairArgs.clear();
            for (const std::any& v : a)
                pairArgs.push_back(std::any_cast<long>(v));
            return ok();
        },
        nullptr);
    add(
        "TEST:EVENt", {&trigger},
        [this](auto, auto&, auto&)
        {
            ++triggers;
            return ok();
        },
        trigger.getParameterFunc());
    add("TEST:LIST", {&intList}, nullptr,
        [](auto, auto&, auto&, std::any& r)
        {
            r = IntListValue{1, 258};
            return ok();
        });
    add("TEST:BYTes", {&bytes}, bytes.setParameterFunc(), bytes.getParameterFunc());
    add("TEST:BLOCk", {&bytes, &first}, bytes.setParameterFunc(), nullptr);
    // Three chunks: 1, 2, 3.
    add("TEST:MORE", {&chunks}, nullptr,
        [this](auto, auto&, auto&, std::any& r)
        {
            r = static_cast<long>(++moreCalls);
            return Error::Info{static_cast<Error::errnumber>(moreCalls < 3 ? 1 : 0)};
        });
}

void TestTree::add(const char* header, std::vector<Parameter*> params, SetFunction set, QueryFunction query)
{
    params.push_back(nullptr);
    m_arrays.push_back(std::move(params));
    m_lists.emplace_back(m_arrays.back().data());
    m_commands.emplace_back(header, m_lists.back(), std::move(set), std::move(query));
    commands.add(&m_commands.back());
}

void ScpiTest::SetUp()
{
    FirmwareTest::SetUp();
    Parameter::clearRegistries();
    Error::clear();
    tree = std::make_unique<TestTree>();
}

void ScpiTest::TearDown()
{
    tree.reset();
    Parameter::clearRegistries();
    FirmwareTest::TearDown();
}

std::string ScpiTest::send(const std::string& message)
{
    const std::vector<uint8_t> reply = parser.parse(
        tree->commands, ByteView(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    return std::string(reply.begin(), reply.end());
}

std::string ScpiTest::errors()
{
    return Error::All();
}
