#include "BaseSystem/ScpiParser/ScpiParser.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Units written as header, '?' for a query, then "[arg]" per argument; units joined by " | ".
std::string split(const std::string& message)
{
    const std::vector<Request> units =
        splitLine(ByteView(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    std::string s;
    for (const Request& r : units)
    {
        if (!s.empty())
            s += " | ";
        s += r.header + (r.query ? "?" : "");
        for (const ByteView& a : r.args)
        {
            s += '[';
            s.append(a.begin(), a.end());
            s += ']';
        }
    }
    return s;
}

TEST(SplitLine, CutsUnitsCompletesHeadersAndTokenisesArguments)
{
    const std::pair<std::string, std::string> cases[] = {
        {"*IDN?\r\n", "*IDN?"},
        {"  ;;SYST:ERR?;ERR?", "SYST:ERR? | SYST:ERR?"},
        {"SOUR:RES 100;RES?", "SOUR:RES[100] | SOUR:RES?"},
        {"*RST;RES?", "*RST | RES?"},
        {":SOUR:RES 1;RES?", ":SOUR:RES[1] | :SOUR:RES?"},
        {"A:B 1;;C", "A:B[1] | A:;C"},
        {"X 1 , 2", "X[1][2]"},
        {"X 'a, b',c", "X['a, b'][c]"},
        {"X (1.5, 2),3", "X[(1.5, 2)][3]"},
        {"X 'a;b'", "X | X:b'"}, // a ';' inside quotes still ends the unit
        {"X 1,", "X[1,]"},       // a final ',' stays in the last argument
        {"X ;Y", "X | X:Y"},
        {"X  2", "X[2]"},
        {"X 1,#15ab;de\n", "X[1][#15ab;de\n]"}, // a block takes the rest of the message
        {"X 1,zz#15abcde", "X[1][#15abcde]"},   // text before the '#' is dropped
        {"X #A", "X[#A]"},
        {"X 'abc", "X"}, // unterminated quote: the token is dropped
        {"X (1,2", "X"}, // unterminated parenthesis
        {"", ""},
        {" ; ; ", " "}, // a space after a leading ';' starts the header
        {";;;", ""},
        {"X  a b  ;Y  c", "X[a b] | X:Y[c]"}, // spaces inside an argument stay
        {"X 1)", "X[1)]"},
        {"X 'a;Y b", "X | X:Y"}, // a quote left open carries over into the next unit
        {"X (1;Y 2", "X | X:Y"}, // and so does a parenthesis
    };
    for (const auto& [message, expected] : cases)
        EXPECT_EQ(split(message), expected) << message;
}
} // namespace
