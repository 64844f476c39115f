#include "Application/Adjustment.h"

#include "BaseSystem/Eeprom.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/Trace.h"

namespace ADJUSTMENT
{
tAdjustmentData m_AdjustmentData;
uint16_t m_version = Version;

void setDefaults()
{
    m_AdjustmentData.relayResistance = 0.025;
    m_AdjustmentData.longLoopResistance = 0.582;
    m_AdjustmentData.shortLoopResistance = 0.139;
    for (float& s : m_AdjustmentData.longLoopStageResistance)
        s = -1.0f;
    for (float& s : m_AdjustmentData.shortLoopStageResistance)
        s = -1.0f;
    m_version = Version;
}

namespace
{
// The defaults at start (this initialiser) and after a restore (the registration).
const bool g_defaultsSet = (setDefaults(), true);
PowerOnState::Registration g_powerOn(PowerOnState::Stage::Application, "Adjustment", setDefaults);
} // namespace

void setRelayResistance(double v)
{
    m_AdjustmentData.relayResistance = v;
}
double getRelayResistance()
{
    return m_AdjustmentData.relayResistance;
}
void setLongLoopResistance(double v)
{
    m_AdjustmentData.longLoopResistance = v;
}
double getLongLoopResistance()
{
    return m_AdjustmentData.longLoopResistance;
}
void setShortLoopResistance(double v)
{
    m_AdjustmentData.shortLoopResistance = v;
}
double getShortLoopResistance()
{
    return m_AdjustmentData.shortLoopResistance;
}
// A stage outside the table is not measured: setting it changes nothing.
void setLongLoopStageResistance(long i, double v)
{
    if (i >= 0 && i < LongLoopStages)
        m_AdjustmentData.longLoopStageResistance[i] = static_cast<float>(v);
}
double getLongLoopStageResistance(long i)
{
    return i >= 0 && i < LongLoopStages ? m_AdjustmentData.longLoopStageResistance[i] : -1.0;
}
void setShortLoopStageResistance(long i, double v)
{
    if (i >= 0 && i < ShortLoopStages)
        m_AdjustmentData.shortLoopStageResistance[i] = static_cast<float>(v);
}
double getShortLoopStageResistance(long i)
{
    return i >= 0 && i < ShortLoopStages ? m_AdjustmentData.shortLoopStageResistance[i] : -1.0;
}

int save()
{
    using EEPROM::Stream;
    const uint16_t version = Version;
    if (!Stream::OpenWrite(EEPROM::computeAdjustmentDataStorageAddr(),
                           sizeof version + sizeof m_AdjustmentData, true))
    {
        TraceTrace(3, "Saving adjustments: OpenWrite failed");
        return 0;
    }
    if (!Stream::Write(&version, sizeof version))
    {
        TraceTrace(3, "Saving version: Write failed");
        return 0;
    }
    if (!Stream::Write(&m_AdjustmentData, sizeof m_AdjustmentData))
    {
        TraceTrace(3, "Saving adjustments: Write failed");
        return 0;
    }
    Stream::Close();
    return 1;
}

namespace
{
bool within(double v, double low, double high)
{
    return v >= low && v <= high; // false for NaN
}

// A record holds what the adjustment commands can set, stages not measured as -1. Anything else
// (not a number, out of range) is no record of ours, and its numbers would break the resistance
// model.
bool plausible(const tAdjustmentData& d)
{
    if (!within(d.relayResistance, 0.0, 0.1) || !within(d.longLoopResistance, 0.0, 1.0) ||
        !within(d.shortLoopResistance, 0.0, 1.0))
        return false;
    for (float stage : d.longLoopStageResistance)
        if (!within(stage, -1.0, 1e7))
            return false;
    for (float stage : d.shortLoopStageResistance)
        if (!within(stage, -1.0, 1e7))
            return false;
    return true;
}
} // namespace

int recall()
{
    using EEPROM::Stream;
    setDefaults();
    if (!Stream::OpenRead(EEPROM::computeAdjustmentDataStorageAddr()))
    {
        TraceTrace(3, "Recalling adjustments: OpenRead failed");
        return 0;
    }
    uint16_t version = 0;
    if (Stream::Read(&version, sizeof version) && version != Version)
    {
        TraceTrace(3, "Recalling adjustments: invalid version");
        Stream::Close();
        setDefaults();
        return 0;
    }
    // Read into a copy: a failed read must not leave half a record in force.
    tAdjustmentData loaded;
    if (Stream::Read(&loaded, sizeof loaded))
    {
        if (!plausible(loaded))
        {
            TraceTrace(3, "Recalling adjustments: invalid data");
            Stream::Close();
            setDefaults();
            return 0;
        }
        m_AdjustmentData = loaded;
        TraceTrace(5, "Adjustment data recalled");
        Stream::Close();
        return 1;
    }
    TraceTrace(3, "Recalling adjustments: Read failed");
    Stream::Close();
    setDefaults();
    return 0;
}
} // namespace ADJUSTMENT
