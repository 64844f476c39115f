// Strict readers of number texts (SCPI arguments, keypad entries) and the printf formats that
// show parameter values. Digits are taken apart by hand: no general conversion routine, no heap.
#pragma once

#include <cstdint>
#include <string>

// Reads the run of decimal digits at cursor. On a digit: moves cursor past the whole run, sets
// count to the number of digits converted (at most 9, so the value fits 32 bits) and out to their
// value, and returns true. Otherwise leaves cursor, sets count to 0 and returns false.
bool Number(const char*& cursor, long* out, long* count);
inline bool Number(char*& cursor, long* out, long* count)
{
    const char* c = cursor;
    const bool found = Number(c, out, count);
    cursor = const_cast<char*>(c);
    return found;
}

// True exactly when text is an optional '-' and one or more decimal digits. out (when given)
// receives the value; beyond the signed 32-bit range it saturates at the nearer limit.
bool isInteger(const std::string& text, long* out = nullptr);

template <typename T> bool isValidNumber(const std::string& text, T* out);
template <> bool isValidNumber<long>(const std::string& text, long* out);

// Leading '-' and digits; the rest of the text is ignored. long: 0 without digits, saturated to
// the signed 32-bit range. double: the value of a keypad number (see isFloat), 0 when it is none.
template <typename T> T fromString(std::string text);
template <> long fromString<long>(std::string text);
template <> double fromString<double>(std::string text);

// A keypad number: optional '-', digits, optional '.' with digits, then either an exponent
// (E or e, optional '-', digits) or one multiplier letter of "umkMG", ending the text.
bool isFloat(const std::string& text, double* out = nullptr);

// A SCPI decimal argument with an optional unit: optional '-', digits, optional '.' with digits,
// optional exponent (E or e, optional '-', digits), then optionally a run of letters that ends the
// text. value and unit are reset first; false when the text is not such a number.
bool valueAndUnit(const std::string& text, double& value, std::string& unit);

// The value of c as a digit of base (2 ... 16, letters in either case), or -1 when it is none.
inline constexpr int digitValue(char c, unsigned base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
}

bool isHexNumber(const std::string& text);
bool isBinNumber(const std::string& text);

// printf format "%<W>d" wide enough for min (sign) and the digits of max.
std::string computeIntegerFormat(long min, long max);
// printf format "%<W>.<P>f" with P decimals for the resolution and W for sign, digits of max,
// decimals and the point.
std::string computeDoubleFormat(double min, double max, double resolution);

// Scales the red, green and blue fields of an RGB565 colour by factor (0 ... 1).
uint16_t computeDimmedRgb565Color(uint16_t color, float factor);
