#include "store/PgResult.h"

#include <cstdlib>
#include <libpq-fe.h>

CPgResult::CPgResult(pg_result* pResult) : m_pResult(pResult) {}

CPgResult::~CPgResult()
{
    PQclear(m_pResult);
}

bool CPgResult::Ok() const
{
    const ExecStatusType status = PQresultStatus(m_pResult);
    return m_pResult && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
}

int CPgResult::Rows() const
{
    return m_pResult ? PQntuples(m_pResult) : 0;
}

int CPgResult::Columns() const
{
    return m_pResult ? PQnfields(m_pResult) : 0;
}

std::optional<std::string> CPgResult::Field(int nRow, int nColumn) const
{
    if (!m_pResult || nRow >= Rows() || PQgetisnull(m_pResult, nRow, nColumn))
        return std::nullopt;
    return std::string(PQgetvalue(m_pResult, nRow, nColumn), static_cast<size_t>(PQgetlength(m_pResult, nRow, nColumn)));
}

long long CPgResult::Int(int nRow, int nColumn) const
{
    const std::optional<std::string> strValue = Field(nRow, nColumn);
    return strValue ? std::strtoll(strValue->c_str(), nullptr, 10) : 0;
}

std::string CPgResult::Error() const
{
    std::string strError = m_pResult ? PQresultErrorMessage(m_pResult) : "no answer";
    while (!strError.empty() && (strError.back() == '\n' || strError.back() == ' '))
        strError.pop_back();
    return strError;
}
