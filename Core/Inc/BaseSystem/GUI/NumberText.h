// A value as text in a printf format that comes with a parameter ("%6.3f", "%5d"). Only a single
// floating conversion, or a single d or i conversion (the value cut to a whole number), is taken
// as a format; anything else shows the value with "%g".
#pragma once

#include <string>

std::string formatNumberText(const std::string& format, double value);
// True for one conversion of the kinds e, f, g with flags, width and precision, and nothing else
// but plain characters around it.
bool isNumberFormat(const std::string& format);
