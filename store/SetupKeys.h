// The [setup] keys a window's download reads that have no control of their
// own, so the main dialog keeps its layout: read at each download, so an
// edit of the settings file counts without a restart.
#pragma once

#include "job/DownloadRequest.h"
#include "store/ProfileStore.h"

class CSetupKeys
{
public:
    explicit CSetupKeys(const CProfileStore& profile) : m_profile(profile) {}

    // eraseall, the option bytes' keys, loader and baud into request.
    void AddTo(CDownloadRequest& request) const;

private:
    bool On(const char* pszKey) const;

    const CProfileStore& m_profile;
};
