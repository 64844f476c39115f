// The command tree: registers header templates (long form with the short form in upper case,
// optional nodes in brackets, numeric suffixes marked with '<') and resolves received headers.
#pragma once

#include "BaseSystem/ScpiParser/Command.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Node
{
public:
    struct Entry
    {
        std::string m_txt;            // node text as written, e.g. "ERRor", "CHANnel<n>", "*IDN"
        std::shared_ptr<Node> m_node; // the child
        long m_suffixPos;             // position of '<' in m_txt, -1 without numeric suffix
        std::string m_upper;          // node text before '<', upper case
        std::string m_short;          // its short form
    };

    // The child whose text equals text ignoring letter case, or null.
    Entry* findexact(const std::string& text);
    // The child that a received header part matches, or null; suffix is the numeric suffix given
    // (1 without digits) on a suffix node, -1 otherwise.
    Node* find(std::string_view part, long& suffix) const;

    const Command* m_command = nullptr;
    std::shared_ptr<Node> m_optionalChild;
    bool m_optionalChildHasSuffix = false;
    std::vector<Entry> m_children;
};

class Commands
{
public:
    Commands();
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    void add(const Command* cmd);
    int makeEntry(const std::string& header, const Command* cmd);
    // Resolves a received header (without '?'); suffixes receives one 0-based index per suffix
    // node passed.
    const Command* lookup(std::string_view header, std::vector<unsigned long>& suffixes) const;

    // The query function of SYSTem:HELP:HEADers: every registered header as one definite-length
    // block, in chunks of about 3000 bytes (code 1 while more follows).
    Error::Info getSystHelpHead(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                                const std::vector<std::any>& args, std::any& result);
    // True once after getSystHelpHead produced a chunk: its bytes already form (part of) a block.
    bool takeHelpChunk()
    {
        const bool was = m_helpChunkProduced;
        m_helpChunkProduced = false;
        return was;
    }

    // A listing given up half way: the next query starts from its block header again.
    void abandonHelpListing()
    {
        m_helpIndex = 0;
        m_helpInProgress = false;
        m_helpChunkProduced = false;
    }

    QueryFunction m_getSystHelpHead;
    std::shared_ptr<Node> m_root;
    std::vector<const Command*> m_commands;

private:
    size_t m_helpIndex = 0;
    bool m_helpInProgress = false;
    bool m_helpChunkProduced = false;
};
