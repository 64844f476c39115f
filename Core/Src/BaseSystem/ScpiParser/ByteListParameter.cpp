#include "BaseSystem/ScpiParser/ByteListParameter.h"

#include "BaseSystem/ScpiParser/ListParameter.h"
#include "BaseSystem/ScpiParser/NumberUtils.h"
#include "BaseSystem/ScpiParser/ParameterRecord.h"
#include "BaseSystem/ScpiParser/ScpiAssert.h"

namespace
{
const Error::Info kNumberExpected{Error::SyntaxError, "Number expected"};
const Error::Info kOutOfRange{Error::IllegalParameterValue, "Value out of range"};

// Low 8 bits of the number written in base with the given digits; false when a character is no
// digit of the base or there are none.
bool lowByte(const std::string& text, size_t start, unsigned base, uint8_t& out)
{
    if (start >= text.size())
        return false;
    unsigned v = 0;
    for (size_t i = start; i < text.size(); ++i)
    {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return false;
        const auto d = static_cast<unsigned>(digit);
        v = (v * base + d) & 0xFFu;
    }
    out = static_cast<uint8_t>(v);
    return true;
}
} // namespace

ByteListParameter::ByteListParameter(long id, std::vector<unsigned long> dims, uint8_t min, uint8_t max,
                                     List def)
    : Parameter(ParaType::ByteList, id, std::move(dims)), minimum(min), maximum(max),
      m_default(std::move(def))
{
}

void ByteListParameter::reset(unsigned long flags)
{
    m_values.clear();
    if (!(flags & SkipNotify))
        notifyObservers();
}

Error::Info ByteListParameter::validateAndConvert(const std::string& text, uint8_t& value) const
{
    uint8_t v = 0;
    bool ok = false;
    if (text.size() > 2 && text[0] == '#' && (text[1] == 'H' || text[1] == 'h'))
        ok = lowByte(text, 2, 16, v);
    else if (text.size() > 2 && text[0] == '#' && (text[1] == 'B' || text[1] == 'b'))
        ok = lowByte(text, 2, 2, v);
    else if (!text.empty() && text[0] == '-')
    {
        ok = lowByte(text, 1, 10, v);
        v = static_cast<uint8_t>(-v);
    }
    else
        ok = lowByte(text, 0, 10, v);
    if (!ok)
        return kNumberExpected;
    if (!inRange(v))
        return kOutOfRange;
    value = v;
    return {};
}

Error::Info ByteListParameter::validateAndConvertList(ByteView block, List& values)
{
    values.clear();
    size_t headerSize = 0;
    const Error::Info form = ListBlock::start(*this, block, headerSize);
    if (!form.ok())
        return form;
    const size_t present = block.size() - headerSize;
    values.reserve(present);
    for (size_t i = 0; i < present; ++i)
    {
        const uint8_t b = block[headerSize + i];
        if (!inRange(b))
            return kOutOfRange;
        values.push_back(b);
    }
    return {};
}

Error::Info ByteListParameter::setValueParser(const ParameterList*,
                                              const std::vector<unsigned long>& suffixes,
                                              const std::vector<std::any>& args)
{
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange, ""};
    if (args.empty())
        return {Error::MissingParameter, ""};
    if (const ByteView* more = std::any_cast<ByteView>(&args.back()))
    {
        // Further bytes of a block that began in an earlier message.
        List& list = m_values[key];
        for (uint8_t b : *more)
            if (inRange(b))
                list.push_back(b);
        notifyObservers();
        return {};
    }
    const List* list = std::any_cast<List>(&args.back());
    SCPI_ASSERT(list != nullptr, "byte list argument");
    if (!list)
        return {Error::SyntaxError, "unhandled data type"};
    m_values[key] = *list;
    notifyObservers();
    return {};
}

Error::Info ByteListParameter::getValueParser(const ParameterList*,
                                              const std::vector<unsigned long>& suffixes,
                                              const std::vector<std::any>&, std::any& result)
{
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange, ""};
    result = m_values[key];
    return {};
}

void ByteListParameter::setValue(const std::vector<unsigned long>& suffixes, const List& values,
                                 unsigned long flags)
{
    if (!runUpdate(suffixes, values, flags))
    {
        mapkey key;
        if (keyOf(suffixes, key))
            m_values[key] = values;
    }
    if (!(flags & SkipNotify))
        notifyObservers();
}

ByteListParameter::List ByteListParameter::getValue(const std::vector<unsigned long>& suffixes,
                                                    unsigned long flags)
{
    std::any retrieved;
    if (runRetrieve(suffixes, flags, retrieved))
        if (const List* list = std::any_cast<List>(&retrieved))
            return *list;
    mapkey key;
    if (!keyOf(suffixes, key))
        return m_default;
    const auto it = m_values.find(key);
    return it == m_values.end() ? m_default : it->second;
}

void ByteListParameter::Serialize(Blob& blob)
{
    ParameterRecord::write(blob, m_id, m_values,
                           [](Blob& b, const List& list)
                           {
                               b << static_cast<unsigned int>(list.size()) << Blob::LineFeed;
                               b.writeHexBytes(list);
                           });
}

void ByteListParameter::DeSerialize(Blob& blob)
{
    const size_t n = ParameterRecord::read(blob, *this, m_values,
                                           [](Blob& b, List& list)
                                           {
                                               long count = 0;
                                               return b.readInteger(count) && count >= 0 &&
                                                      b.readHexBytes(static_cast<size_t>(count), list);
                                           });
    if (n > 0)
        notifyObservers();
}
