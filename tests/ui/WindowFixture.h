// A main window's surroundings for one test: a folder of its own, the real
// settings file in it (m_profile, the window's), and a calendar clock the
// test moves.
#pragma once

#include "store/ProfileStore.h"
#include "job/Stopwatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

class CWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void WriteIni(const std::string& strText) const;
    // [ports] COMn=device in the settings file, as the window reads it at start.
    void MapPort(const char* pszComName, const std::string& strDevice);
    std::string ReadIni() const;
    // As a fresh reader of the file sees it.
    int IniInt(const char* pszKey, int nDefault) const;
    std::string IniString(const char* pszKey) const;
    // An image file of nSize bytes in the test's folder; its full path.
    std::string WriteImage(const std::string& strName, size_t nSize) const;

    CalendarClock Clock();
    void AdvanceClock(int64_t nSeconds) { m_nNow += nSeconds; }

    std::string m_strDir;
    std::string m_strIni;
    CProfileStore m_profile;
    std::atomic<int64_t> m_nNow{1'700'000'000};
};
