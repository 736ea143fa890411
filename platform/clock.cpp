// ---- clock.cpp: the PC clock and the millisecond delay -------------------------

#include <algorithm>
#include <thread>

#include "platform/host.h"

// Gives milliseconds and ticks from one of two clocks, the script's virtual one or the real one,
// and a pause that moves the first on at once or waits out the second.
uint64_t clock_ms()
{
    return host.scripted ? host.virtual_ms : real_ms();
}

uint32_t clock_ticks()
{
    return uint32_t(clock_ms() * 182 / 10000);
}  // 18.2 a second

void delay_ms(int ms)
{
    if (ms <= 0)
        return;
    if (host.scripted) {
        host.virtual_ms += uint64_t(ms);
        operation_idle();
        return;
    }
    const uint64_t end = real_ms() + uint64_t(ms);
    for (uint64_t now = real_ms(); now < end; now = real_ms()) {
        operation_idle();
        // Slices of at most 5 ms keep operation_idle running during the pause.
        const int left = int(std::min<uint64_t>(end - now, 5));
        if (host.window)
            window_wait(left);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
}
