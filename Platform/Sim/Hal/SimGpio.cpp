#include "SimGpio.h"

#include "HalCortex.h"
#include "SimBoard.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr unsigned kPorts = 6;

struct Pin
{
    bool high = false;
    GpioMode mode = GpioMode::Input;
    GpioPull pull = GpioPull::None;
};

std::array<std::array<Pin, 16>, kPorts> g_pins{};
uint16_t g_extiPending = 0;
std::map<int, Sim::Gpio::Listener> g_listeners;
std::map<int, Sim::Gpio::Listener> g_boardListeners;
int g_nextListener = 1;

// The listeners to call for a pin change, board wiring first, made again only after the listeners
// changed: a listener may add or remove listeners while it is called, and the list that is being
// walked stays as it was.
using ListenerList = std::vector<Sim::Gpio::Listener>;
std::shared_ptr<const ListenerList> g_toCall;

void listenersChanged()
{
    g_toCall.reset();
}

std::shared_ptr<const ListenerList> listenersToCall()
{
    if (!g_toCall)
    {
        auto list = std::make_shared<ListenerList>();
        for (const auto& [id, listener] : g_boardListeners)
            list->push_back(listener);
        for (const auto& [id, listener] : g_listeners)
            list->push_back(listener);
        g_toCall = std::move(list);
    }
    return g_toCall;
}

Pin& pinOf(GpioPort port, unsigned pin)
{
    return g_pins[static_cast<unsigned>(port) % kPorts][pin & 15];
}

bool isOutput(GpioMode m)
{
    return m == GpioMode::OutputPushPull || m == GpioMode::OutputOpenDrain;
}

IRQn_Type extiLine(unsigned pin)
{
    // Only lines 5-9 are wired to a vector on this board.
    (void)pin;
    return EXTI9_5_IRQn;
}
} // namespace

void HAL_GPIO_Init(GpioPort port, const GPIO_InitTypeDef* init)
{
    Sim::serviceInterrupts();
    if (!init)
        return;
    for (unsigned n = 0; n < 16; ++n)
        if (init->Pin & (1u << n))
        {
            Pin& p = pinOf(port, n);
            p.mode = init->Mode;
            p.pull = init->Pull;
            if (!isOutput(p.mode) && p.pull == GpioPull::Up)
                p.high = true;
        }
}

void HAL_GPIO_WritePin(GpioPort port, uint16_t pins, GPIO_PinState state)
{
    Sim::serviceInterrupts();
    for (unsigned n = 0; n < 16; ++n)
        if (pins & (1u << n))
        {
            Pin& p = pinOf(port, n);
            const bool high = state == GPIO_PIN_SET;
            if (p.high == high)
                continue;
            p.high = high;
            if (isOutput(p.mode))
            {
                const std::shared_ptr<const ListenerList> listeners = listenersToCall();
                for (const Sim::Gpio::Listener& listener : *listeners)
                    listener(port, n, high);
            }
        }
}

GPIO_PinState HAL_GPIO_ReadPin(GpioPort port, uint16_t pin)
{
    Sim::serviceInterrupts();
    for (unsigned n = 0; n < 16; ++n)
        if (pin & (1u << n))
            return pinOf(port, n).high ? GPIO_PIN_SET : GPIO_PIN_RESET;
    return GPIO_PIN_RESET;
}

void HAL_GPIO_EXTI_IRQHandler(uint16_t pins)
{
    const uint16_t fired = g_extiPending & pins;
    g_extiPending &= static_cast<uint16_t>(~pins);
    for (unsigned n = 0; n < 16; ++n)
        if (fired & (1u << n))
            HAL_GPIO_EXTI_Callback(static_cast<uint16_t>(1u << n));
}

namespace Sim::Gpio
{
bool level(GpioPort port, unsigned pin)
{
    return pinOf(port, pin).high;
}
GpioMode mode(GpioPort port, unsigned pin)
{
    return pinOf(port, pin).mode;
}
GpioPull pull(GpioPort port, unsigned pin)
{
    return pinOf(port, pin).pull;
}

void driveInput(GpioPort port, unsigned pin, bool high)
{
    // Runs on the firmware thread so that pin state and the interrupt flag change together.
    Sim::post(
        [=]
        {
            Pin& p = pinOf(port, pin);
            if (isOutput(p.mode) || p.high == high)
                return;
            p.high = high;
            const bool rising = high;
            const bool fires = (p.mode == GpioMode::InterruptRising && rising) ||
                               (p.mode == GpioMode::InterruptFalling && !rising) ||
                               p.mode == GpioMode::InterruptRisingFalling;
            if (fires)
            {
                g_extiPending |= static_cast<uint16_t>(1u << pin);
                Sim::raiseIrq(extiLine(pin));
            }
        });
}

int addListener(Listener listener)
{
    g_listeners[g_nextListener] = std::move(listener);
    listenersChanged();
    return g_nextListener++;
}

void removeListener(int id)
{
    g_listeners.erase(id);
    g_boardListeners.erase(id);
    listenersChanged();
}

int addBoardListener(Listener listener)
{
    g_boardListeners[g_nextListener] = std::move(listener);
    listenersChanged();
    return g_nextListener++;
}

void resetPins()
{
    for (auto& port : g_pins)
        port.fill(Pin{});
    g_extiPending = 0;
    g_listeners.clear();
    listenersChanged();
}
} // namespace Sim::Gpio
