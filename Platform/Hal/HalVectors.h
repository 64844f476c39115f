// Interrupt vectors the firmware may define. The platform calls them when their line fires;
// a vector the firmware does not define does nothing.
#pragma once

extern "C"
{
    void EXTI9_5_IRQHandler();
    void TIM3_IRQHandler();
    void RTC_Alarm_IRQHandler();
    void TIM8_UP_TIM13_IRQHandler();
    void TIM5_IRQHandler();
    void TIM6_DAC_IRQHandler();
    void DMA2_Stream0_IRQHandler();
    void DMA1_Stream4_IRQHandler();
    void OTG_FS_IRQHandler();
}
