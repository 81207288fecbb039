#include "TimedLink.h"

#include <chrono>

uint64_t CTimedLink::Now() const
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void CTimedLink::MarkStart()
{
    if (m_nLastReadEnd)
        m_between.Add(Now() - m_nLastReadEnd);
    m_nLastReadEnd = 0;
}

int CTimedLink::Open(const char* pszName, uint32_t nBaud)
{
    uint64_t nStart = Now();
    int nResult = m_inner.Open(pszName, nBaud);
    m_open.Add(Now() - nStart);
    return nResult;
}

int CTimedLink::Close()
{
    m_nLastReadEnd = 0;
    return m_inner.Close();
}

int CTimedLink::Read(void* pBuffer, uint32_t nCount)
{
    MarkStart();
    uint64_t nStart = Now();
    int nResult = m_inner.Read(pBuffer, nCount);
    m_nLastReadEnd = Now();
    m_read.Add(m_nLastReadEnd - nStart);
    return nResult;
}

int CTimedLink::ReadWithin(void* pBuffer, uint32_t nCount, uint32_t nMillis)
{
    MarkStart();
    uint64_t nStart = Now();
    int nResult = m_inner.ReadWithin(pBuffer, nCount, nMillis);
    m_nLastReadEnd = Now();
    m_read.Add(m_nLastReadEnd - nStart);
    return nResult;
}

int CTimedLink::Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten)
{
    MarkStart();
    uint64_t nStart = Now();
    int nResult = m_inner.Write(pBuffer, nCount, pWritten);
    m_write.Add(Now() - nStart);
    return nResult;
}

int CTimedLink::Purge()
{
    MarkStart();
    uint64_t nStart = Now();
    int nResult = m_inner.Purge();
    m_purge.Add(Now() - nStart);
    return nResult;
}
