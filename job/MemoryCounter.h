// A count kept in memory only: lost with the process.
#pragma once

#include "job/DownloadCounter.h"

#include <atomic>

class CMemoryCounter : public CDownloadCounter
{
public:
    explicit CMemoryCounter(int nStart = 0) : m_nCount(nStart) {}

    std::optional<int> Increment() override { return m_nCount.fetch_add(1) + 1; }
    int Current() const override { return m_nCount.load(); }

private:
    std::atomic<int> m_nCount;
};
