// Where successful downloads are counted. The settings file's locked counter
// is one (several processes on one file lose no count); a run given none
// counts in memory.
#pragma once

#include <optional>

class CDownloadCounter
{
public:
    virtual ~CDownloadCounter() = default;

    // Adds one success; the count stored, or nothing when it could not be stored.
    virtual std::optional<int> Increment() = 0;
    // The count last known, for a run whose success could not be stored.
    virtual int Current() const = 0;
};
