// What the kinds with one value per index share: a default, a value per index key, reset and the
// typed access through the update and retrieve functions.
#pragma once

#include "BaseSystem/ScpiParser/Parameter.h"

#include <map>
#include <string>
#include <vector>

template <class T> class ScalarParameter : public Parameter
{
public:
    void reset(unsigned long flags) override
    {
        m_values.clear();
        if (!(flags & SkipNotify))
            notifyObservers();
    }

    // The update function may take the value over, otherwise it is stored; observers hear of it
    // unless SkipNotify.
    void setValue(const std::vector<unsigned long>& suffixes, const T& value, unsigned long flags)
    {
        if (!((m_flags & hasUpdateFunction) && !(flags & SkipUpdate) &&
              runUpdate(suffixes, std::any(value), flags)))
        {
            mapkey key; // an invalid index stays the all-zero key
            keyOf(suffixes, key);
            m_values[key] = value;
        }
        if (!(flags & SkipNotify))
            notifyObservers();
    }
    void setValue(const T& value, unsigned long flags = 0)
    {
        setValue(std::vector<unsigned long>{0}, value, flags);
    }

    // The retrieved value, else the stored one, else the default.
    T getValue(const std::vector<unsigned long>& suffixes, unsigned long flags)
    {
        if ((m_flags & hasRetrieveFunction) && !(flags & SkipRetrieve))
        {
            std::any r;
            if (runRetrieve(suffixes, flags, r))
            {
                const T* p = std::any_cast<T>(&r);
                SCPI_ASSERT(p, "retrieved value of another type");
                if (p)
                    return *p;
            }
        }
        mapkey key;
        keyOf(suffixes, key);
        auto it = m_values.find(key);
        return it == m_values.end() ? m_default : it->second;
    }
    T getValue(unsigned long flags = 0) { return getValue(std::vector<unsigned long>{0}, flags); }

    const T& getDefault() const { return m_default; }

    // The values stored so far, by index key (the stored form reads and writes them).
    std::map<mapkey, T>& values() { return m_values; }

protected:
    ScalarParameter(ParaType type, long id, std::vector<unsigned long> dims, T def)
        : Parameter(type, id, std::move(dims)), m_default(std::move(def))
    {
    }

    // What the keyword MIN, MAX or DEF stands for in a kind with a range; nullptr for another one.
    const T* keywordValue(const std::string& keyword, const T& min, const T& max) const
    {
        return keyword == "MIN" ? &min : keyword == "MAX" ? &max : keyword == "DEF" ? &m_default : nullptr;
    }

    T m_default;
    std::map<mapkey, T> m_values;
};
