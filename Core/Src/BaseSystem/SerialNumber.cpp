#include "BaseSystem/SerialNumber.h"

#include "HalCortex.h"

void GetSerialNo(char* destination)
{
    const unsigned long id =
        static_cast<unsigned long>(Hal::uniqueIdWord(0) ^ Hal::uniqueIdWord(1) ^ Hal::uniqueIdWord(2));
    // The last six digits of "%06lu" (*IDN? asks each time: no printf for six digits).
    unsigned long rest = id;
    for (unsigned i = kSerialNoLength; i > 0; --i)
    {
        destination[i - 1] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    destination[kSerialNoLength] = '\0';
}
