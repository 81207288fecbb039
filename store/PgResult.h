// A statement's answer from the plant's server: rows of text, a null field
// as nullopt. Frees libpq's result when it goes.
#pragma once

#include <optional>
#include <string>

class CPgLibrary;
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
    static const CPgLibrary& Pq();

    pg_result* m_pResult;
};
