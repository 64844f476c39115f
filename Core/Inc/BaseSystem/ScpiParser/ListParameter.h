// What every list kind shares: a default list, a list per index key, reset and the SCPI set and
// query entries. The kinds add their element conversion.
#pragma once

#include "BaseSystem/ScpiParser/ByteView.h"
#include "BaseSystem/ScpiParser/Parameter.h"

#include <map>
#include <span>
#include <vector>

namespace ListBlock
{
// Reads the header of a definite-length block (#, digit n, n length digits): the header size and
// the declared length, or -102 when the view is no such block. -102 "Definite length block" when
// more data is present than declared.
Error::Info header(ByteView block, size_t& headerSize, size_t& length);
// Begins a block argument of p: clears its mark of bytes still to come, reads the header and, when
// it is well formed, records how many declared bytes have not arrived yet. headerSize is where the
// data begins.
Error::Info start(Parameter& p, ByteView block, size_t& headerSize);
} // namespace ListBlock

template <class T> class ListParameter : public Parameter
{
public:
    using List = std::vector<T>;

    ListParameter(ParaType type, long id, std::vector<unsigned long> dims, List def)
        : Parameter(type, id, std::move(dims)), m_default(std::move(def))
    {
    }

    void reset(unsigned long flags) override
    {
        m_values.clear();
        if (!(flags & SkipNotify))
            notifyObservers();
    }

    // The last argument holds the list of the index.
    Error::Info setValueParser(const ParameterList*, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args) override
    {
        mapkey key;
        if (!keyOf(suffixes, key))
            return {Error::HeaderSuffixOutOfRange, ""};
        if (args.empty())
            return {Error::MissingParameter, ""};
        const List* list = std::any_cast<List>(&args.back());
        if (!list)
            return {Error::SyntaxError, "unhandled data type"};
        if (!runUpdate(suffixes, *list, 0))
            m_values[key] = *list;
        notifyObservers();
        return {};
    }

    // The stored list; empty when none is stored (the reply then shows the default).
    Error::Info getValueParser(const ParameterList*, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>&, std::any& result) override
    {
        mapkey key;
        if (!keyOf(suffixes, key))
            return {Error::HeaderSuffixOutOfRange, ""};
        std::any retrieved;
        if (runRetrieve(suffixes, 0, retrieved) && std::any_cast<List>(&retrieved))
            result = retrieved;
        else
        {
            const auto it = m_values.find(key);
            result = it == m_values.end() ? List{} : it->second;
        }
        return {};
    }

    // The list of an index replaced (through the update function unless flags skip it).
    void setValue(const std::vector<unsigned long>& index, const List& values, unsigned long flags)
    {
        if (!runUpdate(index, values, flags))
        {
            mapkey key;
            if (keyOf(index, key))
                m_values[key] = values;
        }
        if (!(flags & SkipNotify))
            notifyObservers();
    }

    // A view on the stored list (or the default) from start, count elements; a negative count or
    // one past the end means up to the end.
    std::span<const T> getValue(const std::vector<unsigned long>& index, long start, long count)
    {
        const List& list = listOf(index);
        if (list.empty())
            return {};
        const size_t first = start < 0 ? 0 : std::min(static_cast<size_t>(start), list.size() - 1);
        size_t n = list.size() - first;
        if (count >= 0 && static_cast<size_t>(count) < n)
            n = static_cast<size_t>(count);
        return std::span<const T>(list.data() + first, n);
    }

    size_t size(const std::vector<unsigned long>& index) { return listOf(index).size(); }
    const List& getDefault() const { return m_default; }
    std::map<mapkey, List>& values() { return m_values; }

protected:
    // The stored list of the index, or the default when none is stored.
    const List& listOf(const std::vector<unsigned long>& index) const
    {
        mapkey key;
        if (!keyOf(index, key))
            return m_default;
        const auto it = m_values.find(key);
        return it == m_values.end() ? m_default : it->second;
    }

    List m_default;
    std::map<mapkey, List> m_values;
};
