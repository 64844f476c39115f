// A small command tree of the instrument's kinds, built per test, and a parser to drive it.
#pragma once

#include "BaseSystem/ScpiParser/ByteListParameter.h"
#include "BaseSystem/ScpiParser/Commands.h"
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/EventParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"
#include "BaseSystem/ScpiParser/StringParameter.h"
#include "FirmwareTest.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// Stands in for a list parameter: only its kind matters to the reply formatter.
class KindOnly : public Parameter
{
public:
    KindOnly(long id, ParaType t) : Parameter(t, id, {1}) {}
    void reset(unsigned long) override {}
    Error::Info setValueParser(const ParameterList*, const std::vector<unsigned long>&,
                               const std::vector<std::any>&) override
    {
        return {};
    }
    Error::Info getValueParser(const ParameterList*, const std::vector<unsigned long>&,
                               const std::vector<std::any>&, std::any&) override
    {
        return {};
    }
};

class TestTree
{
public:
    TestTree();

    // Registers a command whose parameter list is params (kept alive here).
    void add(const char* header, std::vector<Parameter*> params, SetFunction set, QueryFunction query);

    UnitDescriptor ohms;
    DoubleParameter resistance;
    DoubleParameter actual;
    MnemonicParameter mode;
    StringParameter idn;
    StringParameter errText;
    IntParameter ese;
    IntParameter channel;
    StringParameter text;
    IntParameter first;
    IntParameter second;
    EventParameter trigger;
    MnemonicParameter byteOrder;
    MnemonicParameter dataFormat;
    KindOnly intList;
    KindOnly help;
    IntParameter chunks;
    ByteListParameter bytes;

    int resets = 0;
    int triggers = 0;
    std::vector<long> pairArgs;
    int moreCalls = 0;

    Commands commands;

private:
    std::deque<std::vector<Parameter*>> m_arrays;
    std::deque<ParameterList> m_lists;
    std::deque<Command> m_commands;
};

class ScpiTest : public FirmwareTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Parses one message; returns the reply bytes as text.
    std::string send(const std::string& message);
    // Every queued error, oldest first (empties the queue).
    std::string errors();

    std::unique_ptr<TestTree> tree;
    ScpiParser parser;
};
