#include "sim/TimedChip.h"

#include "sim/SimTrace.h"

#include <algorithm>

CTimedChip::CTimedChip(CBootloader& chip, const CTimingConfig& timing, CSimTrace* pTrace)
    : m_chip(chip), m_timing(timing), m_pTrace(pTrace), m_nHostBaud(timing.nBaud),
      m_autoBaud(chip.Config().pFamily->nBootClockHz), m_nByteNanos(timing.bEnabled ? LineByteNanos() : 0)
{
}

int64_t CTimedChip::LineByteNanos() const
{
    return BITS_PER_BYTE * 1000000000 / std::max<uint32_t>(m_nHostBaud, 1);
}

void CTimedChip::SetHostBaud(uint32_t nBaud)
{
    if (nBaud == 0 || nBaud == m_nHostBaud)
        return;
    m_nHostBaud = nBaud;
    m_nByteNanos = m_timing.bEnabled ? LineByteNanos() : 0;
}

uint8_t CTimedChip::Heard(uint8_t nByte) const
{
    return m_autoBaud.Garbles(m_nHostBaud) ? CAutoBaud::Garble(nByte) : nByte;
}

// One byte from the host on the line, seen at nSeenNanos: counted, with the
// line's idle time before it; when it starts (it ends at m_nLineInFree).
int64_t CTimedChip::LineIn(int64_t nSeenNanos)
{
    ++m_nReceived;
    m_nLineNanos += LineByteNanos();
    const int64_t nStart = std::max(nSeenNanos, m_nLineInFree);
    const int64_t nQuietSince = std::max({m_nLineInFree, m_nLineOutFree, m_nBusyUntil});
    if (m_nReceived > 1 && nStart > nQuietSince)
        m_nIdleNanos += nStart - nQuietSince;
    m_nLineInFree = nStart + m_nByteNanos;
    return nStart;
}

void CTimedChip::Receive(const uint8_t* pBytes, size_t nCount, int64_t nSeenNanos)
{
    if (m_chip.GoTargetRunning()) {
        ReceiveTogether(pBytes, nCount, nSeenNanos);
        return;
    }
    for (size_t i = 0; i < nCount; ++i) {
        const int64_t nStart = LineIn(nSeenNanos);
        const int64_t nArrival = m_nLineInFree;
        if (nStart < m_nBusyUntil) {
            ++m_nLost;
            if (m_lostBytes.empty())
                m_nLostAt = nArrival;
            m_lostBytes.push_back(pBytes[i]);
            continue;
        }
        TraceLost(m_nLostAt);
        Accept(pBytes[i], nArrival);
    }
    TraceLost(m_nLostAt);
}

// A program run by Go hears the line while it works: every byte reaches it,
// all of them at once, each with the time it arrives.
void CTimedChip::ReceiveTogether(const uint8_t* pBytes, size_t nCount, int64_t nSeenNanos)
{
    m_arrivals.clear();
    for (size_t i = 0; i < nCount; ++i) {
        LineIn(nSeenNanos);
        m_arrivals.push_back(m_timing.bEnabled ? m_nLineInFree : -1);
    }
    if (nCount == 0)
        return;
    // The bootloader's automatic rate is gone with it: the program set its own.
    m_autoBaud.Reset();
    std::vector<uint8_t> heard(pBytes, pBytes + nCount);
    CChipReply reply = m_chip.ReceiveMany(heard, m_arrivals);
    if (m_pTrace)
        m_pTrace->Host(m_nLineInFree, heard, reply.strNote);
    Play(reply, m_nLineInFree);
}

void CTimedChip::ResumeGoTarget(int64_t nNowNanos)
{
    CChipReply reply = m_chip.ResumeGoTarget(nNowNanos);
    if (m_pTrace && !reply.strNote.empty())
        m_pTrace->Event(nNowNanos, reply.strNote);
    Play(reply, nNowNanos);
}

