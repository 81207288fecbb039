#include "sim/FaultPlan.h"

#include "sim/BootloaderCommands.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace
{
std::vector<std::string> SplitFields(const std::string& strSpec)
{
    std::vector<std::string> fields;
    std::istringstream in(strSpec);
    for (std::string strField; std::getline(in, strField, ':');)
        fields.push_back(strField);
    return fields;
}

// A decimal number from nMin to nMax.
bool ParseNumber(const std::string& strText, uint64_t nMin, uint64_t nMax, uint64_t& nValue)
{
    if (strText.empty() || strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    unsigned long long n = std::strtoull(strText.c_str(), nullptr, 10);
    if (errno || n < nMin || n > nMax)
        return false;
    nValue = n;
    return true;
}

bool Fail(std::string& strError, const std::string& strText)
{
    strError = strText;
    return false;
}
}

bool CFaultPlan::Add(const std::string& strSpec, std::string& strError)
{
    std::vector<std::string> fields = SplitFields(strSpec);
    if (fields.empty())
        return Fail(strError, "empty fault");
    const std::string& strKind = fields[0];
    size_t nArgs = fields.size() - 1;
    uint64_t nFirst = 0;
    uint64_t nSecond = 0;
    if (strKind == "nack")
        return AddAckFault(EAckFault::Nack, fields, strError);
    if (strKind == "silence")
        return AddAckFault(EAckFault::Silence, fields, strError);
    if (strKind == "stray") {
        if (nArgs == 0)
            fields.push_back("sync");
        return AddAckFault(EAckFault::Stray, fields, strError);
    }
    if (strKind == "dead" && nArgs == 0) {
        m_bDead = true;
        return true;
    }
    if (strKind == "hangup" && nArgs == 1 && ParseNumber(fields[1], 0, UINT64_MAX / 2, nFirst)) {
        m_nHangupAfter = nFirst;
        return true;
    }
    if (strKind == "late-erase" && nArgs == 1 && ParseNumber(fields[1], 0, 3600000, nFirst)) {
        m_nLateEraseMillis = static_cast<uint32_t>(nFirst);
        return true;
    }
    if (strKind == "flip" && nArgs == 1 && ParseNumber(fields[1], 1, UINT32_MAX, nFirst)) {
        m_flipBlocks.push_back(static_cast<uint32_t>(nFirst));
        return true;
    }
    if (strKind == "short" && nArgs == 1 && ParseNumber(fields[1], 1, UINT32_MAX, nFirst)) {
        m_shortBlocks.emplace_back(static_cast<uint32_t>(nFirst), std::nullopt);
        return true;
    }
    if (strKind == "short" && nArgs == 2 && ParseNumber(fields[1], 1, UINT32_MAX, nFirst) &&
        ParseNumber(fields[2], 0, 256, nSecond)) {
        m_shortBlocks.emplace_back(static_cast<uint32_t>(nFirst), static_cast<uint32_t>(nSecond));
        return true;
    }
    if (strKind == "stuck" && (nArgs == 1 || nArgs == 2) && ParseNumber(fields[1], 0, UINT32_MAX, nFirst) &&
        (nArgs == 1 || ParseNumber(fields[2], 0, 0xFE, nSecond))) {
        m_stuckBytes.emplace_back(static_cast<uint32_t>(nFirst), static_cast<uint8_t>(nSecond));
        return true;
    }
    if (strKind == "old" && (nArgs == 1 || nArgs == 2) && ParseNumber(fields[1], 0, UINT32_MAX, nFirst) &&
        (nArgs == 1 || ParseNumber(fields[2], 0, 0xFE, nSecond))) {
        m_oldBytes.emplace_back(static_cast<uint32_t>(nFirst), static_cast<uint8_t>(nSecond));
        return true;
    }
    return Fail(strError, "not a fault (see --help): " + strSpec);
}

bool CFaultPlan::AddAckFault(EAckFault eKind, const std::vector<std::string>& fields, std::string& strError)
{
    if (fields.size() < 2 || fields.size() > 3)
        return Fail(strError, fields[0] + " needs STAGE[:N]");
    std::string strStage = CanonicalStage(fields[1]);
    if (strStage.empty())
        return Fail(strError, "no such command or frame: " + fields[1]);
    uint64_t nUse = 1;
    if (fields.size() == 3 && !ParseNumber(fields[2], 1, UINT32_MAX, nUse))
        return Fail(strError, "N counts uses from 1: " + fields[0] + ":" + fields[1] + ":" + fields[2]);
    m_ackFaults.push_back({eKind, strStage, static_cast<uint32_t>(nUse)});
    return true;
}
EAckFault CFaultPlan::AckFault(const std::string& strStage, uint32_t nUse) const
{
    for (const CAckFault& fault : m_ackFaults)
        if (fault.nUse == nUse && fault.strStage == strStage)
            return fault.eKind;
    return EAckFault::None;
}

CReadFault CFaultPlan::ReadFault(uint32_t nBlock) const
{
    CReadFault fault;
    for (uint32_t n : m_flipBlocks)
        fault.bFlip |= n == nBlock;
    for (const auto& [n, nLength] : m_shortBlocks)
        if (n == nBlock) {
            fault.bShort = true;
            fault.nShortLength = nLength;
        }
    return fault;
}

bool CFaultPlan::Empty() const
{
    return m_ackFaults.empty() && !m_nLateEraseMillis && m_flipBlocks.empty() && m_shortBlocks.empty() &&
           !m_nHangupAfter && !m_bDead && m_stuckBytes.empty() && m_oldBytes.empty();
}
