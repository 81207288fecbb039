#include "store/ProfileCounter.h"

namespace {

constexpr const char* SECTION = "setup";
constexpr const char* KEY = "count";

}  // namespace

std::optional<int> CProfileCounter::Increment()
{
    const std::optional<int> stored = m_profile.IncrementProfileInt(SECTION, KEY, 1);
    if (stored)
        Raise(*stored);
    return stored;
}

int CProfileCounter::Reload()
{
    m_nKnown = m_profile.GetProfileInt(SECTION, KEY, 0);
    return m_nKnown.load();
}

bool CProfileCounter::Reset()
{
    m_nKnown = 0;
    return m_profile.WriteProfileInt(SECTION, KEY, 0);
}

void CProfileCounter::Raise(int nStored)
{
    int nKnown = m_nKnown.load();
    while (nKnown < nStored && !m_nKnown.compare_exchange_weak(nKnown, nStored)) {
    }
}
