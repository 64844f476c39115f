// Weak defaults of the interrupt vectors and HAL callbacks that the firmware may leave out. They
// live in a library of their own, searched after the firmware, so the firmware's definitions win.
#include "HalAdc.h"
#include "HalCortex.h"
#include "HalGpio.h"
#include "HalRtc.h"
#include "HalSpi.h"
#include "HalTim.h"
#include "HalVectors.h"

extern "C" void Default_Handler();

#define VELIR_DEFAULT_VECTOR(name)                                                                           \
    extern "C" __attribute__((weak)) void name()                                                             \
    {                                                                                                        \
        Default_Handler();                                                                                   \
    }

VELIR_DEFAULT_VECTOR(EXTI9_5_IRQHandler)
VELIR_DEFAULT_VECTOR(TIM3_IRQHandler)
VELIR_DEFAULT_VECTOR(RTC_Alarm_IRQHandler)
VELIR_DEFAULT_VECTOR(TIM8_UP_TIM13_IRQHandler)
VELIR_DEFAULT_VECTOR(TIM5_IRQHandler)
VELIR_DEFAULT_VECTOR(TIM6_DAC_IRQHandler)
VELIR_DEFAULT_VECTOR(DMA2_Stream0_IRQHandler)
VELIR_DEFAULT_VECTOR(DMA1_Stream4_IRQHandler)
VELIR_DEFAULT_VECTOR(OTG_FS_IRQHandler)

__attribute__((weak)) void HAL_GPIO_EXTI_Callback(uint16_t) {}
__attribute__((weak)) void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef*) {}
__attribute__((weak)) void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef*) {}
__attribute__((weak)) void HAL_RTC_AlarmAEventCallback(RTC_HandleTypeDef*) {}
__attribute__((weak)) void HAL_RTCEx_AlarmBEventCallback(RTC_HandleTypeDef*) {}
__attribute__((weak)) void HAL_SPI_TxCpltCallback(SPI_HandleTypeDef*) {}
