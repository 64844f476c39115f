#include "BaseSystem/Adc.h"

#include "HalCortex.h"

#include <cstddef>

std::map<ADC_HandleTypeDef*, Adc*> Adc::m_Objects;
double Adc::m_VRef = 3.3;
double Adc::m_conversionFactor = 3.3 / 4096.0;

Adc::Adc(ADC_HandleTypeDef* handle, unsigned depth)
    : m_handle(handle), m_depth(depth > 0 ? depth : 1),
      m_conversions(handle && handle->Init.NbrOfConversion > 0 ? handle->Init.NbrOfConversion : 1),
      m_dmaBuffer(m_conversions, 0), m_history(std::size_t(m_depth) * m_conversions, 0)
{
    Hal::InterruptLock lock;
    m_Objects[handle] = this;
}

Adc::~Adc()
{
    stop();
    Hal::InterruptLock lock;
    auto it = m_Objects.find(m_handle);
    if (it != m_Objects.end() && it->second == this)
        m_Objects.erase(it);
}

void Adc::setVRef(double volts)
{
    m_VRef = volts;
    m_conversionFactor = volts / 4096.0;
}

void Adc::start()
{
    HAL_ADC_Start_DMA(m_handle, m_dmaBuffer.data(), m_conversions);
}

void Adc::stop()
{
    HAL_ADC_Stop_DMA(m_handle);
}

double Adc::readVoltage(long channel) const
{
    if (channel < 0 || static_cast<unsigned long>(channel) >= m_conversions)
        return 0.0;
    // Oldest first: the slot after the write position, wrapping.
    uint64_t sum = 0;
    unsigned slot = m_writePosition;
    for (unsigned i = 0; i < m_depth; ++i)
    {
        slot = slot + 1 < m_depth ? slot + 1 : 0;
        sum += m_history[std::size_t(slot) * m_conversions + static_cast<std::size_t>(channel)];
    }
    return static_cast<double>(sum) / m_depth * m_conversionFactor;
}

void Adc::conversionComplete(ADC_HandleTypeDef* handle)
{
    auto it = m_Objects.find(handle);
    if (it != m_Objects.end())
        it->second->storeScan();
}

void Adc::storeScan()
{
    const unsigned position = m_writePosition;
    for (unsigned c = 0; c < m_conversions; ++c)
        m_history[std::size_t(position) * m_conversions + c] = m_dmaBuffer[c];
    m_writePosition = position + 1 < m_depth ? position + 1 : 0;
}
