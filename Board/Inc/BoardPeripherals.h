// Handles of the board's peripherals, shared by the firmware modules that drive them.
#pragma once

#include "HalAdc.h"
#include "HalDma.h"
#include "HalI2c.h"
#include "HalIwdg.h"
#include "HalRtc.h"
#include "HalSpi.h"
#include "HalTim.h"
#include "HalUart.h"

extern UART_HandleTypeDef huart3; // trace port
extern RTC_HandleTypeDef hrtc;
extern IWDG_HandleTypeDef hiwdg;
extern TIM_HandleTypeDef htim3;  // status LED PWM
extern TIM_HandleTypeDef htim6;  // watchdog pet timer
extern TIM_HandleTypeDef htim13; // busy timer
extern ADC_HandleTypeDef hadc1;  // battery voltage
extern DMA_HandleTypeDef hdma_adc1;
extern SPI_HandleTypeDef hspi1; // relay driver chain
extern SPI_HandleTypeDef hspi2; // display
extern DMA_HandleTypeDef hdma_spi2_tx;
extern I2C_HandleTypeDef hi2c1; // EEPROM (and touch controller)

// Peripheral configuration; each stops in Error_Handler when the platform refuses it.
void MX_USART3_UART_Init();
void MX_RTC_Init();
void MX_IWDG_Init(); // starts the watchdog: prescaler code 6, reload 4095
void MX_DMA_Init();  // DMA clocks and the interrupts of the streams in use
void MX_TIM3_Init();
void MX_TIM6_Init();
void MX_TIM13_Init();
void MX_ADC1_Init();
void MX_SPI1_Init();
void MX_SPI2_Init(); // with its transmit DMA stream
void MX_I2C1_Init();
