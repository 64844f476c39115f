// The record of one parameter in the settings image: id, tab, entry count, line feed, then per
// stored index its key text, a tab and the value text.
#pragma once

#include "BaseSystem/ScpiParser/Blob.h"
#include "BaseSystem/ScpiParser/MapKey.h"
#include "BaseSystem/ScpiParser/Parameter.h"

#include <map>
#include <string>
#include <vector>

namespace ParameterRecord
{
// The suffix indices of a stored key text ("0", "2,1"), or false when the text is not such a key.
bool parseKey(const std::string& text, std::vector<unsigned long>& suffixes);

template <class T, class WriteValue>
void write(Blob& blob, long id, const std::map<mapkey, T>& values, WriteValue&& writeValue)
{
    blob << id << Blob::Tab << static_cast<unsigned int>(values.size()) << Blob::LineFeed;
    for (const auto& [key, value] : values)
    {
        blob << key.toString() << Blob::Tab;
        writeValue(blob, value);
    }
}

// Traces that a stored value was refused at recall, and why.
void traceRefused(long id, const std::string& key, const char* why);

// Reads the record of p into values. The record is taken whole or not at all: a record of another
// id, or any malformed token, leaves values as they were and stops the reader. A well-formed value
// that check refuses (it returns why, or nullptr to accept) is left out, so that its index reads
// the default, and traced; the rest of the record is taken. Returns the number of entries of the
// record (0 also when nothing was taken).
template <class T, class ReadValue, class Check>
size_t read(Blob& blob, const Parameter& p, std::map<mapkey, T>& values, ReadValue&& readValue, Check&& check)
{
    long id = 0;
    long count = 0;
    if (!blob.readInteger(id) || !blob.readInteger(count))
        return 0;
    size_t capacity = 1;
    for (unsigned long d : p.getDims())
        capacity *= d;
    if (id != p.getId() || count < 0 || static_cast<size_t>(count) > capacity)
    {
        blob.markMalformed();
        return 0;
    }
    std::map<mapkey, T> read;
    for (long i = 0; i < count; ++i)
    {
        std::string keyText;
        std::vector<unsigned long> suffixes;
        mapkey key;
        if (!blob.readToken(keyText, Blob::kMaxKeyLength) || !parseKey(keyText, suffixes) ||
            !mapkey::fromSuffixes(suffixes, p.getDims(), key))
        {
            blob.markMalformed();
            return 0;
        }
        T value{};
        if (!readValue(blob, value))
        {
            blob.markMalformed();
            return 0;
        }
        if (const char* why = check(value))
            traceRefused(id, keyText, why);
        else
            read[key] = std::move(value);
    }
    values = std::move(read);
    return static_cast<size_t>(count);
}

template <class T, class ReadValue>
size_t read(Blob& blob, const Parameter& p, std::map<mapkey, T>& values, ReadValue&& readValue)
{
    return read(blob, p, values, readValue, [](const T&) -> const char* { return nullptr; });
}
} // namespace ParameterRecord
