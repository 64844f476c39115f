// The C library's system calls: the heap grows up from the end of .bss and never into the
// stack's reserve; standard output goes to the trace UART; there are no files.
#include "Target.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

extern "C"
{
    extern uint8_t _end;          // end of .bss: the heap starts here
    extern uint8_t __stack_limit; // the lowest address the stack may reach
    int __io_putchar(int c);      // the firmware's character sink

    static uint8_t* g_heapEnd = &_end;

    void* _sbrk(ptrdiff_t increment)
    {
        uint8_t* const previous = g_heapEnd;
        if (increment > 0 && static_cast<size_t>(increment) > static_cast<size_t>(&__stack_limit - g_heapEnd))
        {
            errno = ENOMEM;
            return reinterpret_cast<void*>(-1);
        }
        g_heapEnd += increment;
        return previous;
    }

    int _write(int, const char* data, int length)
    {
        for (int i = 0; i < length; ++i)
            __io_putchar(data[i]);
        return length;
    }

    int _read(int, char*, int)
    {
        errno = ENOSYS;
        return -1;
    }

    int _close(int)
    {
        return -1;
    }

    int _lseek(int, int, int)
    {
        return 0;
    }

    int _fstat(int, struct stat* st)
    {
        st->st_mode = S_IFCHR;
        return 0;
    }

    int _isatty(int)
    {
        return 1;
    }

    int _getpid()
    {
        return 1;
    }

    int _kill(int, int)
    {
        errno = EINVAL;
        return -1;
    }

    // abort() and a failed allocation end here: report and stop; the watchdog resets the part.
    [[noreturn]] void _exit(int status)
    {
        asm volatile("cpsid i" ::: "memory");
        Target::reportHex("\r\n\33[1;31mStopped (out of memory or abort), status ",
                          static_cast<uint32_t>(status));
        Target::reportText("\33[0m\r\n");
        for (;;)
        {
        }
    }
}

namespace Target
{
uint32_t heapInUse()
{
    return static_cast<uint32_t>(g_heapEnd - &_end);
}
} // namespace Target
