// The readable trace: one line per frame either way, with its time in
// seconds since the simulator started, its bytes (long frames cut short)
// and what the chip made of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CSimTrace
{
public:
    CSimTrace() = default;
    ~CSimTrace();
    CSimTrace(const CSimTrace&) = delete;
    CSimTrace& operator=(const CSimTrace&) = delete;

    bool Open(const std::string& strPath, int64_t nOriginNanos);
    bool IsOpen() const { return m_pFile != nullptr; }

    void Host(int64_t nNanos, const std::vector<uint8_t>& bytes, const std::string& strNote);
    void Chip(int64_t nNanos, const std::vector<uint8_t>& bytes);
    void Dropped(int64_t nNanos, const std::vector<uint8_t>& bytes, const char* pszWhy);
    void Busy(int64_t nNanos, int64_t nDuration, const char* pszWhat);
    void Event(int64_t nNanos, const std::string& strText);
    void Flush();

private:
    void Line(int64_t nNanos, const char* pszWho, const std::vector<uint8_t>& bytes, const std::string& strNote);

    FILE* m_pFile = nullptr;
    int64_t m_nOrigin = 0;
};

// "7F" / "31 CE" / "FF 00 01 ... (258 bytes)": at most nMax bytes shown.
std::string HexBytes(const std::vector<uint8_t>& bytes, size_t nMax = 16);
