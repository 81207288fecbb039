// A test's database on the throwaway server (one server per test program),
// a folder for the stations' journals, and the server's rows as text.
#pragma once

#include "PostgresServer.h"
#include "TestSupport.h"
#include "store/JournaledRecord.h"
#include "store/PgConnection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

class PlantServer : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_pServer = new CPostgresServer; }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(s_pServer->Failure(), "");
        m_strUri = s_pServer->Uri(s_pServer->NewDatabase());
        ASSERT_EQ(s_pServer->Failure(), "");
    }
    ~PlantServer() override { std::filesystem::remove_all(m_strDir); }

    std::unique_ptr<CJournaledRecord> OpenStation(const std::string& strJournal, bool bBackground = false)
    {
        std::string strError;
        std::unique_ptr<CJournaledRecord> pRecord =
            CJournaledRecord::Open(m_strUri, m_strDir + "/" + strJournal, strError, bBackground);
        EXPECT_TRUE(pRecord) << strError;
        return pRecord;
    }
    // The rows of a query on the server, one a line, columns separated by '|', NULL as "NULL".
    std::string Central(const std::string& strSql)
    {
        CPgConnection connection(m_strUri);
        std::string strError;
        EXPECT_TRUE(connection.Connect(strError)) << strError;
        const CPgResult result = connection.Exec(strSql);
        EXPECT_TRUE(result.Ok()) << result.Error();
        std::string strText;
        for (int nRow = 0; nRow < result.Rows(); ++nRow)
            strText += Line(result, nRow);
        return strText;
    }
    static std::string Line(const CPgResult& result, int nRow)
    {
        std::string strLine;
        for (int nColumn = 0; nColumn < result.Columns(); ++nColumn)
            strLine += std::string(nColumn ? "|" : "") + result.Field(nRow, nColumn).value_or("NULL");
        return strLine + "\n";
    }
    // "1,2,...,n\n" as string_agg prints a station's order.
    static std::string Sequence(int nFirst, int nLast)
    {
        std::string strText;
        for (int i = nFirst; i <= nLast; ++i)
            strText += (i > nFirst ? "," : "") + std::to_string(i);
        return strText + "\n";
    }

    inline static CPostgresServer* s_pServer = nullptr;
    std::string m_strDir = MakeTempDir("plant");
    std::string m_strUri;
};

