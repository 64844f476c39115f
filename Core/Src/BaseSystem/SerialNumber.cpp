#include "BaseSystem/SerialNumber.h"

#include "HalCortex.h"

#include <cstdio>
#include <cstring>

void GetSerialNo(char* destination)
{
    const unsigned long id =
        static_cast<unsigned long>(Hal::uniqueIdWord(0) ^ Hal::uniqueIdWord(1) ^ Hal::uniqueIdWord(2));
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%06lu", id);
    std::memcpy(destination, text + n - kSerialNoLength, kSerialNoLength + 1);
}
