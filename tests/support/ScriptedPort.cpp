#include "ScriptedPort.h"

#include "link/BootLinePlan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

CBytes Hex(const std::string& strHex)
{
    CBytes bytes;
    std::istringstream in(strHex);
    std::string strToken;
    while (in >> strToken) {
        size_t nUsed = 0;
        unsigned long nValue = std::stoul(strToken, &nUsed, 16);
        if (nUsed != strToken.size() || nValue > 0xFF)
            throw std::invalid_argument("not a hex byte: " + strToken);
        bytes.push_back(static_cast<uint8_t>(nValue));
    }
    return bytes;
}

std::string HexDump(const uint8_t* pData, size_t nLen)
{
    std::string strText;
    char szByte[4];
    for (size_t i = 0; i < nLen; ++i) {
        std::snprintf(szByte, sizeof szByte, i ? " %02X" : "%02X", pData[i]);
        strText += szByte;
    }
    return strText;
}

std::string HexDump(const CBytes& bytes)
{
    return HexDump(bytes.data(), bytes.size());
}

CScriptedPort::~CScriptedPort()
{
    if (!m_bVerified)
        Verify();
}

CScriptedPort& CScriptedPort::Expect(const CBytes& frame)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back({frame, {}, false, ""});
    return *this;
}

CScriptedPort& CScriptedPort::Ack()
{
    return Reply(CBytes{0x79});
}

CScriptedPort& CScriptedPort::Nack()
{
    return Reply(CBytes{0x1F});
}

CScriptedPort& CScriptedPort::Reply(const CBytes& bytes)
{
    std::lock_guard lock(m_mutex);
    for (uint8_t byte : bytes)
        LastStep().answer.push_back({false, byte});
    return *this;
}

CScriptedPort& CScriptedPort::Late(const CBytes& bytes)
{
    {
        std::lock_guard lock(m_mutex);
        LastStep().answer.push_back({true, 0});
    }
    return Reply(bytes);
}

CScriptedPort& CScriptedPort::HangUp()
{
    std::lock_guard lock(m_mutex);
    LastStep().bHangUp = true;
    return *this;
}

CScriptedPort& CScriptedPort::ExpectLine(EModemLine eLine, bool bAsserted)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back({{}, {}, false, CBootLinePlan::Describe({{false, eLine, bAsserted, 0}})});
    return *this;
}

CScriptedPort& CScriptedPort::ExpectBaud(uint32_t nBaud)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back({{}, {}, false, "baud=" + std::to_string(nBaud)});
    return *this;
}

CScriptedPort& CScriptedPort::ExpectWait(uint32_t nMillis)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back({{}, {}, false, CBootLinePlan::Describe({{true, EModemLine::Dtr, false, nMillis}})});
    return *this;
}

CScriptedPort::CStep& CScriptedPort::LastStep()
{
    if (m_script.empty())
        throw std::logic_error("an answer needs an Expect before it");
    return m_script.back();
}

void CScriptedPort::Verify()
{
    std::lock_guard lock(m_mutex);
    m_bVerified = true;
    if (m_bBroken || m_nNext == m_script.size())
        return;
    ADD_FAILURE() << "script not used up: " << (m_script.size() - m_nNext) << " of " << m_script.size()
                  << " writes never came; next expected #" << m_nNext << ": "
                  << Describe(m_script[m_nNext]);
}

std::string CScriptedPort::Describe(const CStep& step)
{
    return step.strEvent.empty() ? HexDump(step.frame) : step.strEvent;
}

const CScriptedPort::CStep* CScriptedPort::TakeStep(const CStep& actual)
{
    if (m_nNext == m_script.size()) {
        m_bBroken = true;
        ADD_FAILURE() << "unexpected step #" << m_nNext << " after the end of the script: " << Describe(actual);
        return nullptr;
    }
    const CStep& step = m_script[m_nNext];
    if (actual.frame != step.frame || actual.strEvent != step.strEvent) {
        m_bBroken = true;
        ADD_FAILURE() << "step #" << m_nNext << " differs from the script\n  expected: " << Describe(step)
                      << "\n  actual:   " << Describe(actual);
        return nullptr;
    }
    ++m_nNext;
    return &step;
}

void CScriptedPort::FailOpen(EPortError eReason, const std::string& strDetail)
{
    std::lock_guard lock(m_mutex);
    m_bFailOpen = true;
    m_openError = {eReason, "", strDetail};
}

