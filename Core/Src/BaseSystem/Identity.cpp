#include "BaseSystem/Identity.h"

const char* getDeviceName()
{
    return "VELIR";
}
const char* getFWVersion()
{
    return "1.4.2";
}
