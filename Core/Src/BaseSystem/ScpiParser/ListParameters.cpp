#include "BaseSystem/ScpiParser/ListParameters.h"

#include "BaseSystem/ScpiParser/NumberUtils.h"
#include "BaseSystem/ScpiParser/ParameterRecord.h"
#include "BaseSystem/ScpiParser/StringUtils.h"

#include <cmath>
#include <cstring>

namespace
{
const Error::Info kNumberExpected{Error::SyntaxError, "Number expected"};
const Error::Info kFloatExpected{Error::SyntaxError, "Float value expected"};
const Error::Info kIllegalUnit{Error::SyntaxError, "Illegal unit"};
const Error::Info kOutOfRange{Error::IllegalParameterValue, "Value out of range"};
const Error::Info kPairExpected{Error::SyntaxError, "(Float, Float) expected"};

// #H / #B digits of at most 32 bits, taken as the bit pattern of a 32-bit value.
bool radixNumber(const std::string& text, unsigned base, long& out)
{
    if (text.size() < 3)
        return false;
    uint64_t v = 0;
    for (size_t i = 2; i < text.size(); ++i)
    {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return false;
        const auto d = static_cast<unsigned>(digit);
        v = v * base + d;
        if (v > 0xFFFFFFFFu)
            return false;
    }
    out = static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
}

// An element of a packed block in the channel's byte order.
uint64_t packed(ByteView bytes, size_t at, size_t size, bool mostSignificantFirst)
{
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t b = bytes[at + (mostSignificantFirst ? i : size - 1 - i)];
        v = (v << 8) | b;
    }
    return v;
}

bool readDouble(Blob& b, double& v)
{
    return b.readDouble(v);
}
void writeDouble(Blob& b, double v)
{
    b.writeDouble(v);
    b << Blob::LineFeed;
}

// An entry of a list kind: its element count, then one element per line.
template <class T, class W> void writeList(Blob& b, const std::vector<T>& list, W writeElement)
{
    b << static_cast<unsigned int>(list.size()) << Blob::LineFeed;
    for (const T& e : list)
        writeElement(b, e);
}

template <class T, class R> bool readList(Blob& b, std::vector<T>& list, R readElement)
{
    long count = 0;
    // Every element takes at least two characters, which bounds the count by the text left.
    if (!b.readInteger(count) || count < 0 || static_cast<size_t>(count) > Blob::m_data.size())
        return false;
    list.clear();
    for (long i = 0; i < count; ++i)
    {
        T e{};
        if (!readElement(b, e))
            return false;
        list.push_back(std::move(e));
    }
    return true;
}

template <class P, class R> void deserializeList(P& p, Blob& blob, R readElement)
{
    if (ParameterRecord::read(blob, p, p.values(),
                              [&](Blob& b, auto& list) { return readList(b, list, readElement); }) > 0)
        p.notifyObservers();
}
} // namespace

namespace ListBlock
{
Error::Info header(ByteView block, size_t& headerSize, size_t& length)
{
    headerSize = 0;
    length = 0;
    if (block.size() <= 2 || block[0] != '#' || block[1] < '1' || block[1] > '9')
        return {Error::SyntaxError, ""};
    const size_t digits = static_cast<size_t>(block[1] - '0');
    if (block.size() < 2 + digits)
        return {Error::SyntaxError, ""};
    for (size_t i = 0; i < digits; ++i)
    {
        const uint8_t c = block[2 + i];
        if (c < '0' || c > '9')
            return {Error::SyntaxError, ""};
        length = length * 10 + static_cast<size_t>(c - '0');
    }
    headerSize = 2 + digits;
    if (length < block.size() - headerSize)
        return {Error::SyntaxError, "Definite length block"};
    return {};
}

Error::Info start(Parameter& p, ByteView block, size_t& headerSize)
{
    p.setExpectingMoreBytes(false);
    size_t length = 0;
    const Error::Info form = header(block, headerSize, length);
    if (!form.ok())
        return form;
    Parameter::m_ExpectingMoreBytes[p.getId()] = static_cast<int32_t>(length - (block.size() - headerSize));
    p.setExpectingMoreBytes(true);
    return {};
}
} // namespace ListBlock

