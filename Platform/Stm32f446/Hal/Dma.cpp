// DMA streams: the battery ADC's circular stream (DMA2 stream 0) and the display's transmit
// stream (DMA1 stream 4).
#include "HalDma.h"

#include "HalAdc.h"

#include "../Registers/Bus.h"
#include "../Registers/Rcc.h"
#include "../Target.h"

#include "DmaStreams.h"

namespace Target
{
const BoardMap::DmaStream* streamOf(const DMA_HandleTypeDef* hdma)
{
    if (!hdma)
        return nullptr;
    if (hdma->Instance == BoardMap::Battery::kDma.instance)
        return &BoardMap::Battery::kDma;
    if (hdma->Instance == BoardMap::Display::kTxDma.instance)
        return &BoardMap::Display::kTxDma;
    return nullptr;
}

Reg::DmaStreamRegs& streamRegs(const BoardMap::DmaStream& s)
{
    return Reg::dma(s.controller).S[s.stream];
}

// Flags of a stream: streams 0-3 in the low, 4-7 in the high status register, at bit
// 0, 6, 16 and 22 of it.
unsigned flagShift(const BoardMap::DmaStream& s)
{
    constexpr unsigned kShifts[4] = {0, 6, 16, 22};
    return kShifts[s.stream % 4];
}

uint32_t takeFlags(const BoardMap::DmaStream& s)
{
    Reg::Dma& dma = Reg::dma(s.controller);
    const unsigned shift = flagShift(s);
    const uint32_t flags = ((s.stream < 4 ? dma.LISR : dma.HISR) >> shift) & Reg::DmaBits::kFlagsAll;
    (s.stream < 4 ? dma.LIFCR : dma.HIFCR) = flags << shift;
    return flags;
}

void startStream(const DMA_HandleTypeDef* hdma, uint32_t periphAddress, const void* memory, uint32_t count)
{
    const BoardMap::DmaStream& s = *streamOf(hdma);
    Reg::DmaStreamRegs& r = streamRegs(s);
    r.CR = r.CR & ~Reg::DmaBits::kEnable;
    Target::waitFor(r.CR, Reg::DmaBits::kEnable, 0, 2);
    takeFlags(s);
    r.PAR = periphAddress;
    r.M0AR = reinterpret_cast<uintptr_t>(memory);
    r.NDTR = count;
    r.FCR = 0; // direct mode
    r.CR = r.CR | Reg::DmaBits::kEnable;
}

void stopStream(const DMA_HandleTypeDef* hdma)
{
    const BoardMap::DmaStream* s = streamOf(hdma);
    if (!s)
        return;
    Reg::DmaStreamRegs& r = streamRegs(*s);
    r.CR = r.CR & ~Reg::DmaBits::kEnable;
    Target::waitFor(r.CR, Reg::DmaBits::kEnable, 0, 2);
    takeFlags(*s);
}
} // namespace Target

HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef* hdma)
{
    const BoardMap::DmaStream* s = Target::streamOf(hdma);
    if (!s || hdma->Init.Channel > 7 || hdma->Init.PeriphDataAlignment > 2 || hdma->Init.MemDataAlignment > 2)
        return HAL_ERROR;
    Reg::rcc().AHB1ENR =
        Reg::rcc().AHB1ENR | (s->controller == 1 ? Reg::RccBits::kDma1 : Reg::RccBits::kDma2);
    (void)Reg::rcc().AHB1ENR;
    Reg::DmaStreamRegs& r = Target::streamRegs(*s);
    r.CR = 0;
    Target::waitFor(r.CR, Reg::DmaBits::kEnable, 0, 2);
    using namespace Reg::DmaBits;
    r.CR = (hdma->Init.Channel << kChannelShift) | (hdma->Init.Priority << kPriorityShift) |
           (hdma->Init.MemDataAlignment << kMsizeShift) | (hdma->Init.PeriphDataAlignment << kPsizeShift) |
           (hdma->Init.MemInc == DMA_MINC_ENABLE ? kMemInc : 0) | (hdma->Init.PeriphInc ? kPeriphInc : 0) |
           (hdma->Init.Mode == DMA_CIRCULAR ? kCircular : 0) |
           (hdma->Init.Direction == DMA_PERIPH_TO_MEMORY ? 0 : kMemToPeriph) | kCompleteIe | kTransferErrorIe;
    return HAL_OK;
}

void HAL_DMA_IRQHandler(DMA_HandleTypeDef* hdma)
{
    const BoardMap::DmaStream* s = Target::streamOf(hdma);
    if (!s)
        return;
    const uint32_t flags = Target::takeFlags(*s);
    if (!(flags & Reg::DmaBits::kFlagComplete))
        return;
    if (s == &BoardMap::Battery::kDma && hdma->Parent)
        HAL_ADC_ConvCpltCallback(static_cast<ADC_HandleTypeDef*>(hdma->Parent));
    if (s == &BoardMap::Display::kTxDma && hdma->Parent)
        Target::finishSpiTransmit(hdma);
}
