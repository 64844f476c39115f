// The platform's callbacks into the board services.
#include "BaseSystem/Adc.h"
#include "BaseSystem/BusyTimer.h"
#include "BaseSystem/GUI/FT6336.h"
#include "BaseSystem/Scratchpad.h"
#include "BaseSystem/StmAssert.h"
#include "BaseSystem/System.h"
#include "BaseSystem/WatchdogTimer.h"
#include "BoardMap.h"
#include "HalAdc.h"
#include "HalCortex.h"
#include "HalGpio.h"
#include "HalTim.h"

void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim)
{
    if (!htim)
        return;
    if (htim->Instance == BoardMap::Timers::kBusy)
        BUSYTIMER::handleBusyTimer();
    else if (htim->Instance == BoardMap::Timers::kWatchdogPet)
        WatchdogPetTimer::handleWatchdogPetTimer();
}

void HAL_GPIO_EXTI_Callback(uint16_t pin)
{
    if (pin == BoardMap::Touch::kInterrupt.mask())
    {
        FT6336handleIrq();
        SYSTEM::signalwakeup();
    }
}

void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef* hadc)
{
    Adc::conversionComplete(hadc);
}

void HAL_CoreFaultCallback(uint32_t)
{
    // The platform has reported the exception and its registers; the next start reports the code.
    ScratchpadWriteNumber(Scratchpad::kNumberFaultCode, ERRH_CORE_FAULT);
}
