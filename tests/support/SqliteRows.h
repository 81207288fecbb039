// The rows of a query on an SQLite file, as text the tests compare: one row
// a line, columns separated by '|', NULL as "NULL".
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <string>

inline std::string SqliteRows(const std::string& strPath, const std::string& strSql)
{
    sqlite3* pDb = nullptr;
    EXPECT_EQ(sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << strPath;
    std::string strText;
    sqlite3_exec(pDb, strSql.c_str(), [](void* pText, int nColumns, char** values, char**) {
        auto& strOut = *static_cast<std::string*>(pText);
        for (int i = 0; i < nColumns; ++i)
            strOut += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
        strOut += "\n";
        return 0;
    }, &strText, nullptr);
    sqlite3_close(pDb);
    return strText;
}
