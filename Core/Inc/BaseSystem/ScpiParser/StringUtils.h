// Small text helpers shared by the parser, the parameters and the GUI.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Upper case through the C character mapping.
std::string str_toupper(std::string text);
// Same length and equal character by character ignoring letter case.
bool iequals(const std::string& a, const std::string& b);

// Removes every leading and every trailing c.
std::string strip(const std::string& text, char c);
// The pieces between separators, including the one after the last; empty pieces only when
// keepEmpty is set.
std::vector<std::string> split(const std::string& text, char separator, bool keepEmpty);
// Every from becomes to; a NUL to removes the from characters.
std::string replace(std::string text, char from, char to);
// Every occurrence of from, left to right without overlap, becomes to. An empty from changes
// nothing.
std::string replace(std::string text, const std::string& from, const std::string& to);

// The bytes of a received view as a string.
std::string toString(std::span<const uint8_t> view);
