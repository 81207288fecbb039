// A row as the station's journal holds it: the download, and the identity
// and place in the station's order that go with it to the plant's server.
#pragma once

#include "job/DownloadRow.h"

#include <cstdint>
#include <string>

struct CJournalRow
{
    int64_t nId = 0;            // the journal's own key: the forwarding mark counts in it
    std::string strUid;         // the row's UUID
    int64_t nStationSeq = 0;    // 1, 2, ... on this station
    CDownloadRow row;
};
