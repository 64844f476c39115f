// placeholder
#include "HalPcd.h"
HAL_StatusTypeDef HAL_PCD_Init(PCD_HandleTypeDef*)
{
    return HAL_OK;
}
HAL_StatusTypeDef HAL_PCD_DeInit(PCD_HandleTypeDef*)
{
    return HAL_OK;
}
HAL_StatusTypeDef HAL_PCD_Start(PCD_HandleTypeDef*)
{
    return HAL_OK;
}
HAL_StatusTypeDef HAL_PCD_Stop(PCD_HandleTypeDef*)
{
    return HAL_OK;
}
HAL_StatusTypeDef HAL_PCD_SetAddress(PCD_HandleTypeDef*, uint8_t)
{
    return HAL_OK;
}
HAL_StatusTypeDef HAL_PCD_EP_Open(PCD_HandleTypeDef*, uint8_t, uint16_t, PcdEpType)
{
    return HAL_OK;
}
HAL_StatusTypeDef HAL_PCD_EP_Close(PCD_HandleTypeDef*, uint8_t)
{
    return HAL_OK;
}
HAL_StatusTypeDef HAL_PCD_EP_SetStall(PCD_HandleTypeDef*, uint8_t)
{
    return HAL_OK;
}
HAL_StatusTypeDef HAL_PCD_EP_ClrStall(PCD_HandleTypeDef*, uint8_t)
{
    return HAL_OK;
}
bool HAL_PCD_EP_IsStalled(PCD_HandleTypeDef*, uint8_t)
{
    return false;
}
HAL_StatusTypeDef HAL_PCD_EP_Transmit(PCD_HandleTypeDef*, uint8_t, const uint8_t*, uint32_t)
{
    return HAL_OK;
}
HAL_StatusTypeDef HAL_PCD_EP_Receive(PCD_HandleTypeDef*, uint8_t, uint8_t*, uint32_t)
{
    return HAL_OK;
}
HAL_StatusTypeDef HAL_PCD_EP_Flush(PCD_HandleTypeDef*, uint8_t)
{
    return HAL_OK;
}
uint32_t HAL_PCD_EP_GetRxCount(PCD_HandleTypeDef*, uint8_t)
{
    return 0;
}
void HAL_PCD_IRQHandler(PCD_HandleTypeDef*) {}
