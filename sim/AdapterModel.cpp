#include "sim/AdapterModel.h"

void CAdapterModel::SetLowLatency(bool bLowLatency, std::vector<uint8_t>& out)
{
    m_bLowLatency = bLowLatency;
    if (!Holds())
        Flush(out);
}

void CAdapterModel::Pass(uint8_t nByte, int64_t nNanos, std::vector<uint8_t>& out)
{
    if (!Holds()) {
        out.push_back(nByte);
        return;
    }
    // A packet whose time ran out before this byte came has gone already.
    if (!m_held.empty() && nNanos >= m_nFirstHeld + m_nLatencyNanos)
        Flush(out);
    if (m_held.empty())
        m_nFirstHeld = nNanos;
    m_held.push_back(nByte);
    if (m_held.size() >= ADAPTER_PACKET_BYTES)
        Flush(out);
}

std::optional<int64_t> CAdapterModel::ReleaseDue() const
{
    if (m_held.empty())
        return std::nullopt;
    return m_nFirstHeld + m_nLatencyNanos;
}

void CAdapterModel::Release(int64_t nNowNanos, std::vector<uint8_t>& out)
{
    if (!m_held.empty() && nNowNanos >= m_nFirstHeld + m_nLatencyNanos)
        Flush(out);
}

void CAdapterModel::Flush(std::vector<uint8_t>& out)
{
    out.insert(out.end(), m_held.begin(), m_held.end());
    m_held.clear();
}
