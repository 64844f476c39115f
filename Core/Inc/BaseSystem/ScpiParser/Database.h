// The registry of all parameters by id: which are stored persistently and which a preset resets,
// saving and recalling the persistent ones through the settings image, and the change stamp that
// drives the automatic save.
#pragma once

#include "BaseSystem/ScpiParser/Blob.h"
#include "BaseSystem/ScpiParser/Parameter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The address of one value: a parameter id and its suffix indices ({0} for a plain parameter).
struct ParamDesc
{
    long id = 0;
    std::vector<unsigned long> index{0};
};

class Database
{
public:
    enum State : uint8_t
    {
        Idle = 0,
        Recalling = 1,
        Initializing = 2,
    };

    // Stamps the tick of the last change of any persistent parameter; 0 = nothing changed since
    // the last save or recall.
    class ParameterChangedObserver : public ParameterObserver
    {
    public:
        void parameterChanged(const Parameter* p) override;
        uint32_t lastChange = 0;
    };

    Database();
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Where the image goes. The base class keeps it in memory.
    virtual void saveToStorage(Blob& blob);
    virtual void recallFromStorage(Blob& blob);

    // Registering an id twice is a programming error.
    void add(Parameter* pParameter, bool persistent, bool resettable);
    Parameter* lookup(uint32_t id) const;
    // Every resettable parameter back to its default, observers notified.
    void reset();
    void save();
    void recall();
    // Notifies every observer once with the current values (start-up).
    void initialize();

    uint8_t getState() const { return state; }
    uint32_t getLastChange() const { return observer.lastChange; }
    size_t size() const { return m_data.size(); }
    const std::map<uint32_t, Parameter*>& parameters() const { return m_data; }

    // Unregisters every parameter and detaches the change observer (a fresh start in tests).
    void clear();

protected:
    std::map<uint32_t, Parameter*> m_data;
    std::string storageName = "storage1.bin";
    uint8_t state = Idle;
    ParameterChangedObserver observer;
};

// The one database of the instrument: the most recently constructed one that still exists.
Database* getDatabase();

// Read and write parameters by id. An unregistered id or a parameter of another kind is a
// programming error: it asserts, and with assertions disabled the call does nothing and reads
// give the neutral value (0, "", NaN).
namespace DbUtil
{
void setIntParameter(long id, long value);
long getIntParameter(long id);
void setDoubleParameter(long id, double value);
void setDoubleParameter(const ParamDesc& desc, double value, uint32_t flags);
double getDoubleParameter(long id);
double getDoubleParameter(const ParamDesc& desc);
double getConvertedDoubleParameter(long id);
void setStringParameter(long id, const std::string& value);
void setStringParameter(const ParamDesc& desc, const std::string& value);
std::string getStringParameter(long id, const std::vector<unsigned long>& index);
std::string getStringParameter(const ParamDesc& desc);
void setMnemonicParameterValue(long id, long value);
void setMnemonicParameterValue(long id, const std::vector<unsigned long>& index, long value);
void setMnemonicParameterValue(const ParamDesc& desc, long value, uint32_t flags);
long getMnemonicParameterValue(long id);
long getMnemonicParameterValue(long id, const std::vector<unsigned long>& index);
long getMnemonicParameterValue(const ParamDesc& desc);
void setMnemonicParameterMnemonic(const ParamDesc& desc, const std::string& mnemonic);
std::string getMnemonicParameterMnemonic(const ParamDesc& desc);
void setEventParameter(long id);
void addObservers(const std::vector<long>& ids, ParameterObserver* observer);
void removeObservers(const std::vector<long>& ids, ParameterObserver* observer);
} // namespace DbUtil
