// The settings text image: tokens separated by a tab or a line feed, written and read back by the
// persistent parameters in id order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Blob
{
public:
    static constexpr char Tab = '\t';
    static constexpr char LineFeed = '\n';

    // Token limits on reading.
    static constexpr size_t kMaxKeyLength = 29;
    static constexpr size_t kMaxIntegerLength = 10;
    static constexpr size_t kMaxDoubleLength = 29;
    static constexpr size_t kMaxStringLength = 255;

    // The one image.
    static std::string m_data;

    // Index of the next character to read.
    int32_t position = 0;

    Blob& operator<<(long value);
    Blob& operator<<(unsigned int value);
    Blob& operator<<(const std::string& text);
    Blob& operator<<(char c);

    // Reads a decimal integer token; an empty token gives 0. A malformed token gives 0 and stops
    // the reader (see good()).
    Blob& operator>>(int& value);

    // Stored text comes from the EEPROM and may be anything. The first malformed or missing token
    // stops the reader: every later read fails, so the parameters after it keep their values and
    // nothing outside the text is looked at.
    bool good() const { return !m_malformed; }
    void markMalformed() { m_malformed = true; }
    // True while unread text is left.
    bool hasMore() const;

    // The characters up to the next tab or line feed, which is consumed. A token without a
    // separator after it was cut off: malformed.
    bool readToken(std::string& out, size_t maxLength);
    // A decimal integer token within 32 bits; empty reads as 0.
    bool readInteger(long& out);
    // A double token as strtod reads it; empty reads as 0.
    bool readDouble(double& out);
    // Exactly 2 * count lower- or upper-case hexadecimal digits, no separator consumed.
    bool readHexBytes(size_t count, std::vector<uint8_t>& out);

    // Appends bytes as two lower-case hexadecimal digits each.
    void writeHexBytes(const std::vector<uint8_t>& bytes);
    // Appends a double in printf's "%g" form with as many significant digits (6 to 17) as it
    // takes to read back exactly.
    void writeDouble(double value);

private:
    bool m_malformed = false;
};
