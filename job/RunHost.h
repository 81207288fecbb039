// What a run asks of the worker thread that carries it: the abort of its
// stop, and pauses that give way to it.
#pragma once

#include <cstdint>

class CRunHost
{
public:
    virtual ~CRunHost() = default;

    // Throws CJobAborted once the worker's stop has given up waiting.
    virtual void CheckAbort() const = 0;
    // Waits nMillis ms; throws CJobAborted as soon as the abort is raised.
    virtual void Wait(uint32_t nMillis) = 0;
};