void CTimedChip::Accept(uint8_t nByte, int64_t nArrival)
{
    // Every reset forgets the rate; the sync's 0x7F sets it again.
    if (!m_chip.IsSynchronised())
        m_autoBaud.Reset();
    if (!m_autoBaud.Locked() && nByte == 0x7F && !m_chip.HasLeftBootloader() && !m_chip.IsHeldInReset()) {
        m_autoBaud.Lock(m_nHostBaud);
        if (m_pTrace)
            m_pTrace->Event(nArrival, "rate locked at " + std::to_string(*m_autoBaud.Locked()) + " for a host at " +
                                          std::to_string(m_nHostBaud) +
                                          (m_autoBaud.Garbles(m_nHostBaud) ? ": too far off, garbled" : ""));
    } else if (!m_chip.HasLeftBootloader()) {
        // A program started by Go sets its own rate: its USART judges the host's.
        nByte = Heard(nByte);
    }
    m_hostFrame.push_back(nByte);
    CChipReply reply = m_chip.Receive(nByte, m_timing.bEnabled ? nArrival : -1);
    if (!reply.bFrameEnd)
        return;
    if (m_pTrace)
        m_pTrace->Host(nArrival, m_hostFrame, reply.strNote);
    m_hostFrame.clear();
    Play(reply, nArrival);
}

void CTimedChip::Play(const CChipReply& reply, int64_t nStart)
{
    if (reply.steps.empty())
        return;
    int64_t t = std::max(nStart, m_nLineOutFree);
    for (const CChipStep& step : reply.steps) {
        if (step.eKind == CChipStep::Busy) {
            int64_t nNanos = m_timing.bEnabled || step.bForced ? step.nNanos : 0;
            if (m_pTrace)
                m_pTrace->Busy(t, nNanos, step.pszWhat);
            t += nNanos;
            continue;
        }
        // A program run by Go keeps its own time: its bytes leave no earlier than it wrote them.
        if (step.nAtNanos >= 0 && m_timing.bEnabled && step.nAtNanos > t) {
            if (m_pTrace)
                m_pTrace->Busy(t, step.nAtNanos - t, "loader");
            t = step.nAtNanos;
        }
        for (uint8_t nByte : step.bytes) {
            t += m_nByteNanos;
            m_nLineNanos += LineByteNanos();
            m_pending.push_back({t, Heard(nByte)});
        }
        if (m_pTrace)
            m_pTrace->Chip(t, step.bytes);
    }
    m_nLineOutFree = t;
    if (!reply.bListening)
        m_nBusyUntil = std::max(m_nBusyUntil, t);
}

std::optional<int64_t> CTimedChip::NextDue() const
{
    if (m_pending.empty())
        return std::nullopt;
    return m_pending.front().nDue;
}

bool CTimedChip::NextEndsBurst() const
{
    return m_pending.size() == 1 || (m_pending.size() > 1 && m_pending[1].nDue - m_pending[0].nDue > m_nByteNanos);
}

std::optional<int64_t> CTimedChip::BurstEndDue() const
{
    if (m_pending.empty())
        return std::nullopt;
    size_t i = 0;
    while (i + 1 < m_pending.size() && m_pending[i + 1].nDue - m_pending[i].nDue <= m_nByteNanos)
        ++i;
    return m_pending[i].nDue;
}

void CTimedChip::TakeDue(int64_t nNowNanos, std::vector<uint8_t>& out)
{
    while (!m_pending.empty() && m_pending.front().nDue <= nNowNanos) {
        out.push_back(m_pending.front().nByte);
        m_pending.pop_front();
    }
}

void CTimedChip::TraceLost(int64_t nNanos)
{
    if (m_lostBytes.empty())
        return;
    if (m_pTrace)
        m_pTrace->Dropped(nNanos, m_lostBytes, "the chip was busy");
    m_lostBytes.clear();
}

void CTimedChip::ExternalReset(int64_t nNowNanos)
{
    CutOff(nNowNanos);
    m_chip.ExternalReset();
    Restart(nNowNanos);
}

void CTimedChip::HoldInReset(int64_t nNowNanos)
{
    CutOff(nNowNanos);
    m_chip.HoldInReset();
}

void CTimedChip::ReleaseReset(int64_t nNowNanos, bool bBoot0)
{
    m_chip.ReleaseReset(bBoot0);
    Restart(nNowNanos);
}

void CTimedChip::CutOff(int64_t nNowNanos)
{
    m_pending.clear();
    m_hostFrame.clear();
    m_nLineOutFree = std::min(m_nLineOutFree, nNowNanos);
}

// With timing the chip is deaf while it starts.
void CTimedChip::Restart(int64_t nNowNanos)
{
    if (m_timing.bEnabled)
        m_nBusyUntil = std::max(m_nBusyUntil, nNowNanos + int64_t{m_chip.Config().nResetMicros} * 1000);
}
