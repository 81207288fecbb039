// quorvel-sim on a pseudo-terminal for one test, stopped with SIGTERM.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class CSimChip
{
public:
    // strLink: where the simulator puts the link to its pseudo-terminal.
    CSimChip(const std::string& strLink, const std::vector<std::string>& options);
    ~CSimChip();
    CSimChip(const CSimChip&) = delete;
    CSimChip& operator=(const CSimChip&) = delete;

    // The link appeared in time.
    bool Ready() const { return m_bReady; }

private:
    pid_t m_pid = -1;
    bool m_bReady = false;
};
