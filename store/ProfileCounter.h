// The count of successful downloads in the settings file ([setup] count=),
// raised in one locked read-modify-write so that several processes (the
// window, quorvel-flash, a gang's ports) on one file lose no count.
#pragma once

#include "store/ProfileStore.h"
#include "job/DownloadCounter.h"

#include <atomic>

class CProfileCounter : public CDownloadCounter
{
public:
    explicit CProfileCounter(CProfileStore& profile) : m_profile(profile) {}

    std::optional<int> Increment() override;
    int Current() const override { return m_nKnown.load(); }
    // Reads the count the file holds now.
    int Reload();
    // Back to 0, in the file too; false when the file could not be written.
    bool Reset();

private:
    // Several runs of one process store at once: the count known never goes back.
    void Raise(int nStored);

    CProfileStore& m_profile;
    std::atomic<int> m_nKnown{0};
};
