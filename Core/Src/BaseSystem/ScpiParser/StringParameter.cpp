#include "BaseSystem/ScpiParser/StringParameter.h"

#include "BaseSystem/ScpiParser/StringUtils.h"

StringParameter::StringParameter(long id, std::vector<unsigned long> dims, std::string inDelims,
                                 char outDelim, Validator validator, std::string def)
    : ScalarParameter(ParaType::String, id, std::move(dims), std::move(def)), m_inDelims(std::move(inDelims)),
      m_outDelim(outDelim), m_validator(std::move(validator))
{
}

Error::Info StringParameter::validateAndConvert(const std::string& text, std::string& out) const
{
    if (m_inDelims.empty())
        out = text;
    else
    {
        if (text.empty() || m_inDelims.find(text.front()) == std::string::npos || text.back() != text.front())
            return {Error::SyntaxError, "string delimiter expected"};
        // Every leading and trailing delimiter goes.
        const char d = text.front();
        const size_t first = text.find_first_not_of(d);
        out = first == std::string::npos ? std::string()
                                         : text.substr(first, text.find_last_not_of(d) - first + 1);
    }
    if (m_validator && !m_validator(out))
        return {Error::SyntaxError, "illegal string format"};
    return {};
}

Error::Info StringParameter::setValueParser(const ParameterList*, const std::vector<unsigned long>& suffixes,
                                            const std::vector<std::any>& args)
{
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange};
    if (args.empty())
        return {Error::MissingParameter};
    const std::string* v = std::any_cast<std::string>(&args.back());
    SCPI_ASSERT(v, "string argument expected");
    if (v)
        setValue(suffixes, *v, 0);
    return {};
}

Error::Info StringParameter::getValueParser(const ParameterList*, const std::vector<unsigned long>& suffixes,
                                            const std::vector<std::any>&, std::any& result)
{
    mapkey key;
    if (!keyOf(suffixes, key))
        return {Error::HeaderSuffixOutOfRange};
    result = getValue(suffixes, 0);
    return {};
}
