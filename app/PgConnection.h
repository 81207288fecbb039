// One libpq connection to the plant's server, with statements that take
// their values as parameters (never spliced into the text).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

// A statement's answer: rows of text, a null field as nullopt.
class CPgResult
{
public:
    explicit CPgResult(pg_result* pResult);
    ~CPgResult();
    CPgResult(CPgResult&& other) noexcept : m_pResult(other.m_pResult) { other.m_pResult = nullptr; }
    CPgResult(const CPgResult&) = delete;
    CPgResult& operator=(const CPgResult&) = delete;

    bool Ok() const;
    int Rows() const;
    int Columns() const;
    std::optional<std::string> Field(int nRow, int nColumn) const;
    std::string Text(int nRow, int nColumn) const { return Field(nRow, nColumn).value_or(""); }
    long long Int(int nRow, int nColumn) const;
    std::string Error() const;

private:
    pg_result* m_pResult;
};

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
    std::string m_strUri;
    pg_conn* m_pConn = nullptr;
};
