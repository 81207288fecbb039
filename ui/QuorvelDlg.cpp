#include "ui/QuorvelDlg.h"

#include "store/PortSettings.h"
#include "store/RecordStore.h"
#include "store/SetupKeys.h"
#include "store/ReopenedRecord.h"
#include "link/PortList.h"

#include <array>
#include <cstdio>

namespace {

constexpr const char* SECTION = "setup";
constexpr unsigned MB_QUESTION = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
constexpr uintptr_t CLOCK_TIMER = 1;

// The template's COM1..COM9 come first in the port list, the devices after them.
constexpr int COM_ENTRIES = CPortChoices::COM_ENTRIES;

}  // namespace

CQuorvelDlg::CQuorvelDlg(CProfileStore& profile, CalendarClock clock)
    : CDialogBase(IDD), m_profile(profile), m_clock(std::move(clock)), m_hIcon(AfxLoadIcon(IDR_MAINFRAME))
{
    m_job.UseView(&m_view);
    m_job.UseCounter(&m_counter);
}

CQuorvelDlg::~CQuorvelDlg()
{
    // A run still going writes into this window: end it while the window object is whole.
    m_job.Stop();
}

int CQuorvelDlg::GetProfileInt(const char* pszKey, int nDefault) const
{
    return m_profile.GetProfileInt(SECTION, pszKey, nDefault);
}

std::string CQuorvelDlg::GetProfileString(const char* pszKey) const
{
    return m_profile.GetProfileString(SECTION, pszKey, "");
}

void CQuorvelDlg::WriteProfileInt(const char* pszKey, int nValue)
{
    m_profile.WriteProfileInt(SECTION, pszKey, nValue);
}

void CQuorvelDlg::WriteProfileString(const char* pszKey, const std::string& strValue)
{
    m_profile.WriteProfileString(SECTION, pszKey, strValue.c_str());
}

std::span<const CCommandEntry> CQuorvelDlg::GetCommandMap() const
{
    static const std::array<CCommandEntry, 8> s_commands{{
        ON_BN_CLICKED(IDC_DOWNLOAD, &CQuorvelDlg::OnDownload),
        ON_BN_CLICKED(IDC_OPEN, &CQuorvelDlg::OnOpen),
        ON_BN_CLICKED(IDC_RESET_COUNT, &CQuorvelDlg::OnResetCount),
        ON_CBN_SELCHANGE(IDC_PORT, &CQuorvelDlg::OnSelchangePort),
        ON_CBN_DROPDOWN(IDC_PORT, &CQuorvelDlg::OnDropdownPort),
        ON_BN_CLICKED(IDC_PROTECT, &CQuorvelDlg::OnProtection),
        ON_BN_CLICKED(IDC_VERIFY, &CQuorvelDlg::OnVerify),
        ON_BN_CLICKED(IDC_RUN_TARGET, &CQuorvelDlg::OnRunTarget),
    }};
    return s_commands;
}

bool CQuorvelDlg::OnInitDialog()
{
    CDialogBase::OnInitDialog();
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);
    SetDlgItemText(IDC_ELAPSED, "");
    LoadSettings();
    GetDlgItem(IDC_DOWNLOAD).SetFocus();
    SetTimer(CLOCK_TIMER, 1000);
    m_clock.Reset();
    m_job.Start();
    m_job.LoadImage(m_strFilePath, false, true);
    return false;
}

void CQuorvelDlg::LoadSettings()
{
    m_strFilePath = GetProfileString("file");
    SetDlgItemText(IDC_FILE_PATH, m_strFilePath.c_str());
    m_nComPort = GetProfileInt("port", 1);
    m_strPortDevice = GetProfileString("portdevice");
    // The map first: the port's tip names the device a COM port opens.
    AddPortDevices(m_profile, m_portMap);
    FillPortList();
    SetDlgItemInt(IDC_COUNT, m_counter.Reload(), true);
    m_checks.Load();
    // Keys the earlier program never wrote: a board whose adapter drives NRST and BOOT0.
    std::string strError;
    m_bBootLinesRefused = m_bootLines.SetAll(GetProfileString("bootlines"), GetProfileString("enterseq"),
                                             GetProfileString("exitseq"), strError) != 0;
    OpenRecord();
}

