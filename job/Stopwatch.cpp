#include "job/Stopwatch.h"

#include <chrono>
#include <utility>

CCalendarTime SystemCalendarTime()
{
    // One reading gives both grains, so they always count the same seconds.
    using namespace std::chrono;
    const int64_t nMillis = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    int64_t nSeconds = nMillis / 1000;
    int64_t nRest = nMillis % 1000;
    if (nRest < 0) {
        nRest += 1000;
        --nSeconds;
    }
    return {nSeconds, static_cast<uint16_t>(nRest)};
}

CStopwatch::CStopwatch(CalendarClock clock)
    : m_clock(std::move(clock)), m_start(m_clock())
{
}

void CStopwatch::Reset()
{
    m_start = m_clock();
}

double CStopwatch::ElapsedSeconds() const
{
    // Second boundaries passed; the start's milliseconds take no part.
    const int64_t nSeconds = m_clock().nSeconds - m_start.nSeconds;
    return nSeconds > 0 ? static_cast<double>(nSeconds) : 0.0;
}

uint32_t CStopwatch::ElapsedMilliseconds() const
{
    const CCalendarTime now = m_clock();
    const int64_t nMillis = (now.nSeconds - m_start.nSeconds) * 1000 + now.nMillis - m_start.nMillis;
    // The calendar clock may be set back while a run goes on.
    return nMillis > 0 ? static_cast<uint32_t>(nMillis) : 0;
}
