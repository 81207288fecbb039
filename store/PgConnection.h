// One libpq connection to the plant's server, with statements that take
// their values as parameters (never spliced into the text).
#pragma once

#include "store/PgResult.h"

#include <optional>
#include <string>
#include <vector>

class CPgLibrary;
struct pg_conn;

using CPgParams = std::vector<std::optional<std::string>>;

class CPgConnection
{
public:
    // A URI libpq cannot parse is refused here, before any connection is tried.
    static bool ValidUri(const std::string& strUri, std::string& strError);

    explicit CPgConnection(std::string strUri) : m_strUri(std::move(strUri)) {}
    ~CPgConnection();
    CPgConnection(const CPgConnection&) = delete;
    CPgConnection& operator=(const CPgConnection&) = delete;

    // Connects when not connected (or when the link broke); false with strError.
    bool Connect(std::string& strError);
    void Disconnect();
    CPgResult Exec(const std::string& strSql, const CPgParams& params = {});
    // Exec that must succeed; false with strError (and the link dropped when it broke).
    bool Run(const std::string& strSql, const CPgParams& params, std::string& strError);
    bool Run(const std::string& strSql, std::string& strError) { return Run(strSql, {}, strError); }
    std::string QuoteIdentifier(const std::string& strName);
    std::string LastError() const;

private:
    static const CPgLibrary& Pq();

    std::string m_strUri;
    pg_conn* m_pConn = nullptr;
};
