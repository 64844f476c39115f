// Base of every setting and value: identity, kind, flags, index dimensions, and the process-wide
// registries that attach update and retrieve functions and observers to a parameter by its id.
#pragma once

#include "BaseSystem/Error.h"
#include "BaseSystem/ScpiParser/CommandFunction.h"
#include "BaseSystem/ScpiParser/MapKey.h"
#include "BaseSystem/ScpiParser/ParameterObserver.h"
#include "BaseSystem/ScpiParser/ScpiAssert.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class Blob;

// The kind of a parameter. The argument processor and the reply formatter switch on it.
enum class ParaType : uint8_t
{
    Int = 0,
    Double = 1,
    Mnemonic = 2,
    String = 3,
    IntList = 4,
    DoubleList = 5,
    MnemonicList = 6,
    StringList = 7,
    ByteList = 8,
    Event = 9,
    DoublePair = 10,
    DoubleListPair = 11,
    Other = 12,
};

bool isListType(ParaType t);
// Classifies what an argument or result holds: long, double, string, or Other.
ParaType getParaTypeOf(const std::any& value);

// Value-access flags of setValue, getValue and reset; 0 is full behaviour.
inline constexpr unsigned long SkipUpdate = 1;
inline constexpr unsigned long SkipNotify = 2;
inline constexpr unsigned long SkipRetrieve = 4;

class Parameter
{
public:
    using UpdateFunction =
        std::function<bool(Parameter* p, std::any value, std::vector<unsigned long> suffixes, void* context)>;
    using RetrieveFunction = std::function<bool(Parameter* p, std::vector<unsigned long> suffixes,
                                                void* context, std::any& result)>;

    struct UpdatefunctionInfo
    {
        UpdateFunction func;
        void* context = nullptr;
    };
    struct RetrievefunctionInfo
    {
        RetrieveFunction func;
        void* context = nullptr;
    };

    // Bits of m_flags.
    enum Flag : uint8_t
    {
        persistent = 1u << 0,
        resettable = 1u << 1,
        optional = 1u << 2,
        hasUpdateFunction = 1u << 3,
        hasRetrieveFunction = 1u << 4,
        observed = 1u << 5,
        expectingMoreBytes = 1u << 6,
        hasName = 1u << 7,
    };

    Parameter(ParaType type, long id, std::vector<unsigned long> dims);
    virtual ~Parameter();
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // Forgets every stored value; notifies unless flags hold SkipNotify.
    virtual void reset(unsigned long flags) = 0;
    // The SCPI set and query entries.
    virtual Error::Info setValueParser(const ParameterList* params,
                                       const std::vector<unsigned long>& suffixes,
                                       const std::vector<std::any>& args) = 0;
    virtual Error::Info getValueParser(const ParameterList* params,
                                       const std::vector<unsigned long>& suffixes,
                                       const std::vector<std::any>& args, std::any& result) = 0;
    // The stored form; kinds without a record keep these empty.
    virtual void Serialize(Blob& blob);
    virtual void DeSerialize(Blob& blob);
    virtual double getResolution() const;

    ParaType getType() const { return m_type; }
    long getId() const { return m_id; }
    const std::vector<unsigned long>& getDims() const { return m_dims; }

    void setPersistent(bool on) { setFlag(persistent, on); }
    bool isPersistent() const { return (m_flags & persistent) != 0; }
    void setResettable(bool on) { setFlag(resettable, on); }
    bool isResettable() const { return (m_flags & resettable) != 0; }
    // An optional argument may be left out; the parser counts optional entries.
    void setOptional(bool on) { setFlag(optional, on); }
    bool isOptional() const { return (m_flags & optional) != 0; }
    bool haveName() const { return (m_flags & hasName) != 0; }
    std::string getName() const;

    // Set and cleared by the list kinds while a block argument is incomplete.
    void setExpectingMoreBytes(bool on) { setFlag(expectingMoreBytes, on); }
    bool isExpectingMoreBytes() const { return (m_flags & expectingMoreBytes) != 0; }
    bool hasUpdate() const { return (m_flags & hasUpdateFunction) != 0; }
    bool hasRetrieve() const { return (m_flags & hasRetrieveFunction) != 0; }
    uint8_t getFlags() const { return m_flags; }

    // The index text of one value ("0", "2,1"), or "" when the suffixes do not fit the dimensions.
    std::string computeIndex(const std::vector<unsigned long>& suffixes) const;

    void addObserver(ParameterObserver* o);
    void removeObserver(ParameterObserver* o);
    void notifyObservers();

    // An empty callable disables the function again.
    void setUpdateFunction(UpdateFunction f, void* context);
    void setRetrieveFunction(RetrieveFunction f, void* context);

    // Command functions of a command that sets or queries exactly this parameter.
    SetFunction setParameterFunc();
    QueryFunction getParameterFunc();

    // Process-wide registries, keyed by id.
    static std::map<long, UpdatefunctionInfo> m_UpdatefunctionInfos;
    static std::map<long, RetrievefunctionInfo> m_RetrievefunctionInfos;
    static std::map<long, std::set<ParameterObserver*>> m_Observers;
    static std::map<long, std::string> m_Names;
    static std::map<long, int32_t> m_ExpectingMoreBytes;
    // Empties every registry (a fresh start for tests).
    static void clearRegistries();

protected:
    // The key of an index, or false when the suffixes do not fit the dimensions.
    bool keyOf(const std::vector<unsigned long>& suffixes, mapkey& key) const
    {
        return mapkey::fromSuffixes(suffixes, m_dims, key);
    }
    // Calls the update function when one is registered and flags allow it; true when it took the
    // value over.
    bool runUpdate(const std::vector<unsigned long>& suffixes, std::any value, unsigned long flags);
    // Calls the retrieve function when one is registered and flags allow it; true when it put the
    // current value into result.
    bool runRetrieve(const std::vector<unsigned long>& suffixes, unsigned long flags, std::any& result);

    long m_id;
    std::vector<unsigned long> m_dims;
    ParaType m_type;
    uint8_t m_flags;

private:
    void setFlag(uint8_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
};
