#include "BaseSystem/ScpiParser/Commands.h"

#include "BaseSystem/ScpiParser/ScpiAssert.h"

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace
{
constexpr size_t kPackedChars = 16;
// A slot holds a key's index + 1 in 16 bits, and a child has up to two keys.
constexpr size_t kMaxChildren = 0x7FFF;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// upperAscii() of the eight bytes of a word at once.
uint64_t upperAscii8(uint64_t w)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t low7 = w & (kOnes * 0x7F);
    const uint64_t fromA = low7 + kOnes * (0x80 - 'a');      // top bit of a byte: at least 'a'
    const uint64_t aboveZ = low7 + kOnes * (0x80 - 'z' - 1); // top bit: above 'z'
    const uint64_t lower = fromA & ~aboveZ & ~w & (kOnes * 0x80);
    return w ^ (lower >> 2);
}

template <typename T> T load(const char* at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

uint64_t byteAt(const char* t, size_t i)
{
    return static_cast<unsigned char>(t[i]);
}

// The received part equals the node text in upper case: part may be in any case, upper is not.
// Header characters are ASCII: no locale lookup.
bool equalsUpper(std::string_view part, std::string_view upper)
{
    if (part.size() != upper.size())
        return false;
    for (size_t i = 0; i < part.size(); ++i)
    {
        if (upperAscii(part[i]) != upper[i])
            return false;
    }
    return true;
}
} // namespace

Node::Entry* Node::findexact(const std::string& text)
{
    for (Entry& e : m_children)
        if (equalsIgnoringCase(e.m_txt, text))
            return &e;
    return nullptr;
}

Node::Entry* Node::addChild(Entry entry)
{
    SCPI_ASSERT(m_children.size() < kMaxChildren, "m_children.size() < kMaxChildren");
    if (m_children.size() >= kMaxChildren)
        return nullptr;
    m_children.push_back(std::move(entry));
    const Entry& e = m_children.back();
    m_hasSuffixChildren = m_hasSuffixChildren || e.m_suffixPos >= 0;
    addKey(e.m_upper, false);
    if (e.m_short != e.m_upper)
        addKey(e.m_short, true);
    return &m_children.back();
}

inline Node::Packed Node::pack(std::string_view text)
{
    // Whole-word loads, overlapping where the text is shorter than the words; every byte read is
    // one of text. Keys and received parts are packed alike, on little-endian cores only.
    static_assert(std::endian::native == std::endian::little);
    const char* const t = text.data();
    const size_t n = text.size();
    uint64_t w0 = 0;
    uint64_t w1 = 0;
    if (n >= 8)
    {
        w0 = load<uint64_t>(t);
        if (n >= 16)
            w1 = load<uint64_t>(t + 8);
        else if (n > 8)
            w1 = load<uint64_t>(t + n - 8) >> (8 * (16 - n));
    }
    else if (n >= 4)
    {
        w0 = load<uint32_t>(t) | uint64_t{load<uint32_t>(t + n - 4)} << (8 * (n - 4));
    }
    else if (n > 0)
    {
        w0 = byteAt(t, 0) | byteAt(t, n / 2) << (8 * (n / 2)) | byteAt(t, n - 1) << (8 * (n - 1));
    }
    return {{upperAscii8(w0), upperAscii8(w1)}, n};
}

inline size_t Node::slotOf(const Packed& p, size_t slots)
{
    constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
    const uint64_t x = (p.head[0] ^ (p.head[1] * kMix) ^ p.length) * kMix;
    return static_cast<size_t>(x >> 32) & (slots - 1);
}

inline bool Node::matches(const Key& key, const Packed& p, std::string_view text, bool suffix) const
{
    if (key.suffix != suffix || key.length != p.length || key.head[0] != p.head[0] ||
        key.head[1] != p.head[1])
        return false;
    if (p.length <= kPackedChars)
        return true;
    const Entry& e = m_children[key.child];
    const std::string_view form = key.shortForm ? e.m_short : e.m_upper;
    return equalsUpper(text.substr(kPackedChars), form.substr(kPackedChars));
}

inline long Node::probe(const Packed& p, std::string_view text, bool suffix) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    // Linear probing without removal: of equal keys, the one added first is met first.
    for (size_t i = slotOf(p, m_slots.size());; i = (i + 1) & mask)
    {
        const uint16_t k = m_slots[i];
        if (k == 0)
            return -1;
        const Key& key = m_keys[k - 1u];
        if (matches(key, p, text, suffix))
            return key.child;
    }
}

void Node::addKey(const std::string& form, bool shortForm)
{
    const Packed p = pack(form);
    const size_t child = m_children.size() - 1;
    m_keys.push_back({{p.head[0], p.head[1]},
                      p.length,
                      static_cast<uint16_t>(child),
                      m_children[child].m_suffixPos >= 0,
                      shortForm});
    if (2 * m_keys.size() <= m_slots.size())
    {
        insertSlot(static_cast<uint16_t>(m_keys.size()));
        return;
    }
    // Grown: every key again, in the order added.
    size_t slots = 4;
    while (slots < 2 * m_keys.size())
        slots *= 2;
    m_slots.assign(slots, 0);
    for (size_t k = 1; k <= m_keys.size(); ++k)
        insertSlot(static_cast<uint16_t>(k));
}

void Node::insertSlot(uint16_t keyIndex)
{
    const Key& key = m_keys[keyIndex - 1u];
    const size_t mask = m_slots.size() - 1;
    size_t i = slotOf(Packed{{key.head[0], key.head[1]}, key.length}, m_slots.size());
    while (m_slots[i] != 0)
        i = (i + 1) & mask;
    m_slots[i] = keyIndex;
}

Node* Node::find(std::string_view part, long& suffix) const
{
    const Packed whole = pack(part);
    long child = probe(whole, part, false);
    suffix = -1;
    if (m_hasSuffixChildren)
    {
        // The numeric suffix of the part, read once; its stem is compared with the suffix nodes.
        size_t d = part.size();
        while (d > 1 && part[d - 1] >= '0' && part[d - 1] <= '9')
            --d;
        long digits = 1;
        if (d < part.size())
        {
            // Digits beyond the 32-bit range are held at its top, which no index reaches.
            int64_t v = 0;
            for (size_t i = d; i < part.size(); ++i)
            {
                v = v * 10 + (part[i] - '0');
                if (v > INT32_MAX)
                {
                    v = INT32_MAX;
                    break;
                }
            }
            digits = static_cast<long>(v);
        }
        const std::string_view stem = part.substr(0, d);
        const long stemChild = probe(pack(stem), stem, true);
        if (stemChild >= 0 && (child < 0 || stemChild < child))
        {
            child = stemChild;
            suffix = digits;
        }
    }
    return child < 0 ? nullptr : m_children[static_cast<size_t>(child)].m_node.get();
}
