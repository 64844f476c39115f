// A redraw that can wait while a host sends command after command. Drawing takes milliseconds of
// display bus time, and a command that arrives meanwhile waits until the pass has ended. So while
// commands keep coming the redraw waits for a pause of kQuietMs, but never longer than kLongestMs:
// under a steady stream the screen still follows, a few times a second.
#pragma once

#include <cstdint>

class RedrawHold
{
public:
    static constexpr uint32_t kQuietMs = 5;
    static constexpr uint32_t kLongestMs = 250;

    // Once in every GUI pass, after the remote channels were served; due: a redraw is waiting.
    // True when it is to be drawn in this pass.
    bool drawNow(bool due);
    // The rule itself. now: the pass's clock (free-running counter); commandsTaken: this pass
    // took commands from a remote channel.
    bool drawNow(uint64_t now, bool commandsTaken, bool due);

private:
    enum class Host : uint8_t
    {
        Quiet,   // no command for long
        Sending, // the last pass took commands
        Pausing, // none since m_pauseStart
    };
    Host m_host = Host::Quiet;
    uint64_t m_pauseStart = 0;
    bool m_holding = false;
    uint64_t m_heldSince = 0;
    uint32_t m_queuesRead = 0; // where the channels' queues had been read up to, last pass
};