// Downloads are recorded only when the settings name a record file (or a
// plant's server, with journal= naming the station's journal in front of it).
void CQuorvelDlg::OpenRecord()
{
    const std::string strPath = GetProfileString("record");
    if (strPath.empty())
        return;
    std::string strError;
    m_pRecord = OpenDownloadRecord(strPath, strError, GetProfileString("journal"));
    if (!m_pRecord) {
        SetDlgItemText(IDC_STATUS, "기록 파일을 열 수 없습니다!");
        // Tried again at each download, each saying its row was not kept until one is.
        m_pRecord = std::make_unique<CReopenedRecord>(strPath, GetProfileString("journal"), strError);
    }
    m_job.UseRecord(m_pRecord.get());
    ShowRowsWaiting();
}

// A plant's record: how many rows wait for its server, under the status's note.
void CQuorvelDlg::ShowRowsWaiting()
{
    if (!m_pRecord)
        return;
    if (const std::optional<long long> waiting = m_pRecord->RowsWaiting())
        m_view.ShowRowsWaiting(*waiting);
}

// Keys the earlier program never wrote: serial=, serialformat= and product=.
bool CQuorvelDlg::AddSerial(CDownloadRequest& request)
{
    std::string strError;
    if (!m_serials.AddTo(m_profile, request, strError)) {
        AfxMessageBox("시리얼 설정이 잘못되었습니다!", MB_OK);
        return false;
    }
    m_job.UseSerials(m_serials.Source());
    return true;
}

void CQuorvelDlg::FillPortList()
{
    for (auto nIndex = SendDlgItemMessage(IDC_PORT, CB_GETCOUNT, 0, 0) - 1; nIndex >= COM_ENTRIES; --nIndex)
        SendDlgItemMessage(IDC_PORT, CB_DELETESTRING, static_cast<uintptr_t>(nIndex), 0);
    m_portChoices.Refresh(ListSerialPorts(), m_strPortDevice);
    for (size_t i = 0; i < m_portChoices.Count(); ++i)
        SendDlgItemMessage(IDC_PORT, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(m_portChoices.Label(i).c_str()));
    SelectPort();
}

// A stored device stays chosen while absent, listed as such: the port the
// operator chose is the one used, as a stored number outside 1..9 is.
void CQuorvelDlg::SelectPort()
{
    const intptr_t nIndex = m_portChoices.ListIndex(m_strPortDevice, m_nComPort);
    SendDlgItemMessage(IDC_PORT, CB_SETCURSEL, static_cast<uintptr_t>(nIndex), 0);
    ShowPortTip();
}

// The box keeps its width: a long device shows cut, and whole in the tip.
void CQuorvelDlg::ShowPortTip()
{
    SetDlgItemTip(IDC_PORT, m_portChoices.Tip(m_strPortDevice, m_nComPort, m_portMap).c_str());
}

void CQuorvelDlg::OnPaint()
{
    if (IsIconic())
        DrawIconCentred(m_hIcon);
    else
        CDialogBase::OnPaint();
}

HICON CQuorvelDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CQuorvelDlg::OnDownload()
{
    if (m_job.m_bBusy) {
        AfxMessageBox("작업중입니다!", MB_OK);
        return;
    }
    if (m_strFilePath.empty()) {
        AfxMessageBox("파일을 선택해 주십시오!", MB_OK);
        return;
    }
    if (m_bBootLinesRefused) {
        AfxMessageBox("부트 라인 설정이 잘못되었습니다!", MB_OK);
        return;
    }
    CDownloadRequest request;
    request.strPath = m_strFilePath;
    request.strPort = m_strPortDevice.empty() ? "COM" + std::to_string(m_nComPort) : m_strPortDevice;
    request.strDevice = m_portMap.Resolve(request.strPort);
    request.bVerify = IsDlgButtonChecked(IDC_VERIFY) != 0;
    request.bProtect = IsDlgButtonChecked(IDC_PROTECT) != 0;
    request.bUnlock = IsDlgButtonChecked(IDC_UNLOCK) != 0;
    request.bRunTarget = IsDlgButtonChecked(IDC_RUN_TARGET) != 0;
    request.bootLines = m_bootLines;
    CSetupKeys(m_profile).AddTo(request);
    if (!AddSerial(request))
        return;
    // The download programs what the file holds now.
    if (!m_job.LoadImage(m_strFilePath, true, false)) {
        m_job.RecordRefusal(std::move(request));
        return;
    }
    m_job.RequestDownload(std::move(request));
}

