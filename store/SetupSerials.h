// A window's serial numbers, as [setup] names them: serial= (an address),
// serialformat=, product= and serialreserve=, read at each download like
// eraseall; the numbers' store opened with the first download that asks for
// one and kept, so every run of the window draws from the same one. A
// plant's server tops the station's block up to serialreserve= as it opens.
#pragma once

#include "job/DownloadRequest.h"
#include "job/SerialSource.h"
#include "store/ProfileStore.h"

#include <memory>
#include <string>

class CSetupSerials
{
public:
    // Adds the serial the settings ask for to request; false with strError
    // when they name one that cannot be made or drawn. No serial= key: true.
    bool AddTo(const CProfileStore& profile, CDownloadRequest& request, std::string& strError);
    // The store the requests draw from; null until one asked.
    CSerialSource* Source() const { return m_pSource.get(); }

private:
    std::unique_ptr<CSerialSource> m_pSource;
};