bool splitPair(const std::string& text, std::string& first, std::string& second)
{
    if (text.size() <= 1 || text.front() != '(' || text.back() != ')')
        return false;
    const std::string inside = text.substr(1, text.size() - 2);
    const size_t comma = inside.find(',');
    if (comma == std::string::npos || inside.find(',', comma + 1) != std::string::npos)
        return false;
    first = strip(inside.substr(0, comma), ' ');
    second = strip(inside.substr(comma + 1), ' ');
    return !first.empty() && !second.empty();
}

// --- integer list --------------------------------------------------------------------------------

IntListParameter::IntListParameter(long id, std::vector<unsigned long> dims, long min, long max, List def)
    : ListParameter<long>(ParaType::IntList, id, std::move(dims), std::move(def)), m_min(min), m_max(max)
{
}

Error::Info IntListParameter::validateAndConvert(const std::string& text, bool, long& value) const
{
    long v = 0;
    bool ok = isInteger(text, &v);
    if (!ok && text.size() > 2 && text[0] == '#' && (text[1] == 'H' || text[1] == 'h'))
        ok = radixNumber(text, 16, v);
    else if (!ok && text.size() > 2 && text[0] == '#' && (text[1] == 'B' || text[1] == 'b'))
        ok = radixNumber(text, 2, v);
    if (!ok)
        return kNumberExpected;
    if (m_min != m_max && (v < m_min || v > m_max))
        return kOutOfRange;
    value = v;
    return {};
}

Error::Info IntListParameter::validateAndConvertList(ByteView block, bool swap, List& values)
{
    values.clear();
    size_t headerSize = 0;
    const Error::Info form = ListBlock::start(*this, block, headerSize);
    if (!form.ok())
        return form;
    for (size_t at = headerSize; at + 4 <= block.size(); at += 4)
    {
        const long v = static_cast<int32_t>(static_cast<uint32_t>(packed(block, at, 4, swap)));
        if (m_min != m_max && (v < m_min || v > m_max))
            return kOutOfRange;
        values.push_back(v);
    }
    return {};
}

std::string IntListParameter::getFormat()
{
    if (m_format.empty())
        m_format = computeIntegerFormat(m_min, m_max);
    return m_format;
}

void IntListParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(blob, m_id, m_values,
                           [](Blob& b, const List& list)
                           { writeList(b, list, [](Blob& bb, long v) { bb << v << Blob::LineFeed; }); });
}

void IntListParameter::DeSerialize(Blob& blob)
{
    deserializeList(*this, blob, [](Blob& b, long& v) { return b.readInteger(v); });
}

// --- double list ---------------------------------------------------------------------------------

DoubleListParameter::DoubleListParameter(long id, std::vector<unsigned long> dims, double min, double max,
                                         double resolution, UnitDescriptor* units, const char* unit, List def)
    : ListParameter<double>(ParaType::DoubleList, id, std::move(dims), std::move(def)),
      m_min(std::ceil(min / resolution) * resolution), m_max(std::floor(max / resolution) * resolution),
      m_resolution(resolution), m_units(units), m_UnitOut(units && unit ? unit : "")
{
}

Error::Info DoubleListParameter::validateAndConvert(const std::string& text, bool, double& value) const
{
    double number = 0;
    std::string unit;
    if (!valueAndUnit(text, number, unit))
        return kFloatExpected;
    double v = number;
    if (!convertIn(number, unit, v))
        return kIllegalUnit;
    if (m_min != m_max && (v < m_min || v > m_max))
        return kOutOfRange;
    value = v;
    return {};
}

Error::Info DoubleListParameter::validateAndConvertList(ByteView block, bool swap, List& values)
{
    values.clear();
    size_t headerSize = 0;
    const Error::Info form = ListBlock::start(*this, block, headerSize);
    if (!form.ok())
        return form;
    for (size_t at = headerSize; at + 8 <= block.size(); at += 8)
    {
        const uint64_t bits = packed(block, at, 8, swap);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (m_min != m_max && !(v >= m_min && v <= m_max))
            return kOutOfRange;
        values.push_back(v);
    }
    return {};
}

bool DoubleListParameter::convert(UnitDescriptor::Direction dir, double x, const std::string& unit,
                                  double& out) const
{
    if (!m_units)
    {
        out = x;
        return true;
    }
    return m_units->convert(dir, x, unit, out);
}

