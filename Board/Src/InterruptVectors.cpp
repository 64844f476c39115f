// Interrupt vectors of the board: each hands its line to the platform's handler for the
// peripheral, which ends in the firmware's HAL callbacks.
#include "BoardMap.h"
#include "BoardPeripherals.h"
#include "HalGpio.h"
#include "HalVectors.h"

extern "C" void EXTI9_5_IRQHandler()
{
    HAL_GPIO_EXTI_IRQHandler(BoardMap::Touch::kInterrupt.mask());
}
extern "C" void TIM3_IRQHandler()
{
    HAL_TIM_IRQHandler(&htim3);
}
extern "C" void TIM6_DAC_IRQHandler()
{
    HAL_TIM_IRQHandler(&htim6);
}
extern "C" void TIM8_UP_TIM13_IRQHandler()
{
    HAL_TIM_IRQHandler(&htim13);
}
extern "C" void DMA2_Stream0_IRQHandler()
{
    HAL_DMA_IRQHandler(&hdma_adc1);
}
// Display transmit stream (SPI2).
extern "C" void DMA1_Stream4_IRQHandler()
{
    HAL_DMA_IRQHandler(&hdma_spi2_tx);
}
extern "C" void RTC_Alarm_IRQHandler()
{
    HAL_RTC_AlarmIRQHandler(&hrtc);
}
