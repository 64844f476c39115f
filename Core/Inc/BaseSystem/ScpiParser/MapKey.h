// Key under which a parameter stores the value of one index: one byte per dimension holding
// index + 1, 0 where the key has no dimension.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class mapkey
{
public:
    static constexpr unsigned keysize = 4;

    mapkey() = default;
    // From an index text such as "0" or "2,1"; more than four parts or an index outside 0..254
    // is a programming error.
    explicit mapkey(const std::string& text);
    mapkey(const mapkey&) = default;
    mapkey& operator=(const mapkey&) = default;

    // The key of a suffix list, or false when the list does not fit the dimensions.
    static bool fromSuffixes(const std::vector<unsigned long>& suffixes,
                             const std::vector<unsigned long>& dims, mapkey& out);

    bool operator<(const mapkey& other) const;
    bool operator==(const mapkey& other) const;
    std::string toString() const;

    uint8_t m_key[keysize] = {0, 0, 0, 0};
};
