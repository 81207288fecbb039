// A prepared SQLite statement that finalises itself, for the journal's classes.
#pragma once

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string>

class CSqliteStatement
{
public:
    CSqliteStatement(sqlite3* pDb, const char* pszSql) { sqlite3_prepare_v2(pDb, pszSql, -1, &m_pStmt, nullptr); }
    ~CSqliteStatement() { sqlite3_finalize(m_pStmt); }
    CSqliteStatement(const CSqliteStatement&) = delete;
    CSqliteStatement& operator=(const CSqliteStatement&) = delete;

    bool Prepared() const { return m_pStmt != nullptr; }
    void Bind(int nAt, const std::string& strText)
    {
        sqlite3_bind_text(m_pStmt, nAt, strText.c_str(), static_cast<int>(strText.size()), SQLITE_TRANSIENT);
    }
    void Bind(int nAt, const std::optional<std::string>& strText)
    {
        strText ? Bind(nAt, *strText) : static_cast<void>(sqlite3_bind_null(m_pStmt, nAt));
    }
    void Bind(int nAt, int64_t nValue) { sqlite3_bind_int64(m_pStmt, nAt, nValue); }
    template <typename T>
    void Bind(int nAt, const std::optional<T>& value)
    {
        value ? Bind(nAt, static_cast<int64_t>(*value)) : static_cast<void>(sqlite3_bind_null(m_pStmt, nAt));
    }
    int Step() { return sqlite3_step(m_pStmt); }
    bool Done() { return Prepared() && Step() == SQLITE_DONE; }
    bool Null(int nColumn) const { return sqlite3_column_type(m_pStmt, nColumn) == SQLITE_NULL; }
    std::string Text(int nColumn) const
    {
        const unsigned char* psz = sqlite3_column_text(m_pStmt, nColumn);
        return psz ? reinterpret_cast<const char*>(psz) : "";
    }
    std::optional<std::string> OptionalText(int nColumn) const
    {
        return Null(nColumn) ? std::nullopt : std::optional<std::string>(Text(nColumn));
    }
    int Int(int nColumn) const { return sqlite3_column_int(m_pStmt, nColumn); }
    int64_t Int64(int nColumn) const { return sqlite3_column_int64(m_pStmt, nColumn); }

private:
    sqlite3_stmt* m_pStmt = nullptr;
};
