#include "store/PgConnection.h"

#include "store/PgLibrary.h"

namespace {

// A plant's server that does not answer must not hold a download for minutes.
constexpr const char* CONNECT_TIMEOUT_S = "5";

}  // namespace

bool CPgConnection::ValidUri(const std::string& strUri, std::string& strError)
{
    const CPgLibrary* pPq = CPgLibrary::Get(strError);
    if (!pPq)
        return false;
    char* pszError = nullptr;
    PQconninfoOption* pOptions = pPq->m_pfnConninfoParse(strUri.c_str(), &pszError);
    if (!pOptions) {
        strError = pszError ? pszError : "not a connection URI";
        while (!strError.empty() && strError.back() == '\n')
            strError.pop_back();
        pPq->m_pfnFreemem(pszError);
        return false;
    }
    pPq->m_pfnConninfoFree(pOptions);
    return true;
}

CPgConnection::~CPgConnection()
{
    Disconnect();
}

bool CPgConnection::Connect(std::string& strError)
{
    const CPgLibrary* pPq = CPgLibrary::Get(strError);
    if (!pPq)
        return false;
    if (m_pConn && pPq->m_pfnStatus(m_pConn) == CONNECTION_OK)
        return true;
    Disconnect();
    const char* const keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* const values[] = {m_strUri.c_str(), CONNECT_TIMEOUT_S, "quorvel", nullptr};
    // dbname holding a URI is expanded; the keys after it fill in what the URI leaves out.
    m_pConn = pPq->m_pfnConnectdbParams(keys, values, 1);
    if (m_pConn && pPq->m_pfnStatus(m_pConn) == CONNECTION_OK) {
        // The server's notices (a shutdown under way) are for its log, not the station's screen.
        pPq->m_pfnSetNoticeProcessor(m_pConn, [](void*, const char*) {}, nullptr);
        Exec("SET client_min_messages = warning");
        return true;
    }
    strError = LastError();
    Disconnect();
    return false;
}

void CPgConnection::Disconnect()
{
    if (m_pConn)
        Pq().m_pfnFinish(m_pConn);
    m_pConn = nullptr;
}

// Only once connected: the library was loaded to connect.
const CPgLibrary& CPgConnection::Pq()
{
    std::string strError;
    return *CPgLibrary::Get(strError);
}

CPgResult CPgConnection::Exec(const std::string& strSql, const CPgParams& params)
{
    if (!m_pConn)
        return CPgResult(nullptr);
    // Without values, a text may hold several statements (the schema's).
    if (params.empty())
        return CPgResult(Pq().m_pfnExec(m_pConn, strSql.c_str()));
    std::vector<const char*> values;
    for (const std::optional<std::string>& strValue : params)
        values.push_back(strValue ? strValue->c_str() : nullptr);
    return CPgResult(Pq().m_pfnExecParams(m_pConn, strSql.c_str(), static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0));
}

bool CPgConnection::Run(const std::string& strSql, const CPgParams& params, std::string& strError)
{
    const CPgResult result = Exec(strSql, params);
    if (result.Ok())
        return true;
    strError = m_pConn ? result.Error() : "not connected";
    if (strError.empty())
        strError = LastError();
    if (m_pConn && Pq().m_pfnStatus(m_pConn) != CONNECTION_OK)
        Disconnect();
    return false;
}

std::string CPgConnection::QuoteIdentifier(const std::string& strName)
{
    char* psz = m_pConn ? Pq().m_pfnEscapeIdentifier(m_pConn, strName.c_str(), strName.size()) : nullptr;
    if (!psz)
        return "";
    std::string strQuoted = psz;
    Pq().m_pfnFreemem(psz);
    return strQuoted;
}

std::string CPgConnection::LastError() const
{
    std::string strError = m_pConn ? Pq().m_pfnErrorMessage(m_pConn) : "could not connect";
    while (!strError.empty() && (strError.back() == '\n' || strError.back() == ' '))
        strError.pop_back();
    return strError.empty() ? "could not connect" : strError;
}