bool DoubleListParameter::convertIn(double x, const std::string& unit, double& out) const
{
    return convert(UnitDescriptor::In, x, unit, out);
}

bool DoubleListParameter::convertOut(double x, double& out) const
{
    if (std::isnan(x))
    {
        out = x;
        return true;
    }
    const double q = m_resolution * std::trunc(x / m_resolution + 0.5);
    return convert(UnitDescriptor::Out, q, m_UnitOut, out);
}

void DoubleListParameter::setValue(const std::vector<unsigned long>& index, const List& values, long position)
{
    mapkey key;
    if (!keyOf(index, key) || position < 0)
        return;
    List list;
    if (const auto it = m_values.find(key); it != m_values.end())
        list = it->second;
    if (static_cast<size_t>(position) > list.size())
        return;
    size_t i = 0;
    for (size_t at = static_cast<size_t>(position); at < list.size() && i < values.size(); ++at)
        list[at] = values[i++];
    for (; i < values.size(); ++i)
        list.push_back(values[i]);
    m_values[key] = std::move(list);
    notifyObservers();
}

std::string DoubleListParameter::getFormat()
{
    if (m_format.empty())
    {
        double r = 0, lo = 0, hi = 0;
        convertOut(m_resolution, r);
        convertOut(m_min, lo);
        convertOut(m_max, hi);
        m_format = r > 0 ? computeDoubleFormat(lo, hi, r) : "%6.2f";
    }
    return m_format;
}

void DoubleListParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(blob, m_id, m_values,
                           [](Blob& b, const List& list) { writeList(b, list, writeDouble); });
}

void DoubleListParameter::DeSerialize(Blob& blob)
{
    deserializeList(*this, blob, readDouble);
}

// --- mnemonic list -------------------------------------------------------------------------------

MnemonicListParameter::MnemonicListParameter(long id, std::vector<unsigned long> dims, const Mnemonic* table,
                                             List def)
    : ListParameter<long>(ParaType::MnemonicList, id, std::move(dims), std::move(def)), m_mnemonic(table)
{
}

Error::Info MnemonicListParameter::validateAndConvert(const std::string& text, long& value) const
{
    const long v = m_mnemonic ? m_mnemonic->LookupByMnemonic(text) : -1;
    if (v < 0)
        return {Error::SyntaxError, "Illegal mnemonic"};
    value = v;
    return {};
}

void MnemonicListParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(blob, m_id, m_values,
                           [](Blob& b, const List& list)
                           { writeList(b, list, [](Blob& bb, long v) { bb << v << Blob::LineFeed; }); });
}

void MnemonicListParameter::DeSerialize(Blob& blob)
{
    deserializeList(*this, blob, [](Blob& b, long& v) { return b.readInteger(v); });
}

// --- string list ---------------------------------------------------------------------------------

StringListParameter::StringListParameter(long id, std::vector<unsigned long> dims, std::string inDelims,
                                         char outDelim, Validator validator, List def)
    : ListParameter<std::string>(ParaType::StringList, id, std::move(dims), std::move(def)),
      m_inDelims(std::move(inDelims)), m_outDelim(outDelim), m_validator(std::move(validator))
{
}

Error::Info StringListParameter::validateAndConvert(const std::string& text, std::string& value) const
{
    std::string v = text;
    if (!m_inDelims.empty())
    {
        if (text.size() < 2 || m_inDelims.find(text.front()) == std::string::npos ||
            text.back() != text.front())
            return {Error::SyntaxError, "string delimiter expected"};
        v = strip(text, text.front());
    }
    if (m_validator && !m_validator(v))
        return {Error::SyntaxError, "illegal string format"};
    value = std::move(v);
    return {};
}

void StringListParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(
        blob, m_id, m_values,
        [](Blob& b, const List& list)
        { writeList(b, list, [](Blob& bb, const std::string& v) { bb << v << Blob::LineFeed; }); });
}

void StringListParameter::DeSerialize(Blob& blob)
{
    deserializeList(*this, blob,
                    [](Blob& b, std::string& v) { return b.readToken(v, Blob::kMaxStringLength); });
}

// --- pair ----------------------------------------------------------------------------------------

DoublePairParameter::DoublePairParameter(long id, std::vector<unsigned long> dims, DoubleParameter& first,
                                         DoubleParameter& second, Value def)
    : Parameter(ParaType::DoublePair, id, std::move(dims)), m_first(first), m_second(second), m_default(def)
{
}

