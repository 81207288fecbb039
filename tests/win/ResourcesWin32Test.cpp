// The resources of the Windows program (QUORVEL_EXE), read from the file as
// the system reads them: the icon group, the manifest and the version block,
// all Korean.
#include "res/Resource.h"
#include "base/SystemHeadersWin32.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr WORD KOREAN = MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN);

#pragma pack(push, 2)
struct CIconDirEntry
{
    BYTE bWidth;
    BYTE bHeight;
    BYTE bColorCount;
    BYTE bReserved;
    WORD wPlanes;
    WORD wBitCount;
    DWORD dwBytesInRes;
    WORD nId;
};
struct CIconDir
{
    WORD idReserved;
    WORD idType;
    WORD idCount;
    CIconDirEntry entries[1];
};
#pragma pack(pop)

class ResourcesWin32 : public testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t szExe[4096];
        DWORD n = GetEnvironmentVariableW(L"QUORVEL_EXE", szExe, 4096);
        ASSERT_TRUE(n > 0 && n < 4096) << "run with QUORVEL_EXE set";
        m_hModule = LoadLibraryExW(szExe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(m_hModule, nullptr);
    }
    void TearDown() override
    {
        if (m_hModule)
            FreeLibrary(m_hModule);
    }

    // The resource's bytes in Korean; empty when it is not there.
    std::string Resource(LPCWSTR pszType, LPCWSTR pszName) const
    {
        HRSRC hInfo = FindResourceExW(m_hModule, pszType, pszName, KOREAN);
        if (!hInfo)
            return {};
        const char* p = static_cast<const char*>(LockResource(LoadResource(m_hModule, hInfo)));
        return p ? std::string(p, SizeofResource(m_hModule, hInfo)) : std::string();
    }

    std::wstring VersionString(const std::string& strBlock, const wchar_t* pszKey) const
    {
        wchar_t* pValue = nullptr;
        UINT nLen = 0;
        std::wstring strPath = std::wstring(L"\\StringFileInfo\\041204b0\\") + pszKey;
        if (!VerQueryValueW(strBlock.data(), strPath.c_str(), reinterpret_cast<void**>(&pValue), &nLen))
            return L"<missing>";
        return std::wstring(pValue, nLen ? nLen - 1 : 0);
    }

    HMODULE m_hModule = nullptr;
};

TEST_F(ResourcesWin32, IconGroup128HoldsFourSizesAtEightThenThirtyTwoBits)
{
    std::string strGroup = Resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(IDR_MAINFRAME));
    ASSERT_GE(strGroup.size(), sizeof(CIconDir));
    const auto* pDir = reinterpret_cast<const CIconDir*>(strGroup.data());
    ASSERT_EQ(pDir->idCount, 8);
    const std::vector<std::pair<int, int>> expected = {{16, 8}, {16, 32}, {24, 8}, {24, 32},
                                                       {32, 8}, {32, 32}, {48, 8}, {48, 32}};
    for (int i = 0; i < 8; ++i) {
        const CIconDirEntry& entry = pDir->entries[i];
        SCOPED_TRACE("icon " + std::to_string(i + 1));
        EXPECT_EQ(entry.bWidth, expected[i].first);
        EXPECT_EQ(entry.bHeight, expected[i].first);
        EXPECT_EQ(entry.wBitCount, expected[i].second);
        EXPECT_EQ(entry.nId, i + 1);
        EXPECT_FALSE(Resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(i + 1)).empty());
    }
    // The system makes a usable icon of every size the window asks for.
    for (int nSize : {16, 24, 32, 48}) {
        HANDLE hIcon = LoadImageW(m_hModule, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, nSize, nSize, 0);
        EXPECT_NE(hIcon, nullptr) << nSize;
        if (hIcon)
            DestroyIcon(static_cast<HICON>(hIcon));
    }
}

TEST_F(ResourcesWin32, TheManifestAsksForCommonControlsSixOfTheProgramsArchitecture)
{
    std::string strManifest = Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    ASSERT_FALSE(strManifest.empty());
    for (const char* pszPart : {"manifestVersion=\"1.0\"", "name=\"Microsoft.Windows.Common-Controls\"",
                                "version=\"6.0.0.0\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
                                "name=\"CompanyName.ProductName.YourApplication\"", "version=\"1.0.0.0\""})
        EXPECT_NE(strManifest.find(pszPart), std::string::npos) << pszPart;
#ifdef _WIN64
    EXPECT_EQ(strManifest.find("\"X86\""), std::string::npos) << "an x86 identity would not load in a 64-bit program";
    EXPECT_NE(strManifest.find("processorArchitecture=\"amd64\""), std::string::npos);
#endif
}

TEST_F(ResourcesWin32, TheVersionBlockNamesQuorvelOneOneInKorean)
{
    std::string strBlock = Resource(MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1));
    ASSERT_FALSE(strBlock.empty());
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT nLen = 0;
    ASSERT_TRUE(VerQueryValueW(strBlock.data(), L"\\", reinterpret_cast<void**>(&pFixed), &nLen));
    EXPECT_EQ(pFixed->dwFileVersionMS, MAKELONG(1, 1));
    EXPECT_EQ(pFixed->dwFileVersionLS, 0u);
    EXPECT_EQ(pFixed->dwProductVersionMS, MAKELONG(1, 1));
    EXPECT_EQ(pFixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(pFixed->dwFileFlags, 0u);
    EXPECT_EQ(pFixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(pFixed->dwFileType, static_cast<DWORD>(VFT_APP));

    DWORD* pTranslation = nullptr;
    ASSERT_TRUE(VerQueryValueW(strBlock.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pTranslation), &nLen));
    EXPECT_EQ(*pTranslation, MAKELONG(0x0412, 0x04B0));

    for (const wchar_t* pszKey : {L"FileDescription", L"InternalName", L"ProductName"})
        EXPECT_EQ(VersionString(strBlock, pszKey), L"Quorvel") << pszKey;
    EXPECT_EQ(VersionString(strBlock, L"OriginalFilename"), L"Quorvel.EXE");
    EXPECT_EQ(VersionString(strBlock, L"FileVersion"), L"1, 1, 0, 0");
    EXPECT_EQ(VersionString(strBlock, L"ProductVersion"), L"1, 1, 0, 0");
    for (const wchar_t* pszKey : {L"Comments", L"CompanyName", L"LegalTrademarks", L"PrivateBuild", L"SpecialBuild"})
        EXPECT_EQ(VersionString(strBlock, pszKey), L"") << pszKey;
}

} // namespace
