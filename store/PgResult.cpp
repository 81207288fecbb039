#include "store/PgResult.h"

#include "store/PgLibrary.h"

#include <cstdlib>

CPgResult::CPgResult(pg_result* pResult) : m_pResult(pResult) {}

CPgResult::~CPgResult()
{
    if (m_pResult)
        Pq().m_pfnClear(m_pResult);
}

// Only with a result: the library was loaded to make it.
const CPgLibrary& CPgResult::Pq()
{
    std::string strError;
    return *CPgLibrary::Get(strError);
}

bool CPgResult::Ok() const
{
    if (!m_pResult)
        return false;
    const ExecStatusType status = Pq().m_pfnResultStatus(m_pResult);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

int CPgResult::Rows() const
{
    return m_pResult ? Pq().m_pfnNtuples(m_pResult) : 0;
}

int CPgResult::Columns() const
{
    return m_pResult ? Pq().m_pfnNfields(m_pResult) : 0;
}

std::optional<std::string> CPgResult::Field(int nRow, int nColumn) const
{
    if (!m_pResult || nRow >= Rows() || Pq().m_pfnGetisnull(m_pResult, nRow, nColumn))
        return std::nullopt;
    return std::string(Pq().m_pfnGetvalue(m_pResult, nRow, nColumn),
                       static_cast<size_t>(Pq().m_pfnGetlength(m_pResult, nRow, nColumn)));
}

long long CPgResult::Int(int nRow, int nColumn) const
{
    const std::optional<std::string> strValue = Field(nRow, nColumn);
    return strValue ? std::strtoll(strValue->c_str(), nullptr, 10) : 0;
}

std::string CPgResult::Error() const
{
    std::string strError = m_pResult ? Pq().m_pfnResultErrorMessage(m_pResult) : "no answer";
    while (!strError.empty() && (strError.back() == '\n' || strError.back() == ' '))
        strError.pop_back();
    return strError;
}