void CQuorvelDlg::OnOpen()
{
    const std::optional<std::string> path = m_checks.ChooseFile(m_strFilePath);
    if (!path)
        return;
    m_strFilePath = *path;
    // The buffer belongs to a running download; the next activation shows the new file.
    if (!m_job.m_bBusy)
        m_job.LoadImage(m_strFilePath, true, true);
}

void CQuorvelDlg::OnResetCount()
{
    if (AfxMessageBox("갯수를 초기화 하시겠습니까?", MB_QUESTION) == IDNO)
        return;
    m_clock.Reset();
    m_counter.Reset();
    SetDlgItemInt(IDC_COUNT, 0, true);
}

void CQuorvelDlg::OnSelchangePort()
{
    int nIndex = static_cast<int>(SendDlgItemMessage(IDC_PORT, CB_GETCURSEL, 0, 0));
    if (nIndex >= COM_ENTRIES) {
        // "port" stays as it was, for a program that knows only COM numbers.
        m_strPortDevice = m_portChoices.Name(static_cast<size_t>(nIndex - COM_ENTRIES));
        WriteProfileString("portdevice", m_strPortDevice);
        ShowPortTip();
        return;
    }
    m_nComPort = nIndex + 1;
    WriteProfileInt("port", m_nComPort);
    if (!m_strPortDevice.empty()) {
        m_strPortDevice.clear();
        WriteProfileString("portdevice", "");
    }
    ShowPortTip();
}

// The devices present change while the window is open: each opening of the
// list shows them as they are now.
void CQuorvelDlg::OnDropdownPort()
{
    FillPortList();
}

void CQuorvelDlg::OnVerify()
{
    m_checks.OnVerify();
}

void CQuorvelDlg::OnProtection()
{
    m_checks.OnProtection();
}

void CQuorvelDlg::OnRunTarget()
{
    m_checks.OnRunTarget();
}

void CQuorvelDlg::OnTimer(uintptr_t nIDEvent)
{
    int nSeconds = static_cast<int>(m_clock.ElapsedSeconds());
    char szClock[40];
    std::snprintf(szClock, sizeof szClock, "%02d:%02d:%02d", nSeconds / 60 / 60, nSeconds / 60 % 60, nSeconds % 60);
    SetDlgItemText(IDC_CLOCK, szClock);
    ShowRowsWaiting();
    CDialogBase::OnTimer(nIDEvent);
}

void CQuorvelDlg::OnActivate(unsigned nState, CDialogBase* pWndOther, bool bMinimized)
{
    CDialogBase::OnActivate(nState, pWndOther, bMinimized);
    // Keyboard activation refreshes size and code; the buffer is the run's while busy.
    if (nState == WA_ACTIVE && !m_job.m_bBusy)
        m_job.LoadImage(m_strFilePath, false, true);
}

void CQuorvelDlg::OnSetFocus(CDialogBase* pOldWnd)
{
    CDialogBase::OnSetFocus(pOldWnd);
    GetDlgItem(IDC_DOWNLOAD).SetFocus();
}

void CQuorvelDlg::OnOK()
{
    if (AfxMessageBox("종료하시겠습니까?", MB_QUESTION) == IDNO)
        return;
    CDialogBase::OnOK();
}

void CQuorvelDlg::OnCancel()
{
    if (AfxMessageBox("종료하시겠습니까?", MB_QUESTION) == IDNO)
        return;
    CDialogBase::OnCancel();
}

void CQuorvelDlg::OnDestroy()
{
    CDialogBase::OnDestroy();
    KillTimer(CLOCK_TIMER);
    // The count is left behind, as always; each success stored it already,
    // and an increment by 0 keeps what other processes counted since.
    m_profile.IncrementProfileInt(SECTION, "count", 0);
}
