// One tile of the line window: its port, chosen from a list that works as
// the main window's, and its own download job writing into the tile's view.
// The tile ends its run on its own; the window only looks at it.
#pragma once

#include "job/DownloadJob.h"
#include "link/PortMap.h"
#include "ui/DialogBase.h"
#include "ui/LineTileView.h"
#include "ui/PortChoices.h"

#include <string>

class CLineTile
{
public:
    CLineTile(CDialogBase& dlg, int nTile);
    ~CLineTile();
    CLineTile(const CLineTile&) = delete;
    CLineTile& operator=(const CLineTile&) = delete;

    // What the tile's runs count with and record into; before the first run.
    void Attach(CDownloadCounter* pCounter, CDownloadRecord* pRecord);

    // "COMn" or a device, as the window keeps it; "" leaves COM(n+1) of the tile's place.
    void SetPort(const std::string& strPort);
    std::string Port() const;
    // COM1..COM9 as the template has them, then the devices present.
    void FillPortList(const CPortMap& portMap);
    void OnSelchangePort(const CPortMap& portMap);

    // Starts a run of request through the tile's port; false when it was not
    // started (a run already going, an image that cannot be taken).
    bool Start(CDownloadRequest request, const CPortMap& portMap);
    // Window's thread: the result of a run that has ended since, shown once.
    // True when one was.
    bool Poll();
    bool Busy() const { return m_bRunning; }
    void Interrupt() { m_job.Interrupt(); }

    CDownloadJob m_job;

private:
    int Id(int nPart) const;
    void SelectPort();
    void ShowPortTip(const CPortMap& portMap);
    void ClearResult();
    void ShowResult(const CDownloadOutcome& outcome);

    CDialogBase& m_dlg;
    const int m_nTile;
    CLineTileView m_view;
    CPortChoices m_portChoices;
    int m_nComPort;
    std::string m_strPortDevice;    // "" while a COM entry is the port
    bool m_bRunning = false;        // started, its result not shown yet
};
