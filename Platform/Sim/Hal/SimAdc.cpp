// ADC1 with its circular DMA stream on the simulated clock.
#include "SimAdc.h"
#include "HalAdc.h"
#include "HalCortex.h"
#include "SimBoard.h"
#include "SimSpi.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <vector>

namespace
{
constexpr unsigned kChannels = 19;
constexpr uint32_t kApb2Hz = 72'000'000;

struct Converter
{
    bool initialised = false;
    ADC_InitTypeDef init;
    std::array<uint32_t, 16> rankChannel{}; // channel of rank 1..16
    std::array<uint32_t, 16> rankSampling{};
    bool running = false;
    uint32_t* buffer = nullptr;
    uint32_t length = 0;
    uint32_t position = 0;
    uint64_t conversions = 0;
    uint64_t generation = 0;
    DMA_HandleTypeDef* dma = nullptr;
    bool transferComplete = false;
};

Converter g_adc1;
std::array<std::atomic<double>, kChannels> g_channelVolts{};

IRQn_Type dmaIrq(const DMA_HandleTypeDef* hdma)
{
    return hdma && hdma->Instance == Peripheral::DMA1_Stream4 ? DMA1_Stream4_IRQn : DMA2_Stream0_IRQn;
}

uint32_t sample(uint32_t channel)
{
    const double volts = channel < kChannels ? g_channelVolts[channel].load() : 0.0;
    const double code = std::round(volts / Sim::Adc::kReferenceVolts * 4096.0);
    return static_cast<uint32_t>(std::clamp(code, 0.0, 4095.0));
}

uint64_t conversionNs(const Converter& c, uint32_t rank)
{
    const uint32_t divider = 2 * (c.init.ClockPrescaler + 1);
    const uint64_t cycles = c.rankSampling[rank] + 12;
    const uint64_t ns = cycles * 1'000'000'000ull * divider / kApb2Hz;
    return std::max(ns, Sim::Adc::kMinConversionIntervalNs);
}

void scheduleConversion(Converter& c);

// One conversion is done: its sample goes to the DMA buffer.
void convert(Converter& c, uint64_t generation)
{
    if (c.generation != generation || !c.running)
        return;
    const uint32_t ranks = std::max<uint32_t>(1, c.init.NbrOfConversion);
    c.buffer[c.position] = sample(c.rankChannel[c.position % ranks]);
    ++c.conversions;
    if (++c.position >= c.length)
    {
        c.position = 0;
        // Completions that arrive while the interrupt is still pending merge into one.
        c.transferComplete = true;
        Sim::raiseIrq(dmaIrq(c.dma));
        if (!c.dma || c.dma->Init.Mode != DMA_CIRCULAR)
        {
            c.running = false;
            return;
        }
    }
    scheduleConversion(c);
}

void scheduleConversion(Converter& c)
{
    const uint64_t generation = c.generation;
    const uint32_t rank = c.length ? c.position % std::max<uint32_t>(1, c.init.NbrOfConversion) : 0;
    Sim::scheduleBackground(Sim::nowNs() + conversionNs(c, rank),
                            [&c, generation] { convert(c, generation); });
}

Converter* find(const ADC_HandleTypeDef* hadc)
{
    return hadc && hadc->Instance == Peripheral::ADC1 ? &g_adc1 : nullptr;
}

void resetModel()
{
    const uint64_t generation = g_adc1.generation + 1;
    g_adc1 = Converter{};
    g_adc1.generation = generation;
}

[[maybe_unused]] const bool g_registered = (Sim::addConfigureHook(resetModel), true);
[[maybe_unused]] const bool g_batteryInitialised =
    (Sim::Battery::setVolts(Sim::Battery::kInitialVolts), true);
} // namespace

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc)
{
    Sim::serviceInterrupts();
    Converter* c = find(hadc);
    if (!c || hadc->Init.ClockPrescaler > ADC_CLOCK_SYNC_PCLK_DIV8 ||
        hadc->Init.Resolution != ADC_RESOLUTION_12B || hadc->Init.NbrOfConversion < 1 ||
        hadc->Init.NbrOfConversion > 16)
        return HAL_ERROR;
    c->init = hadc->Init;
    c->initialised = true;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, const ADC_ChannelConfTypeDef* config)
{
    Sim::serviceInterrupts();
    Converter* c = find(hadc);
    if (!c || !config || config->Channel >= kChannels || config->Rank < 1 || config->Rank > 16)
        return HAL_ERROR;
    c->rankChannel[config->Rank - 1] = config->Channel;
    c->rankSampling[config->Rank - 1] = config->SamplingTime;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_Start_DMA(ADC_HandleTypeDef* hadc, uint32_t* buffer, uint32_t length)
{
    Sim::serviceInterrupts();
    Converter* c = find(hadc);
    if (!c || !c->initialised || !buffer || length == 0 || !hadc->DMA_Handle)
        return HAL_ERROR;
    if (c->running)
        return HAL_BUSY;
    c->dma = hadc->DMA_Handle;
    c->buffer = buffer;
    c->length = length;
    c->position = 0;
    c->transferComplete = false;
    c->running = true;
    ++c->generation;
    scheduleConversion(*c);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADC_Stop_DMA(ADC_HandleTypeDef* hadc)
{
    Sim::serviceInterrupts();
    Converter* c = find(hadc);
    if (!c)
        return HAL_ERROR;
    c->running = false;
    ++c->generation;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef* hdma)
{
    Sim::serviceInterrupts();
    if (!hdma || (hdma->Instance != Peripheral::DMA2_Stream0 && hdma->Instance != Peripheral::DMA1_Stream4))
        return HAL_ERROR;
    return HAL_OK;
}

void HAL_DMA_IRQHandler(DMA_HandleTypeDef* hdma)
{
    if (Sim::Spi::serveDmaInterrupt(hdma))
        return;
    if (!hdma || hdma != g_adc1.dma || !g_adc1.transferComplete)
        return;
    g_adc1.transferComplete = false;
    HAL_ADC_ConvCpltCallback(static_cast<ADC_HandleTypeDef*>(hdma->Parent));
}

namespace Sim::Adc
{
bool running(Peripheral adc)
{
    return adc == Peripheral::ADC1 && g_adc1.running;
}

void setChannelVolts(unsigned channel, double volts)
{
    if (channel < kChannels)
        g_channelVolts[channel] = volts;
}

double channelVolts(unsigned channel)
{
    return channel < kChannels ? g_channelVolts[channel].load() : 0.0;
}

uint64_t conversions(Peripheral adc)
{
    return adc == Peripheral::ADC1 ? g_adc1.conversions : 0;
}
} // namespace Sim::Adc

namespace Sim::Battery
{
void setVolts(double volts)
{
    Adc::setChannelVolts(kAdcChannel, volts * kDividerRatio);
}
double volts()
{
    return Adc::channelVolts(kAdcChannel) / kDividerRatio;
}
} // namespace Sim::Battery
