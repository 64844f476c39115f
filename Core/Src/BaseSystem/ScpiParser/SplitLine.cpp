// Cutting a program message into units: header path completion and the argument tokeniser.
#include "BaseSystem/ScpiParser/ScpiParser.h"

#include <array>

namespace
{
bool isDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// What a byte means to the scans below, looked up once per byte.
enum ByteFlag : uint8_t
{
    EndsHeader = 1,    // ' ' or ';'
    MayStartBlock = 2, // '#'
    Tokenised = 4,     // opens a quote or a parenthesis, or separates arguments
};
constexpr std::array<uint8_t, 256> kByteFlags = []
{
    std::array<uint8_t, 256> flags{};
    flags[' '] = EndsHeader;
    flags[';'] = EndsHeader;
    flags['#'] = MayStartBlock;
    for (uint8_t c : {'"', '\'', '(', ','})
        flags[c] = Tokenised;
    return flags;
}();

// Quote and parenthesis state carry over from one unit to the next within a message.
struct Tokeniser
{
    const uint8_t* m;
    size_t last; // index of the last byte of the trimmed message
    char quote = 0;
    bool paren = false;
    size_t start = 0;
    size_t length = 0;

    void join(size_t i)
    {
        if (length == 0)
            start = i;
        ++length;
    }
    void emit(std::vector<ByteView>& args, bool trim)
    {
        if (trim)
            while (length > 0 && m[start + length - 1] == ' ')
                --length;
        if (length > 0)
            args.emplace_back(m + start, length);
        length = 0;
    }
    void step(size_t i, std::vector<ByteView>& args)
    {
        const uint8_t c = m[i];
        if (c == '(')
        {
            paren = true;
            join(i);
            return;
        }
        if (quote == 0 && (c == '"' || c == '\''))
            quote = static_cast<char>(c);
        else if (quote != 0 && c == static_cast<uint8_t>(quote))
            quote = 0;
        else if (quote != 0)
        {
            join(i);
            return;
        }
        if (paren)
        {
            if (c == ')')
            {
                join(i);
                emit(args, false);
                paren = false;
            }
            else if (!(c == ' ' && length == 0))
                join(i);
            return;
        }
        if (c == ',' || c == ';')
        {
            if (i == last)
                join(i);
            emit(args, true);
        }
        else if (i == last)
        {
            if (!(c == ' ' && length == 0))
                join(i);
            emit(args, true);
        }
        else if (!(c == ' ' && length == 0))
            join(i);
    }
};
} // namespace

size_t splitLine(ByteView message, std::vector<Request>& requests)
{
    const uint8_t* m = message.data();
    const size_t n = message.size();
    size_t count = 0;

    size_t L = n;
    while (L > 0 && (m[L - 1] == ' ' || m[L - 1] == '\r' || m[L - 1] == '\n' || m[L - 1] == 0))
        --L;
    while (L > 0 && m[L - 1] == ';')
        --L;
    if (L == 0)
        return 0;
    size_t pos = 0;
    while (pos < L && m[pos] == ' ')
        ++pos;
    while (pos < L && m[pos] == ';')
        ++pos;
    if (pos >= L)
        return 0;

    // The path is the start of the previous unit's header, pathLength bytes of it (0: none).
    size_t pathLength = 0;
    Tokeniser tok{m, L - 1};
    while (pos < L)
    {
        if (count == requests.size())
            requests.emplace_back();
        Request& r = requests[count++];
        r.args.clear();

        // The header ends at the first space or ';' after its first byte, so that an empty unit
        // yields a header beginning with ';' rather than none.
        size_t h = pos + 1;
        while (h < L && !(kByteFlags[m[h]] & EndsHeader))
            ++h;
        size_t hl = h - pos;
        r.query = m[pos + hl - 1] == '?';
        if (r.query)
            --hl;
        const char* hp = reinterpret_cast<const char*>(m + pos);
        if (hl > 0 && hp[0] == '*')
        {
            pathLength = 0;
            r.header.assign(hp, hl);
        }
        else
        {
            if (pathLength > 0 && !(hl > 0 && hp[0] == ':'))
            {
                r.header.assign(requests[count - 2].header, 0, pathLength);
                r.header += ':';
                r.header.append(hp, hl);
            }
            else
                r.header.assign(hp, hl);
            const size_t colon = r.header.rfind(':');
            pathLength = colon == std::string::npos ? r.header.size() : colon;
        }

        if (h >= L || m[h] == ';')
        {
            pos = h + 1;
            while (pos < L && m[pos] == ' ')
                ++pos;
            continue;
        }

        const size_t a = h + 1; // exactly one space is skipped
        size_t e = a;
        uint8_t seen = 0; // the flags of the area's bytes
        while (e < L && m[e] != ';')
            seen |= kByteFlags[m[e++]];
        // A '#' followed by a digit starts a block that takes the rest of the received bytes.
        size_t block = e;
        if (seen & MayStartBlock)
            for (size_t i = a; i < e; ++i)
                if (m[i] == '#' && i + 1 < n && isDigit(m[i + 1]))
                {
                    block = i;
                    break;
                }
        tok.length = 0;
        if (block < e)
        {
            for (size_t i = a; i < block; ++i)
                tok.step(i, r.args);
            tok.length = 0; // text before the '#' since the last ',' is dropped
            r.args.emplace_back(m + block, n - block);
            break;
        }
        const size_t areaEnd = e < L ? e : L;
        if (tok.quote == 0 && !tok.paren && !(seen & Tokenised))
        {
            // Without quotes, parentheses or commas the tokeniser gives the area as one
            // argument, trimmed of spaces; the usual case, found in one look at each byte.
            size_t first = a;
            size_t last = areaEnd;
            while (first < last && m[first] == ' ')
                ++first;
            while (last > first && m[last - 1] == ' ')
                --last;
            if (last > first)
                r.args.emplace_back(m + first, last - first);
        }
        else
        {
            const size_t end = e < L ? e : L - 1; // the closing ';' or the last byte
            for (size_t i = a; i <= end && a <= end; ++i)
                tok.step(i, r.args);
        }
        if (e >= L)
            break;
        pos = e + 1;
        while (pos < L && m[pos] == ' ')
            ++pos;
    }
    return count;
}

std::vector<Request> splitLine(ByteView message)
{
    std::vector<Request> requests;
    requests.resize(splitLine(message, requests));
    return requests;
}
