// A log of the simulated board that keeps only its latest entries, so that a board running for
// days holds no more than a fixed amount: the oldest entry goes when a new one would pass the
// capacity, and is counted. Entries are numbered in the order they came, dropped ones included,
// so that a model can find an entry again that it still updates (a coil pulse until its end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace Sim
{
template <typename T> class BoundedLog
{
public:
    explicit BoundedLog(size_t capacity) : m_capacity(capacity) {}

    // Appends an entry and returns its number.
    uint64_t push(T entry)
    {
        if (m_entries.size() >= m_capacity)
        {
            m_entries.pop_front();
            ++m_dropped;
        }
        m_entries.push_back(std::move(entry));
        return m_dropped + m_entries.size() - 1;
    }
    // The entry with this number; nullptr when it has been dropped or never was.
    T* find(uint64_t number)
    {
        return number >= m_dropped && number - m_dropped < m_entries.size() ? &m_entries[number - m_dropped]
                                                                            : nullptr;
    }
    // Forgets every entry and the count of dropped ones; numbering starts again at 0.
    void clear()
    {
        m_entries.clear();
        m_dropped = 0;
    }

    uint64_t dropped() const { return m_dropped; }
    size_t capacity() const { return m_capacity; }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const T& operator[](size_t i) const { return m_entries[i]; }
    const T& front() const { return m_entries.front(); }
    const T& back() const { return m_entries.back(); }
    T& back() { return m_entries.back(); }
    void pop_back() { m_entries.pop_back(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    size_t m_capacity;
    std::deque<T> m_entries;
    uint64_t m_dropped = 0;
};
} // namespace Sim
