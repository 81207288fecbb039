// Child processes for the tests: quorvel-sim started on a link in a test
// folder and stopped with SIGTERM, and commands run with a time limit.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs argv[0] with its output (both streams) kept; -1 when it had to be
// killed after nTimeoutSeconds, else its exit status (128 + signal).
int RunCommand(const std::vector<std::string>& args, std::string& strOutput, int nTimeoutSeconds);

class CSimProcess
{
public:
    // strDir: the test's folder; the link is strDir/com1, stats strDir/stats.json.
    CSimProcess(const std::string& strExecutable, const std::string& strDir, const std::vector<std::string>& extra);
    ~CSimProcess();
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;

    // false when the link did not appear within 5 s.
    bool Ready() const { return m_bReady; }
    const std::string& Link() const { return m_strLink; }
    // SIGTERM, then the exit status (-1 when it did not end within 5 s).
    int Stop();
    std::string StatsText() const;
    // The JSON text of one top-level value ("true", "1234", "{...}"); "" when missing.
    std::string Stat(const std::string& strKey) const;
    std::string Errors() const;

private:
    std::string m_strLink;
    std::string m_strStats;
    std::string m_strErrors;
    pid_t m_pid = -1;
    bool m_bReady = false;
};

std::string ReadWholeFile(const std::string& strPath);
void WriteWholeFile(const std::string& strPath, const std::string& strBytes);
