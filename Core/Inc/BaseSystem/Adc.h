// An ADC with circular DMA and a history of the last scans, read as a running mean.
#pragma once

#include "HalAdc.h"

#include <cstdint>
#include <map>
#include <vector>

class Adc
{
public:
    // depth: scans kept in the history (at least 1). Registers itself for the conversion-complete
    // interrupt of its handle; objects live until reset.
    Adc(ADC_HandleTypeDef* handle, unsigned depth);
    ~Adc();
    Adc(const Adc&) = delete;
    Adc& operator=(const Adc&) = delete;

    static void setVRef(double volts);
    void start();
    void stop();
    // Mean of conversion `channel` over the history, in volts; 0 for a channel the scan lacks.
    double readVoltage(long channel) const;

    // Conversion-complete interrupt: stores the scan in the history.
    static void conversionComplete(ADC_HandleTypeDef* handle);

private:
    void storeScan();

    ADC_HandleTypeDef* m_handle;
    unsigned m_depth;
    unsigned m_conversions;
    std::vector<uint32_t> m_dmaBuffer;
    std::vector<uint32_t> m_history; // depth × conversions
    volatile unsigned m_writePosition = 0;

    static std::map<ADC_HandleTypeDef*, Adc*> m_Objects;
    static double m_VRef;
    static double m_conversionFactor;
};
