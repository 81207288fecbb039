// Time since a start instant, read from the calendar clock, in whole seconds
// (second boundaries passed) and in milliseconds.
#pragma once

#include <cstdint>
#include <functional>

struct CCalendarTime
{
    int64_t nSeconds;       // since 1970-01-01 00:00:00 UTC
    uint16_t nMillis;       // 0..999
};

using CalendarClock = std::function<CCalendarTime()>;

CCalendarTime SystemCalendarTime();

class CStopwatch
{
public:
    explicit CStopwatch(CalendarClock clock = SystemCalendarTime);
    virtual ~CStopwatch() = default;

    void Reset();
    double ElapsedSeconds() const;
    // A clock that went backwards gives 0.
    uint32_t ElapsedMilliseconds() const;

private:
    CalendarClock m_clock;
    CCalendarTime m_start;
};
