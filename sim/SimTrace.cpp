#include "sim/SimTrace.h"

CSimTrace::~CSimTrace()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

bool CSimTrace::Open(const std::string& strPath, int64_t nOriginNanos)
{
    m_pFile = std::fopen(strPath.c_str(), "w");
    m_nOrigin = nOriginNanos;
    if (m_pFile)
        std::fprintf(m_pFile, "# seconds     from  bytes                                              what\n");
    return m_pFile != nullptr;
}

void CSimTrace::Host(int64_t nNanos, const std::vector<uint8_t>& bytes, const std::string& strNote)
{
    Line(nNanos, "host", bytes, strNote);
}

void CSimTrace::Chip(int64_t nNanos, const std::vector<uint8_t>& bytes)
{
    std::string strNote;
    if (bytes.size() == 1 && bytes[0] == 0x79)
        strNote = "ACK";
    else if (bytes.size() == 1 && bytes[0] == 0x1F)
        strNote = "NACK";
    Line(nNanos, "chip", bytes, strNote);
}

void CSimTrace::Dropped(int64_t nNanos, const std::vector<uint8_t>& bytes, const char* pszWhy)
{
    Line(nNanos, "host", bytes, std::string("LOST: ") + pszWhy);
}

void CSimTrace::Busy(int64_t nNanos, int64_t nDuration, const char* pszWhat)
{
    char szText[96];
    std::snprintf(szText, sizeof szText, "busy %.3f ms: %s", static_cast<double>(nDuration) / 1e6, pszWhat);
    Line(nNanos, "chip", {}, szText);
}

void CSimTrace::Event(int64_t nNanos, const std::string& strText)
{
    Line(nNanos, "sim", {}, strText);
}

void CSimTrace::Flush()
{
    if (m_pFile)
        std::fflush(m_pFile);
}

void CSimTrace::Line(int64_t nNanos, const char* pszWho, const std::vector<uint8_t>& bytes, const std::string& strNote)
{
    if (!m_pFile)
        return;
    double dSeconds = static_cast<double>(nNanos - m_nOrigin) / 1e9;
    std::fprintf(m_pFile, "%12.6f  %-4s  %-49s  %s\n", dSeconds, pszWho, HexBytes(bytes).c_str(), strNote.c_str());
}

std::string HexBytes(const std::vector<uint8_t>& bytes, size_t nMax)
{
    static const char g_digits[] = "0123456789ABCDEF";
    std::string strText;
    for (size_t i = 0; i < bytes.size() && i < nMax; ++i) {
        if (i)
            strText += ' ';
        strText += g_digits[bytes[i] >> 4];
        strText += g_digits[bytes[i] & 15];
    }
    if (bytes.size() > nMax)
        strText += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return strText;
}
