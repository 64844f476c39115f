// Formatting of query results into the reply, by the kind of the parameter that describes them.
#include "BaseSystem/ScpiParser/ListParameters.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/ParameterValues.h"
#include "BaseSystem/ScpiParser/ReplyFormat.h"
#include "BaseSystem/ScpiParser/ScpiAssert.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"
#include "BaseSystem/ScpiParser/StringParameter.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace
{
const Error::Info kUnhandled{Error::SyntaxError, "unhandled data type"};

// A query function that reports success must deliver the kind's value type.
template <typename T> const T* valueAs(const std::any& value)
{
    const T* v = std::any_cast<T>(&value);
    SCPI_ASSERT(v, "query result of another type");
    return v;
}

// Packed elements: NORMal is least significant byte first, SWAPped most significant first.
template <typename T> void appendPacked(const T& element, bool swapped, std::vector<uint8_t>& out)
{
    uint8_t b[sizeof(T)];
    std::memcpy(b, &element, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(swapped ? b[sizeof(T) - 1 - i] : b[i]);
}

void appendLong(long v, std::vector<uint8_t>& out)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    appendStringToVector(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), out);
}

void appendFixed(double v, std::vector<uint8_t>& out)
{
    char buf[400];
    const int n = std::snprintf(buf, sizeof buf, "%f", v);
    appendStringToVector(std::string_view(buf, n > 0 ? std::min<size_t>(n, sizeof buf - 1) : 0), out);
}
} // namespace

Error::Info ScpiParser::formatReply(Parameter* p, const std::any& value, std::vector<uint8_t>& out)
{
    if (!p)
        return kUnhandled;
    const bool packed = m_DataFormat == 1;
    const bool swapped = m_ByteOrder == 1;
    switch (p->getType())
    {
    case ParaType::Int:
        if (const long* v = valueAs<long>(value))
        {
            appendLong(*v, out);
            return {};
        }
        return kUnhandled;
    case ParaType::Double:
        if (const double* v = valueAs<double>(value))
        {
            appendStringToVector(formatDouble(*v, p->getResolution()), out);
            return {};
        }
        return kUnhandled;
    case ParaType::Mnemonic:
        if (const long* v = valueAs<long>(value))
        {
            appendStringToVector(static_cast<MnemonicParameter*>(p)->LookupByValue(*v, false), out);
            return {};
        }
        return kUnhandled;
    case ParaType::String:
        if (const std::string* v = valueAs<std::string>(value))
        {
            const char d = static_cast<StringParameter*>(p)->getOutDelim();
            if (!out.empty())
                out.push_back(',');
            if (d)
                out.push_back(static_cast<uint8_t>(d));
            out.insert(out.end(), v->begin(), v->end());
            if (d)
                out.push_back(static_cast<uint8_t>(d));
            return {};
        }
        return kUnhandled;
    // The list kinds reply with the parameter's default list when the result is empty.
    case ParaType::IntList:
        if (const IntListValue* v = valueAs<IntListValue>(value))
        {
            if (v->empty())
                v = &static_cast<IntListParameter*>(p)->getDefault();
            if (packed)
            {
                appendBlockHeader(v->size() * 4, out);
                for (long e : *v)
                    appendPacked(static_cast<int32_t>(e), swapped, out);
            }
            else
                for (long e : *v)
                    appendLong(e, out);
            return {};
        }
        return kUnhandled;
    case ParaType::DoubleList:
        if (const DoubleListValue* v = valueAs<DoubleListValue>(value))
        {
            if (v->empty())
                v = &static_cast<DoubleListParameter*>(p)->getDefault();
            if (packed)
            {
                appendBlockHeader(v->size() * 8, out);
                for (double e : *v)
                    appendPacked(e, swapped, out);
            }
            else
                for (double e : *v)
                    appendFixed(e, out);
            return {};
        }
        return kUnhandled;
    case ParaType::ByteList:
        if (const ByteListValue* v = valueAs<ByteListValue>(value))
        {
            // A continued reply and the help listing already are (part of) one block.
            if (!m_MoreReplyPending && !m_replyIsHelpBlock)
                appendBlockHeader(v->size(), out);
            out.insert(out.end(), v->begin(), v->end());
            return {};
        }
        return kUnhandled;
    case ParaType::DoubleListPair:
        if (const DoubleListPairValue* v = valueAs<DoubleListPairValue>(value))
        {
            if (!packed)
                for (const DoublePairValue& e : *v)
                {
                    char buf[800];
                    const int n = std::snprintf(buf, sizeof buf, "(%f,%f)", e.first, e.second);
                    appendStringToVector(
                        std::string_view(buf, n > 0 ? std::min<size_t>(n, sizeof buf - 1) : 0), out);
                }
            return {};
        }
        return kUnhandled;
    case ParaType::MnemonicList:
        if (const IntListValue* v = valueAs<IntListValue>(value))
        {
            auto* list = static_cast<MnemonicListParameter*>(p);
            for (long e : v->empty() ? list->getDefault() : *v)
                appendStringToVector(list->LookupByValue(e, false), out);
            return {};
        }
        return kUnhandled;
    case ParaType::StringList:
        if (const StringListValue* v = valueAs<StringListValue>(value))
        {
            auto* list = static_cast<StringListParameter*>(p);
            const std::string d(list->getOutDelim() ? 1 : 0, list->getOutDelim());
            for (const std::string& e : v->empty() ? list->getDefault() : *v)
                appendStringToVector(d + e + d, out);
            return {};
        }
        return kUnhandled;
    case ParaType::DoublePair:
        if (const DoublePairValue* v = valueAs<DoublePairValue>(value))
        {
            auto* pair = static_cast<DoublePairParameter*>(p);
            std::string text(1, '(');
            text += formatDouble(v->first, pair->first().getResolution());
            text += ',';
            text += formatDouble(v->second, pair->second().getResolution());
            text += ')';
            appendStringToVector(text, out);
            return {};
        }
        return kUnhandled;
    case ParaType::Event:
    default:
        return kUnhandled;
    }
}
