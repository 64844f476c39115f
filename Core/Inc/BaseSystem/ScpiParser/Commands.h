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
    // Appends a child and indexes its long and short form; null (and an assertion) when the node
    // holds as many children as its index can tell apart.
    Entry* addChild(Entry entry);
    // The child that a received header part matches, or null; suffix is the numeric suffix given
    // (1 without digits) on a suffix node, -1 otherwise. Where several children match, the one
    // added first.
    Node* find(std::string_view part, long& suffix) const;

    const Command* m_command = nullptr;
    std::shared_ptr<Node> m_optionalChild;
    bool m_optionalChildHasSuffix = false;
    std::vector<Entry> m_children; // add through addChild(), which keeps the index

private:
    // A form a received part is compared with: its first 16 characters, upper-cased as received
    // parts are, packed into two words, so that most compares are two word compares.
    struct Key
    {
        uint64_t head[2];
        size_t length;
        uint16_t child; // index into m_children
        bool suffix;    // the child takes a numeric suffix: compared with the part's stem
        bool shortForm; // text beyond 16 characters is in m_short, else in m_upper
    };
    struct Packed
    {
        uint64_t head[2];
        size_t length;
    };
    static Packed pack(std::string_view text);
    static size_t slotOf(const Packed& p, size_t slots);
    bool matches(const Key& key, const Packed& p, std::string_view text, bool suffix) const;
    // The child of the first key that equals text, or -1.
    long probe(const Packed& p, std::string_view text, bool suffix) const;
    void addKey(const std::string& form, bool shortForm);
    void insertSlot(uint16_t keyIndex);

    // An open-addressing hash of m_keys (index + 1, 0 = empty), at most half full.
    std::vector<Key> m_keys;
    std::vector<uint16_t> m_slots;
    bool m_hasSuffixChildren = false;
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
