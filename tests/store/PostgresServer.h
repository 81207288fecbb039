// A throwaway PostgreSQL server for the tests: initdb and pg_ctl from
// Debian's postgresql package, in a temporary folder, on a free loopback port,
// run as `nobody` when the tests run as root (the server refuses root).
// Stopped and removed at the end.
#pragma once

#include <string>

class CPostgresServer
{
public:
    CPostgresServer();
    ~CPostgresServer();
    CPostgresServer(const CPostgresServer&) = delete;
    CPostgresServer& operator=(const CPostgresServer&) = delete;

    // Empty when the server is up; else what went wrong.
    const std::string& Failure() const { return m_strFailure; }
    // A new empty database for one test, and its URI.
    std::string NewDatabase();
    std::string Uri(const std::string& strDatabase) const;

    // As a crash or a pulled cable looks to the stations: no clean goodbye.
    bool Stop();
    bool Start();

private:
    bool RunAsServerUser(const std::string& strProgram, const std::string& strArgs);

    std::string m_strBin;
    std::string m_strDir;
    int m_nPort = 0;
    int m_nDatabases = 0;
    std::string m_strFailure;
};
