#include "BaseSystem/ScpiParser/Database.h"

#include "BaseSystem/StmAssert.h"
#include "HalTick.h"

namespace
{
Database* theDatabase = nullptr;
// The base class's own store.
std::string memoryStore;
} // namespace

Database* getDatabase()
{
    return theDatabase;
}

void Database::ParameterChangedObserver::parameterChanged(const Parameter*)
{
    lastChange = HAL_GetTick();
    // A tick of exactly 0 would read as "nothing changed".
    if (lastChange == 0)
        lastChange = 1;
}

Database::Database()
{
    theDatabase = this;
}

// The parameters may be gone already; they are not ours to touch.
Database::~Database()
{
    if (theDatabase == this)
        theDatabase = nullptr;
}

void Database::saveToStorage(Blob&)
{
    memoryStore = Blob::m_data;
}

void Database::recallFromStorage(Blob& blob)
{
    Blob::m_data = memoryStore;
    blob.position = 0;
}

void Database::add(Parameter* pParameter, bool persistent, bool resettable)
{
    StmAssert::Assert(pParameter != nullptr, __PRETTY_FUNCTION__, __LINE__, "pParameter", ERRH_SCPI);
    if (pParameter == nullptr)
        return;
    const uint32_t id = static_cast<uint32_t>(pParameter->getId());
    const bool fresh = m_data.find(id) == m_data.end();
    StmAssert::Assert(fresh, __PRETTY_FUNCTION__, __LINE__,
                      "m_data.find(pParameter->getId()) == m_data.end()", ERRH_SCPI);
    if (!fresh)
        return;
    m_data[id] = pParameter;
    pParameter->setPersistent(persistent);
    pParameter->setResettable(resettable);
    if (persistent)
        pParameter->addObserver(&observer);
}

Parameter* Database::lookup(uint32_t id) const
{
    const auto it = m_data.find(id);
    return it == m_data.end() ? nullptr : it->second;
}

void Database::reset()
{
    for (auto& [id, p] : m_data)
        if (p->isResettable())
            p->reset(0);
}

void Database::save()
{
    Blob::m_data.clear();
    Blob blob;
    for (auto& [id, p] : m_data)
        if (p->isPersistent())
            p->Serialize(blob);
    saveToStorage(blob);
    observer.lastChange = 0;
}

void Database::recall()
{
    state = Recalling;
    Blob::m_data.clear();
    Blob blob;
    recallFromStorage(blob);
    if (blob.hasMore())
    {
        for (auto& [id, p] : m_data)
            if (p->isPersistent())
                p->DeSerialize(blob);
    }
    state = Idle;
    observer.lastChange = 0;
}

void Database::initialize()
{
    state = Initializing;
    for (auto& [id, p] : m_data)
        if (p->getType() != ParaType::Event)
            p->notifyObservers();
    state = Idle;
}

void Database::clear()
{
    for (auto& [id, p] : m_data)
        if (p->isPersistent())
            p->removeObserver(&observer);
    m_data.clear();
    observer.lastChange = 0;
    state = Idle;
}
