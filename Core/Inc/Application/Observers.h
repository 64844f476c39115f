// Observers that push parameter changes to the relays, the board services and the backlight.
#pragma once

#include "BaseSystem/ScpiParser/ParameterObserver.h"

class ScreensaverStateObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter* p) override;
};

class ScreensaverTimeObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter* p) override;
};

class SystSleepEnableStateObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter* p) override;
};

class SystSleepTimeObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter* p) override;
};

class SystBootloaderEventObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter* p) override;
};

class SourResistanceSwitchingModeObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter* p) override;
};

class AdjStageCalEnabStateObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter* p) override;
};

// Switches the relays when the requested resistance differs from the one applied.
class SourResistanceObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter* p) override;
};

// Opens the current path, or switches the requested resistance in again.
class SourResistanceOpenStateObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter* p) override;
};

// Closes the bare long loop, or switches the requested resistance in again.
class AdjLongLoopCloseStateObserver : public ParameterObserver
{
public:
    void parameterChanged(const Parameter* p) override;
};
