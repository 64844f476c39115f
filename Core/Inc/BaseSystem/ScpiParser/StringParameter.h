// A text setting, optionally delimited on input and in replies.
#pragma once

#include "BaseSystem/ScpiParser/ScalarParameter.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class StringParameter : public ScalarParameter<std::string>
{
public:
    using Validator = std::function<bool(const std::string&)>;

    // inDelims: characters accepted as delimiters on input (empty: taken as it is); outDelim:
    // written around the value in replies (0: none).
    StringParameter(long id, std::vector<unsigned long> dims, std::string inDelims, char outDelim,
                    Validator validator, std::string def);

    Error::Info setValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args) override;
    Error::Info getValueParser(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                               const std::vector<std::any>& args, std::any& result) override;
    void Serialize(Blob& blob) override;
    void DeSerialize(Blob& blob) override;

    Error::Info validateAndConvert(const std::string& text, std::string& out) const;

    const std::string& getInDelim() const { return m_inDelims; }
    char getOutDelim() const { return m_outDelim; }

private:
    std::string m_inDelims;
    char m_outDelim;
    Validator m_validator;
};
