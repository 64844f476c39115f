#include "BaseSystem/ScpiParser/Commands.h"

#include "BaseSystem/ScpiParser/ScpiAssert.h"

#include <cctype>
#include <cstdio>

namespace
{
constexpr unsigned long kNoIndex = 2147483647;

// Calls f for every non-empty piece of text between ':'.
template <typename F> void forEachPiece(std::string_view text, F&& f)
{
    size_t i = 0;
    while (i <= text.size())
    {
        size_t end = text.find(':', i);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > i && !f(text.substr(i, end - i)))
            return;
        i = end + 1;
    }
}

std::string shortFormOf(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] >= 'a' && text[i] <= 'z')
            return i == 0 ? text : text.substr(0, i);
    return text;
}

std::string upperOf(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

Commands::Commands() : m_root(std::make_shared<Node>())
{
    m_getSystHelpHead = [this](const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args, std::any& result)
    { return getSystHelpHead(params, suffixes, args, result); };
}

void Commands::add(const Command* cmd)
{
    SCPI_ASSERT(cmd && cmd->m_header, "cmd->m_header");
    if (!cmd || !cmd->m_header)
        return;
    m_commands.push_back(cmd);
    makeEntry(std::string(cmd->m_header), cmd);
}

int Commands::makeEntry(const std::string& header, const Command* cmd)
{
    Node* node = m_root.get();
    forEachPiece(header,
                 [&](std::string_view piece)
                 {
                     if (!piece.empty() && piece.back() == '[')
                         piece.remove_suffix(1);
                     const bool optional = !piece.empty() && piece.back() == ']';
                     if (optional)
                         piece.remove_suffix(1);
                     std::string txt(piece);
                     Node::Entry* entry = node->findexact(txt);
                     if (entry)
                     {
                         // Shared nodes must be spelled the same in every template.
                         SCPI_ASSERT(entry->m_txt == txt, "tr.m_txt == s");
                     }
                     else
                     {
                         const size_t lt = txt.find('<');
                         const long suffixPos = lt == std::string::npos ? -1 : static_cast<long>(lt);
                         const std::string stem = lt == std::string::npos ? txt : txt.substr(0, lt);
                         auto child = std::make_shared<Node>();
                         entry = node->addChild({txt, child, suffixPos, upperOf(stem), shortFormOf(stem)});
                         if (!entry)
                         {
                             node = nullptr;
                             return false;
                         }
                         if (optional)
                         {
                             node->m_optionalChild = child;
                             node->m_optionalChildHasSuffix = suffixPos != -1;
                         }
                     }
                     node = entry->m_node.get();
                     return true;
                 });
    if (!node)
        return -1;
    node->m_command = cmd;
    return 0;
}

const Command* Commands::lookup(std::string_view header, std::vector<unsigned long>& suffixes) const
{
    suffixes.clear();
    const Node* node = m_root.get();
    bool found = true;
    forEachPiece(header,
                 [&](std::string_view piece)
                 {
                     for (;;)
                     {
                         long s;
                         if (const Node* child = node->find(piece, s))
                         {
                             // Suffixes count from 1: a 0 becomes an index that no dimension reaches, so that
                             // it is refused even where a missing index would read as index 0.
                             if (s > 0)
                                 suffixes.push_back(static_cast<unsigned long>(s - 1));
                             else if (s == 0)
                                 suffixes.push_back(kNoIndex);
                             node = child;
                             return true;
                         }
                         if (!node->m_optionalChild)
                         {
                             found = false;
                             return false;
                         }
                         if (node->m_optionalChildHasSuffix)
                             suffixes.push_back(0);
                         node = node->m_optionalChild.get();
                     }
                 });
    if (!found)
        return nullptr;
    if (node->m_command)
        return node->m_command;
    if (node->m_optionalChild)
        return node->m_optionalChild->m_command;
    return nullptr;
}

Error::Info Commands::getSystHelpHead(const ParameterList*, const std::vector<unsigned long>&,
                                      const std::vector<std::any>&, std::any& result)
{
    std::vector<uint8_t> chunk;
    if (!m_helpInProgress)
    {
        size_t total = 0;
        for (const Command* c : m_commands)
            total +=
                std::char_traits<char>::length(c->m_header) + (c->m_getfunc ? 1 : 8) + (c->m_setfunc ? 1 : 8);
        char head[32];
        const int digits = std::snprintf(head, sizeof head, "%zu", total);
        const int n = std::snprintf(head, sizeof head, "#%d%zu", digits, total);
        chunk.assign(head, head + n);
        m_helpIndex = 0;
        m_helpInProgress = true;
    }
    while (m_helpIndex < m_commands.size() && chunk.size() <= 2999)
    {
        const Command* c = m_commands[m_helpIndex++];
        const std::string_view h(c->m_header);
        chunk.insert(chunk.end(), h.begin(), h.end());
        const std::string_view q = c->m_getfunc ? "?" : "/nquery/";
        chunk.insert(chunk.end(), q.begin(), q.end());
        if (!c->m_setfunc)
        {
            const std::string_view o = "/qonly/";
            chunk.insert(chunk.end(), o.begin(), o.end());
        }
        chunk.push_back('\n');
    }
    result = std::move(chunk);
    m_helpChunkProduced = true;
    if (m_helpIndex < m_commands.size())
        return {static_cast<Error::errnumber>(1)};
    m_helpIndex = 0;
    m_helpInProgress = false;
    return {};
}
