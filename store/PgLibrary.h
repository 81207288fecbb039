// libpq, loaded the first time the plant's record needs it. Loading it and
// the libraries it brings (Kerberos, LDAP, TLS: eighteen of the program's
// twenty-nine) costs every start of quorvel-flash some 14 ms of CPU, a fifth
// of a short download's, on a station that has no plant's record at all.
// Windows links it as before.
#pragma once

#include <libpq-fe.h>

#include <string>

class CPgLibrary
{
public:
    // The library, loaded on the first call; null when it cannot be, with strError saying why.
    static const CPgLibrary* Get(std::string& strError);

    decltype(&PQconninfoParse) m_pfnConninfoParse = nullptr;
    decltype(&PQconninfoFree) m_pfnConninfoFree = nullptr;
    decltype(&PQfreemem) m_pfnFreemem = nullptr;
    decltype(&PQconnectdbParams) m_pfnConnectdbParams = nullptr;
    decltype(&PQstatus) m_pfnStatus = nullptr;
    decltype(&PQsetNoticeProcessor) m_pfnSetNoticeProcessor = nullptr;
    decltype(&PQfinish) m_pfnFinish = nullptr;
    decltype(&PQexec) m_pfnExec = nullptr;
    decltype(&PQexecParams) m_pfnExecParams = nullptr;
    decltype(&PQescapeIdentifier) m_pfnEscapeIdentifier = nullptr;
    decltype(&PQerrorMessage) m_pfnErrorMessage = nullptr;
    decltype(&PQclear) m_pfnClear = nullptr;
    decltype(&PQresultStatus) m_pfnResultStatus = nullptr;
    decltype(&PQntuples) m_pfnNtuples = nullptr;
    decltype(&PQnfields) m_pfnNfields = nullptr;
    decltype(&PQgetisnull) m_pfnGetisnull = nullptr;
    decltype(&PQgetvalue) m_pfnGetvalue = nullptr;
    decltype(&PQgetlength) m_pfnGetlength = nullptr;
    decltype(&PQresultErrorMessage) m_pfnResultErrorMessage = nullptr;

private:
    // Fills every pointer; false with strError when one is missing.
    bool Load(std::string& strError);
};
