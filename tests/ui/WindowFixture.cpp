#include "WindowFixture.h"

#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>

void CWindowFixture::SetUp()
{
    m_strDir = MakeTempDir("ui");
    ASSERT_FALSE(m_strDir.empty());
    m_strIni = m_strDir + "/Quorvel.ini";
    m_profile.SetPath(m_strIni);
}

void CWindowFixture::TearDown()
{
    std::error_code error;
    std::filesystem::remove_all(m_strDir, error);
}

void CWindowFixture::WriteIni(const std::string& strText) const
{
    std::ofstream(m_strIni, std::ios::binary) << strText;
}

void CWindowFixture::MapPort(const char* pszComName, const std::string& strDevice)
{
    m_profile.WriteProfileString("ports", pszComName, strDevice.c_str());
}

std::string CWindowFixture::ReadIni() const
{
    std::ifstream in(m_strIni, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int CWindowFixture::IniInt(const char* pszKey, int nDefault) const
{
    return CProfileStore(m_strIni).GetProfileInt("setup", pszKey, nDefault);
}

std::string CWindowFixture::IniString(const char* pszKey) const
{
    return CProfileStore(m_strIni).GetProfileString("setup", pszKey, "");
}

std::string CWindowFixture::WriteImage(const std::string& strName, size_t nSize) const
{
    std::string strPath = m_strDir + "/" + strName;
    std::ofstream out(strPath, std::ios::binary);
    for (size_t i = 0; i < nSize; ++i)
        out.put(static_cast<char>((i * 7 + 3) & 0xFF));
    return strPath;
}

CalendarClock CWindowFixture::Clock()
{
    return [this] { return CCalendarTime{m_nNow.load(), 0}; };
}
