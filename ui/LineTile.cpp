#include "ui/LineTile.h"

#include "link/PortList.h"
#include "link/PortName.h"
#include "res/LineDialogTemplate.h"

namespace {

// The template's COM1..COM9 come first in each tile's list, the devices after them.
constexpr int COM_ENTRIES = CPortChoices::COM_ENTRIES;

constexpr COLORREF DONE_COLOUR = RGB(0, 140, 0);
constexpr COLORREF FAILED_COLOUR = RGB(210, 0, 0);
constexpr COLORREF REFUSED_COLOUR = RGB(200, 110, 0);
constexpr int RESULT_POINTS = 14;

}  // namespace

CLineTile::CLineTile(CDialogBase& dlg, int nTile)
    : m_dlg(dlg), m_nTile(nTile), m_view(dlg, nTile), m_nComPort(nTile + 1)
{
    m_job.UseView(&m_view);
}

CLineTile::~CLineTile()
{
    // A run still going writes into the window: end it while the tile is whole.
    m_job.Stop();
}

int CLineTile::Id(int nPart) const
{
    return TileItemId(m_nTile, static_cast<ETilePart>(nPart));
}

void CLineTile::Attach(CDownloadCounter* pCounter, CDownloadRecord* pRecord)
{
    m_job.UseCounter(pCounter);
    m_job.UseRecord(pRecord);
}

void CLineTile::SetPort(const std::string& strPort)
{
    if (strPort.empty())
        return;
    if (const std::optional<int> nCom = ComPortNumber(strPort)) {
        m_nComPort = *nCom;
        m_strPortDevice.clear();
    } else {
        m_strPortDevice = strPort;
    }
}

std::string CLineTile::Port() const
{
    return m_strPortDevice.empty() ? "COM" + std::to_string(m_nComPort) : m_strPortDevice;
}

void CLineTile::FillPortList(const CPortMap& portMap)
{
    const int nId = Id(TILE_PORT);
    for (auto nIndex = m_dlg.SendDlgItemMessage(nId, CB_GETCOUNT, 0, 0) - 1; nIndex >= COM_ENTRIES; --nIndex)
        m_dlg.SendDlgItemMessage(nId, CB_DELETESTRING, static_cast<uintptr_t>(nIndex), 0);
    m_portChoices.Refresh(ListSerialPorts(), m_strPortDevice);
    for (size_t i = 0; i < m_portChoices.Count(); ++i)
        m_dlg.SendDlgItemMessage(nId, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(m_portChoices.Label(i).c_str()));
    SelectPort();
    ShowPortTip(portMap);
}

// As in the main window: a stored device stays chosen while absent, and a
// COM number outside 1..9 is the one used though the list shows none.
void CLineTile::SelectPort()
{
    const intptr_t nIndex = m_portChoices.ListIndex(m_strPortDevice, m_nComPort);
    m_dlg.SendDlgItemMessage(Id(TILE_PORT), CB_SETCURSEL, static_cast<uintptr_t>(nIndex), 0);
}

void CLineTile::ShowPortTip(const CPortMap& portMap)
{
    const std::string strTip = m_portChoices.Tip(m_strPortDevice, m_nComPort, portMap);
    m_dlg.SetDlgItemTip(Id(TILE_PORT), strTip.c_str());
    // The frame names the tile's port and the device it opens: the list's box is narrow.
    const std::string strPort = Port();
    const std::string strDevice = portMap.Resolve(strPort);
    std::string strFrame = std::to_string(m_nTile + 1) + ": " + strPort;
    if (!strDevice.empty() && strDevice != strPort)
        strFrame += " (" + strDevice + ")";
    m_dlg.SetDlgItemText(Id(TILE_FRAME), strFrame.c_str());
}

void CLineTile::OnSelchangePort(const CPortMap& portMap)
{
    const int nIndex = static_cast<int>(m_dlg.SendDlgItemMessage(Id(TILE_PORT), CB_GETCURSEL, 0, 0));
    if (nIndex >= COM_ENTRIES) {
        m_strPortDevice = m_portChoices.Name(static_cast<size_t>(nIndex - COM_ENTRIES));
    } else if (nIndex >= 0) {
        m_nComPort = nIndex + 1;
        m_strPortDevice.clear();
    }
    ShowPortTip(portMap);
}

bool CLineTile::Start(CDownloadRequest request, const CPortMap& portMap)
{
    if (m_bRunning || m_job.m_bBusy)
        return false;
    request.strPort = Port();
    request.strDevice = portMap.Resolve(request.strPort);
    ClearResult();
    // Each run programs what the file holds now.
    if (!m_job.LoadImage(request.strPath, true, false)) {
        m_job.RecordRefusal(std::move(request));
        CDownloadOutcome outcome;
        outcome.bRefused = true;
        outcome.strText = m_dlg.GetDlgItemText(Id(TILE_STEP));
        outcome.strReason = m_job.ImageRefusal();
        ShowResult(outcome);
        return false;
    }
    if (!m_job.RequestDownload(std::move(request)))
        return false;
    m_dlg.EnableDlgItem(Id(TILE_DOWNLOAD), false);
    m_bRunning = true;
    return true;
}

bool CLineTile::Poll()
{
    if (!m_bRunning || m_job.m_bBusy)
        return false;
    m_bRunning = false;
    ShowResult(m_job.Outcome());
    m_dlg.EnableDlgItem(Id(TILE_DOWNLOAD), true);
    return true;
}

void CLineTile::ClearResult()
{
    m_dlg.SetDlgItemText(Id(TILE_CHIP), "칩:");
    m_dlg.SetDlgItemTip(Id(TILE_CHIP), "");
    m_dlg.SetDlgItemText(Id(TILE_ELAPSED), "");
    m_dlg.SetDlgItemText(Id(TILE_SERIAL), "");
    m_dlg.SetDlgItemText(Id(TILE_RESULT), "");
    m_dlg.SetDlgItemText(Id(TILE_REASON), "");
    m_dlg.SetDlgItemTip(Id(TILE_REASON), "");
}

// Large, to be read from a step away: green when done, red with the
// failure's text, orange with why it was refused.
void CLineTile::ShowResult(const CDownloadOutcome& outcome)
{
    COLORREF clrText = FAILED_COLOUR;
    if (outcome.bSuccess)
        clrText = DONE_COLOUR;
    else if (outcome.bRefused)
        clrText = REFUSED_COLOUR;
    else if (outcome.bInterrupted)
        clrText = CLR_DEFAULT;
    m_dlg.SetDlgItemLook(Id(TILE_RESULT), RESULT_POINTS, clrText);
    m_dlg.SetDlgItemText(Id(TILE_RESULT), outcome.strText.c_str());
    m_dlg.SetDlgItemText(Id(TILE_REASON), outcome.strReason.c_str());
    m_dlg.SetDlgItemTip(Id(TILE_REASON), outcome.strReason.c_str());
    if (!outcome.strSerialText.empty())
        m_dlg.SetDlgItemText(Id(TILE_SERIAL), ("시리얼: " + outcome.strSerialText).c_str());
}