void DoublePairParameter::reset(unsigned long flags)
{
    m_values.clear();
    if (!(flags & SkipNotify))
        notifyObservers();
}

Error::Info DoublePairParameter::validateAndConvert(const std::string& text, Value& value) const
{
    std::string a, b;
    if (!splitPair(text, a, b))
        return kPairExpected;
    Value v;
    Error::Info r = m_first.validateAndConvert(a, v.first);
    if (!r.ok())
        return r;
    r = m_second.validateAndConvert(b, v.second);
    if (!r.ok())
        return r;
    value = v;
    return {};
}

Error::Info DoublePairParameter::setValueParser(const ParameterList*,
                                                const std::vector<unsigned long>& suffixes,
                                                const std::vector<std::any>& args)
{
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange, ""};
    if (args.empty())
        return {Error::MissingParameter, ""};
    if (const Value* v = std::any_cast<Value>(&args.back()))
    {
        if (!runUpdate(suffixes, *v, 0))
            m_values[key] = *v;
    }
    else if (const std::string* keyword = std::any_cast<std::string>(&args.back()))
    {
        // MIN, MAX or DEF for both members.
        Value v = m_default;
        if (*keyword == "MIN")
            v = {m_first.getMin(), m_second.getMin()};
        else if (*keyword == "MAX")
            v = {m_first.getMax(), m_second.getMax()};
        else if (*keyword != "DEF")
            return {};
        m_values[key] = v;
    }
    else
        return {Error::SyntaxError, "unhandled data type"};
    notifyObservers();
    return {};
}

Error::Info DoublePairParameter::getValueParser(const ParameterList*,
                                                const std::vector<unsigned long>& suffixes,
                                                const std::vector<std::any>&, std::any& result)
{
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange, ""};
    std::any retrieved;
    if (runRetrieve(suffixes, 0, retrieved) && std::any_cast<Value>(&retrieved))
        result = retrieved;
    else
        result = getValue(suffixes);
    return {};
}

DoublePairParameter::Value DoublePairParameter::getValue(const std::vector<unsigned long>& index) const
{
    mapkey key;
    if (!keyOf(index, key))
        return m_default;
    const auto it = m_values.find(key);
    return it == m_values.end() ? m_default : it->second;
}

void DoublePairParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(blob, m_id, m_values,
                           [](Blob& b, const Value& v)
                           {
                               b.writeDouble(v.first);
                               b << Blob::Tab;
                               writeDouble(b, v.second);
                           });
}

void DoublePairParameter::DeSerialize(Blob& blob)
{
    if (ParameterRecord::read(blob, *this, m_values,
                              [](Blob& b, Value& v)
                              { return b.readDouble(v.first) && b.readDouble(v.second); }) > 0)
        notifyObservers();
}

// --- list of pairs -------------------------------------------------------------------------------

DoubleListPairParameter::DoubleListPairParameter(long id, std::vector<unsigned long> dims,
                                                 DoubleListParameter& first, DoubleListParameter& second,
                                                 List def)
    : ListParameter<Value>(ParaType::DoubleListPair, id, std::move(dims), std::move(def)), m_first(first),
      m_second(second)
{
}

Error::Info DoubleListPairParameter::validateAndConvert(const std::string& text, bool swap,
                                                        Value& value) const
{
    std::string a, b;
    if (!splitPair(text, a, b))
        return kPairExpected;
    Value v;
    Error::Info r = m_first.validateAndConvert(a, swap, v.first);
    if (!r.ok())
        return r;
    r = m_second.validateAndConvert(b, swap, v.second);
    if (!r.ok())
        return r;
    value = v;
    return {};
}

void DoubleListPairParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(blob, m_id, m_values,
                           [](Blob& b, const List& list)
                           {
                               writeList(b, list,
                                         [](Blob& bb, const Value& v)
                                         {
                                             bb.writeDouble(v.first);
                                             bb << Blob::Tab;
                                             writeDouble(bb, v.second);
                                         });
                           });
}

void DoubleListPairParameter::DeSerialize(Blob& blob)
{
    deserializeList(*this, blob,
                    [](Blob& b, Value& v) { return b.readDouble(v.first) && b.readDouble(v.second); });
}
