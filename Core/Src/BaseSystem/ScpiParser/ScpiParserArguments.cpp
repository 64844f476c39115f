// Conversion of a unit's argument texts into typed values, one per position of the command's
// parameter list.
#include "BaseSystem/ScpiParser/ByteListParameter.h"
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/ListParameters.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/ParameterValues.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"
#include "BaseSystem/ScpiParser/StringParameter.h"

#include <cctype>

namespace
{
bool isBlock(ByteView a)
{
    return a.size() >= 2 && a[0] == '#' && a[1] >= '0' && a[1] <= '9';
}

const std::string kMin = "MIN";
const std::string kMax = "MAX";
const std::string kDef = "DEF";

const std::string& keywordOf(std::string_view text)
{
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
    return c == 'I' ? kMin : c == 'A' ? kMax : kDef;
}
} // namespace

bool isMinMaxDef(std::string_view text)
{
    if (text.size() != 3)
        return false;
    char u[3];
    for (int i = 0; i < 3; ++i)
        u[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    const std::string_view s(u, 3);
    return s == "MIN" || s == "MAX" || s == "DEF";
}

namespace
{
// The value of a one-value kind into args, or its error into err; kinds with a range also take
// MIN, MAX and DEF.
template <class P, class V>
void scalarArgument(Parameter* p, const std::string& text, bool keywords, std::vector<std::any>& args,
                    Error::Info& err)
{
    if (keywords && isMinMaxDef(text))
    {
        args.emplace_back(keywordOf(text));
        return;
    }
    V v{};
    err = static_cast<P*>(p)->validateAndConvert(text, v);
    if (err.ok())
        args.emplace_back(std::move(v));
}
} // namespace

Error::Info ScpiParser::processArguments(const Command* cmd, const Request& request,
                                         std::vector<std::any>& args)
{
    Error::Info err;
    args.clear();
    m_BytesStillExpected = 0;
    m_SetfuncForMoreBytes = nullptr;
    const bool swapped = m_ByteOrder == 1;

    const ParameterList* list = request.query ? cmd->m_getParams : cmd->m_setParams;
    const size_t size = list ? list->size() : 0;
    size_t j = 0;
    bool listPosition = false;
    IntListValue longs;
    ByteListValue bytes;
    DoubleListValue doubles;
    StringListValue strings;
    DoubleListPairValue pairs;

    for (const ByteView& argument : request.args)
    {
        if (j >= size)
        {
            err = {Error::UnexpectedNumberOfParameters};
            break;
        }
        Parameter* P = (*list)[j];
        // Only a block of this very argument may leave bytes expected: a mark left by an earlier
        // message would otherwise swallow the bytes of later ones.
        P->setExpectingMoreBytes(false);
        m_text.assign(reinterpret_cast<const char*>(argument.data()), argument.size());
        switch (P->getType())
        {
        case ParaType::Int:
            scalarArgument<IntParameter, long>(P, m_text, true, args, err);
            break;
        case ParaType::Double:
            scalarArgument<DoubleParameter, double>(P, m_text, true, args, err);
            break;
        case ParaType::Mnemonic:
            scalarArgument<MnemonicParameter, long>(P, m_text, false, args, err);
            break;
        case ParaType::String:
            scalarArgument<StringParameter, std::string>(P, m_text, false, args, err);
            break;
        // The list kinds take one element per argument into the collection of their value type,
        // or a whole definite-length block; every further argument goes to the same position.
        case ParaType::ByteList:
        {
            auto* list = static_cast<ByteListParameter*>(P);
            if (isBlock(argument))
            {
                ByteListValue block;
                err = list->validateAndConvertList(argument, block);
                bytes.insert(bytes.end(), block.begin(), block.end());
            }
            else
            {
                uint8_t v = 0;
                err = list->validateAndConvert(m_text, v);
                if (err.ok())
                    bytes.push_back(v);
            }
            listPosition = true;
            break;
        }
        // Integer and double lists read a block in the byte order of FORMat:BORDer (swapped).
        case ParaType::IntList:
        {
            auto* list = static_cast<IntListParameter*>(P);
            if (isBlock(argument))
            {
                IntListValue block;
                err = list->validateAndConvertList(argument, swapped, block);
                longs.insert(longs.end(), block.begin(), block.end());
            }
            else
            {
                long v = 0;
                err = list->validateAndConvert(m_text, swapped, v);
                if (err.ok())
                    longs.push_back(v);
            }
            listPosition = true;
            break;
        }
        case ParaType::DoubleList:
        {
            auto* list = static_cast<DoubleListParameter*>(P);
            if (isBlock(argument))
            {
                DoubleListValue block;
                err = list->validateAndConvertList(argument, swapped, block);
                doubles.insert(doubles.end(), block.begin(), block.end());
            }
            else
            {
                double v = 0;
                err = list->validateAndConvert(m_text, swapped, v);
                if (err.ok())
                    doubles.push_back(v);
            }
            listPosition = true;
            break;
        }
        case ParaType::MnemonicList:
        {
            long v = 0;
            err = static_cast<MnemonicListParameter*>(P)->validateAndConvert(m_text, v);
            if (err.ok())
                longs.push_back(v);
            listPosition = true;
            break;
        }
        case ParaType::StringList:
        {
            std::string v;
            err = static_cast<StringListParameter*>(P)->validateAndConvert(m_text, v);
            if (err.ok())
                strings.push_back(std::move(v));
            listPosition = true;
            break;
        }
        case ParaType::DoubleListPair:
            if (isBlock(argument))
                err = {Error::SyntaxError};
            else
            {
                DoublePairValue v;
                err = static_cast<DoubleListPairParameter*>(P)->validateAndConvert(m_text, swapped, v);
                if (err.ok())
                    pairs.push_back(v);
            }
            listPosition = true;
            break;
        case ParaType::DoublePair:
            scalarArgument<DoublePairParameter, DoublePairValue>(P, m_text, true, args, err);
            break;
        case ParaType::Event:
            break; // consumed and ignored
        default:
            err = {Error::SyntaxError, "unhandled data type"};
            break;
        }

        // An incomplete block is only continued for the last position.
        if (P->isExpectingMoreBytes())
        {
            auto it = Parameter::m_ExpectingMoreBytes.find(P->getId());
            if (it != Parameter::m_ExpectingMoreBytes.end() && it->second != 0)
            {
                if (j + 1 == size)
                    m_BytesStillExpected = static_cast<uint32_t>(it->second);
                else
                    err = {Error::SyntaxError, "Too few DBL data"};
            }
        }
        if (!listPosition)
            ++j;
        if (!err.ok())
            break;
    }

    if (err.ok())
    {
        if (!longs.empty())
            args.emplace_back(std::move(longs));
        else if (!bytes.empty())
            args.emplace_back(std::move(bytes));
        else if (!doubles.empty())
            args.emplace_back(std::move(doubles));
        else if (!strings.empty())
            args.emplace_back(std::move(strings));
        else if (!pairs.empty())
            args.emplace_back(std::move(pairs));
    }
    return err;
}
