// quorvel-sim run for one test: started on a pty in a folder of the test,
// stopped with SIGTERM so that it writes its statistics.
#pragma once

#include "ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

class CSimulatedChip
{
public:
    // strDir: the test's folder; extra: options beyond --link and --stats.
    CSimulatedChip(const std::string& strDir, const std::vector<std::string>& extra);
    ~CSimulatedChip();

    // false when the link did not appear in time.
    bool Ready() const { return m_bReady; }
    const std::string& Link() const { return m_strLink; }
    // Stops the chip and reads its statistics; true when they were written.
    bool Stop();
    // A value of the statistics as its JSON text ("true", "123"; "" when missing).
    std::string Stat(const std::string& strKey) const;
    std::string Stats() const { return m_strStats; }

private:
    std::string m_strLink;
    std::string m_strStatsPath;
    std::string m_strErrPath;
    std::unique_ptr<CChildProcess> m_pProcess;
    bool m_bReady = false;
    std::string m_strStats;
};