int CScriptedPort::Open(const char* pszName, uint32_t nBaud)
{
    std::lock_guard lock(m_mutex);
    ++m_nOpens;
    if (m_bOpen)
        return 1;
    m_strOpenedName = pszName ? pszName : "";
    m_nOpenedBaud = nBaud;
    m_bOpen = !m_bFailOpen;
    m_lastError = {};
    if (!m_bOpen) {
        m_lastError = m_openError;
        m_lastError.strDevice = m_strOpenedName;
    }
    return m_bOpen ? 1 : 0;
}

CPortError CScriptedPort::LastOpenError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

int CScriptedPort::Close()
{
    std::lock_guard lock(m_mutex);
    ++m_nCloses;
    m_bOpen = false;
    return 1;
}

int CScriptedPort::Read(void* pBuffer, uint32_t nCount)
{
    std::lock_guard lock(m_mutex);
    m_readSizes.push_back(nCount);
    if (m_bAborted || m_bHungUp)
        return 0;
    auto* pOut = static_cast<uint8_t*>(pBuffer);
    uint32_t nGot = 0;
    while (nGot < nCount && !m_input.empty()) {
        CInput input = m_input.front();
        m_input.pop_front();
        if (input.bDeadline)
            break;
        pOut[nGot++] = input.byte;
    }
    return static_cast<int>(nGot);
}

int CScriptedPort::ReadWithin(void* pBuffer, uint32_t nCount, uint32_t nMillis)
{
    {
        std::lock_guard lock(m_mutex);
        m_readWaits.push_back(nMillis);
    }
    return Read(pBuffer, nCount);
}

int CScriptedPort::Write(const void* pBuffer, uint32_t nCount, uint32_t* pWritten)
{
    std::lock_guard lock(m_mutex);
    if (m_bAborted || m_bBroken)
        return 0;
    const auto* pBytes = static_cast<const uint8_t*>(pBuffer);
    const CStep* pStep = TakeStep({CBytes(pBytes, pBytes + nCount), {}, false, ""});
    if (!pStep)
        return 0;
    const CStep& step = *pStep;
    m_input.insert(m_input.end(), step.answer.begin(), step.answer.end());
    bool bWasHungUp = m_bHungUp;
    m_bHungUp = m_bHungUp || step.bHangUp;
    if (pWritten)
        *pWritten = bWasHungUp ? 0 : nCount;
    return bWasHungUp ? 0 : 1;
}

int CScriptedPort::Purge()
{
    std::lock_guard lock(m_mutex);
    ++m_nPurges;
    if (m_bAborted)
        return 0;
    m_input.clear();
    return 1;
}

bool CScriptedPort::SetLine(EModemLine eLine, bool bAsserted)
{
    std::lock_guard lock(m_mutex);
    if (m_bRefuseLines || !m_bOpen || m_bBroken)
        return false;
    return TakeStep({{}, {}, false, CBootLinePlan::Describe({{false, eLine, bAsserted, 0}})}) != nullptr;
}

bool CScriptedPort::SetBaud(uint32_t nBaud)
{
    std::lock_guard lock(m_mutex);
    if (!m_bOpen || m_bBroken)
        return false;
    m_input.clear();
    return TakeStep({{}, {}, false, "baud=" + std::to_string(nBaud)}) != nullptr;
}

void CScriptedPort::Wait(uint32_t nMillis)
{
    std::lock_guard lock(m_mutex);
    if (!m_bBroken)
        TakeStep({{}, {}, false, CBootLinePlan::Describe({{true, EModemLine::Dtr, false, nMillis}})});
}

void CScriptedPort::Abort()
{
    std::lock_guard lock(m_mutex);
    m_bAborted = true;
}

int CScriptedPort::Opens() const
{
    std::lock_guard lock(m_mutex);
    return m_nOpens;
}

int CScriptedPort::Closes() const
{
    std::lock_guard lock(m_mutex);
    return m_nCloses;
}

bool CScriptedPort::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_bOpen;
}

std::string CScriptedPort::OpenedName() const
{
    std::lock_guard lock(m_mutex);
    return m_strOpenedName;
}

uint32_t CScriptedPort::OpenedBaud() const
{
    std::lock_guard lock(m_mutex);
    return m_nOpenedBaud;
}

int CScriptedPort::Purges() const
{
    std::lock_guard lock(m_mutex);
    return m_nPurges;
}

std::vector<uint32_t> CScriptedPort::ReadSizes() const
{
    std::lock_guard lock(m_mutex);
    return m_readSizes;
}

std::vector<uint32_t> CScriptedPort::ReadWaits() const
{
    std::lock_guard lock(m_mutex);
    return m_readWaits;
}
