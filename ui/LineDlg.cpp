#include "ui/LineDlg.h"

#include "store/PortSettings.h"
#include "store/RecordStore.h"
#include "store/SetupKeys.h"
#include "store/ReopenedRecord.h"
#include "ui/DialogRunView.h"

#include <array>
#include <sstream>
#include <thread>

namespace {

constexpr const char* SETUP = "setup";      // the main window's: file, options, count, record
constexpr const char* LINE = "line";        // this window's own
constexpr unsigned MB_QUESTION = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
constexpr uintptr_t POLL_TIMER = 1;
constexpr unsigned POLL_MS = 100;
constexpr int DEFAULT_TILES = 4;
constexpr int DEFAULT_COLUMNS = 2;

// "COM3,COM4,/dev/ttyUSB0": one port per tile, in the tiles' order.
std::vector<std::string> SplitPorts(const std::string& strPorts)
{
    std::vector<std::string> ports;
    std::istringstream stream(strPorts);
    for (std::string strPort; std::getline(stream, strPort, ',');)
        ports.push_back(strPort);
    if (!ports.empty() && ports.back().empty())
        ports.pop_back();
    return ports;
}

int TileCount(const CProfileStore& profile)
{
    const auto nPorts = static_cast<int>(SplitPorts(profile.GetProfileString(LINE, "ports", "")).size());
    return profile.GetProfileInt(LINE, "tiles", nPorts > 0 ? nPorts : DEFAULT_TILES);
}

}  // namespace

CLineDlg::CLineDlg(CProfileStore& profile)
    : CDialogBase(IDD), m_profile(profile),
      m_pTemplate(std::make_unique<CLineDialogTemplate>(TileCount(profile),
                                                        profile.GetProfileInt(LINE, "columns", DEFAULT_COLUMNS)))
{
    const std::vector<std::string> ports = SplitPorts(m_profile.GetProfileString(LINE, "ports", ""));
    for (int i = 0; i < m_pTemplate->Tiles(); ++i) {
        m_tiles.push_back(std::make_unique<CLineTile>(*this, i));
        if (static_cast<size_t>(i) < ports.size())
            m_tiles.back()->SetPort(ports[static_cast<size_t>(i)]);
    }
}

CLineDlg::~CLineDlg()
{
    StopAll();
}

std::span<const CCommandEntry> CLineDlg::GetCommandMap() const
{
    static const std::array<CCommandEntry, 6> s_commands{{
        ON_BN_CLICKED(IDC_DOWNLOAD_ALL, &CLineDlg::OnDownloadAll),
        ON_BN_CLICKED(IDC_OPEN, &CLineDlg::OnOpen),
        ON_BN_CLICKED(IDC_RESET_COUNT, &CLineDlg::OnResetCount),
        ON_BN_CLICKED(IDC_PROTECT, &CLineDlg::OnProtection),
        ON_BN_CLICKED(IDC_VERIFY, &CLineDlg::OnVerify),
        ON_BN_CLICKED(IDC_RUN_TARGET, &CLineDlg::OnRunTarget),
    }};
    return s_commands;
}

// The tiles' controls, by number: which tile, which part.
void CLineDlg::OnItemCommand(unsigned nCode, int nId)
{
    const int nOffset = nId - IDC_TILE_FIRST;
    if (nOffset < 0 || nOffset / IDC_TILE_STRIDE >= static_cast<int>(m_tiles.size()))
        return;
    const auto nTile = static_cast<size_t>(nOffset / IDC_TILE_STRIDE);
    const int nPart = nOffset % IDC_TILE_STRIDE;
    CLineTile& tile = *m_tiles[nTile];
    if (nPart == TILE_DOWNLOAD && nCode == BN_CLICKED) {
        DownloadTile(nTile);
    } else if (nPart == TILE_PORT && nCode == CBN_SELCHANGE) {
        tile.OnSelchangePort(m_portMap);
        WritePorts();
    } else if (nPart == TILE_PORT && nCode == CBN_DROPDOWN) {
        // The devices present change while the window is open.
        tile.FillPortList(m_portMap);
    }
}

bool CLineDlg::OnInitDialog()
{
    CDialogBase::OnInitDialog();
    HICON hIcon = AfxLoadIcon(IDR_MAINFRAME);
    SetIcon(hIcon, true);
    SetIcon(hIcon, false);
    LoadSettings();
    int x = 0;
    int y = 0;
    if (m_profile.GetProfileString(LINE, "x", "") != "" && m_profile.GetProfileString(LINE, "y", "") != "") {
        x = m_profile.GetProfileInt(LINE, "x", 0);
        y = m_profile.GetProfileInt(LINE, "y", 0);
        SetWindowOrigin(x, y);
    }
    for (auto& pTile : m_tiles) {
        pTile->Attach(&m_counter, m_pRecord.get());
        pTile->FillPortList(m_portMap);
        pTile->m_job.Start();
    }
    GetDlgItem(IDC_DOWNLOAD_ALL).SetFocus();
    SetTimer(POLL_TIMER, POLL_MS);
    m_tiles.front()->m_job.LoadImage(m_strFilePath, false, true);
    return false;
}

void CLineDlg::LoadSettings()
{
    m_strFilePath = m_profile.GetProfileString(SETUP, "file", "");
    SetDlgItemText(IDC_FILE_PATH, m_strFilePath.c_str());
    AddPortDevices(m_profile, m_portMap);
    m_counter.Reload();
    ShowCount();
    m_checks.Load();
    std::string strError;
    m_bBootLinesRefused = m_bootLines.SetAll(m_profile.GetProfileString(SETUP, "bootlines", ""),
                                             m_profile.GetProfileString(SETUP, "enterseq", ""),
                                             m_profile.GetProfileString(SETUP, "exitseq", ""), strError) != 0;
    OpenRecord();
}

// The main window's record: every tile's rows go into it.
void CLineDlg::OpenRecord()
{
    const std::string strPath = m_profile.GetProfileString(SETUP, "record", "");
    if (strPath.empty())
        return;
    std::string strError;
    m_pRecord = OpenDownloadRecord(strPath, strError, m_profile.GetProfileString(SETUP, "journal", ""));
    if (!m_pRecord) {
        SetDlgItemText(IDC_STATUS, "기록 파일을 열 수 없습니다!");
        // As in the main window: tried again at each row, each run saying its row was not kept.
        m_pRecord = std::make_unique<CReopenedRecord>(strPath, m_profile.GetProfileString(SETUP, "journal", ""), strError);
    }
}

bool CLineDlg::AnyBusy() const
{
    for (const auto& pTile : m_tiles)
        if (pTile->Busy())
            return true;
    return false;
}

bool CLineDlg::CheckReady()
{
    if (m_strFilePath.empty()) {
        AfxMessageBox("파일을 선택해 주십시오!", MB_OK);
        return false;
    }
    if (m_bBootLinesRefused) {
        AfxMessageBox("부트 라인 설정이 잘못되었습니다!", MB_OK);
        return false;
    }
    return true;
}

// Null when the settings ask for a serial that cannot be given; said once.
std::optional<CDownloadRequest> CLineDlg::MakeRequest()
{
    CDownloadRequest request;
    request.strPath = m_strFilePath;
    request.bVerify = IsDlgButtonChecked(IDC_VERIFY) != 0;
    request.bProtect = IsDlgButtonChecked(IDC_PROTECT) != 0;
    request.bUnlock = IsDlgButtonChecked(IDC_UNLOCK) != 0;
    request.bRunTarget = IsDlgButtonChecked(IDC_RUN_TARGET) != 0;
    request.bootLines = m_bootLines;
    CSetupKeys(m_profile).AddTo(request);
    std::string strError;
    if (!m_serials.AddTo(m_profile, request, strError)) {
        AfxMessageBox("시리얼 설정이 잘못되었습니다!", MB_OK);
        return std::nullopt;
    }
    // A tile's run reads its store; only an idle one is given it.
    for (auto& pTile : m_tiles)
        if (!pTile->Busy())
            pTile->m_job.UseSerials(m_serials.Source());
    return request;
}

int CLineDlg::DownloadAll()
{
    if (!CheckReady())
        return 0;
    int nStarted = 0;
    bool bIdle = false;
    for (auto& pTile : m_tiles) {
        if (pTile->Busy())
            continue;
        bIdle = true;
        std::optional<CDownloadRequest> request = MakeRequest();
        if (!request)
            break;
        nStarted += pTile->Start(std::move(*request), m_portMap) ? 1 : 0;
    }
    if (!bIdle)
        AfxMessageBox("작업중입니다!", MB_OK);
    return nStarted;
}

bool CLineDlg::DownloadTile(size_t nTile)
{
    if (nTile >= m_tiles.size() || !CheckReady())
        return false;
    if (m_tiles[nTile]->Busy()) {
        AfxMessageBox("작업중입니다!", MB_OK);
        return false;
    }
    std::optional<CDownloadRequest> request = MakeRequest();
    return request && m_tiles[nTile]->Start(std::move(*request), m_portMap);
}

void CLineDlg::OnDownloadAll()
{
    DownloadAll();
}

void CLineDlg::OnOpen()
{
    const std::optional<std::string> path = m_checks.ChooseFile(m_strFilePath);
    if (!path)
        return;
    m_strFilePath = *path;
    if (!m_tiles.front()->Busy())
        m_tiles.front()->m_job.LoadImage(m_strFilePath, true, true);
}

void CLineDlg::OnResetCount()
{
    if (AfxMessageBox("갯수를 초기화 하시겠습니까?", MB_QUESTION) == IDNO)
        return;
    m_counter.Reset();
    ShowCount();
}

void CLineDlg::OnVerify()
{
    m_checks.OnVerify();
}

void CLineDlg::OnProtection()
{
    m_checks.OnProtection();
}

void CLineDlg::OnRunTarget()
{
    m_checks.OnRunTarget();
}

void CLineDlg::WritePorts()
{
    std::string strPorts;
    for (const auto& pTile : m_tiles) {
        if (!strPorts.empty())
            strPorts += ',';
        strPorts += pTile->Port();
    }
    m_profile.WriteProfileString(LINE, "ports", strPorts.c_str());
}

// Several runs raise the count at once: the window shows the highest it knows.
void CLineDlg::ShowCount()
{
    const int nCount = m_counter.Current();
    if (nCount == m_nCountShown)
        return;
    m_nCountShown = nCount;
    SetDlgItemInt(IDC_COUNT, nCount, true);
}

void CLineDlg::OnTimer(uintptr_t nIDEvent)
{
    for (auto& pTile : m_tiles)
        pTile->Poll();
    ShowCount();
    if (m_nTicks++ % (1000 / POLL_MS) == 0)
        ShowRowsWaiting();
    CDialogBase::OnTimer(nIDEvent);
}

// As in the main window: the rows waiting for the plant's server, in the
// window status's note, counted once a second.
void CLineDlg::ShowRowsWaiting()
{
    if (!m_pRecord)
        return;
    if (const std::optional<long long> waiting = m_pRecord->RowsWaiting())
        SetDlgItemTip(IDC_STATUS, CDialogRunView::RowsWaitingText(*waiting).c_str());
}

void CLineDlg::OnActivate(unsigned nState, CDialogBase* pWndOther, bool bMinimized)
{
    CDialogBase::OnActivate(nState, pWndOther, bMinimized);
    if (nState == WA_ACTIVE && !m_tiles.front()->Busy())
        m_tiles.front()->m_job.LoadImage(m_strFilePath, false, true);
}

void CLineDlg::AskToClose(int nResult)
{
    if (AfxMessageBox("종료하시겠습니까?", MB_QUESTION) == IDNO)
        return;
    EndDialog(nResult);
}

void CLineDlg::OnOK()
{
    AskToClose(IDOK);
}

void CLineDlg::OnCancel()
{
    AskToClose(IDCANCEL);
}

void CLineDlg::StopAll()
{
    std::vector<std::thread> stops;
    for (auto& pTile : m_tiles)
        stops.emplace_back([&job = pTile->m_job] { job.Stop(); });
    for (std::thread& stop : stops)
        stop.join();
}

void CLineDlg::OnDestroy()
{
    CDialogBase::OnDestroy();
    KillTimer(POLL_TIMER);
    int x = 0;
    int y = 0;
    if (GetWindowOrigin(x, y)) {
        m_profile.WriteProfileInt(LINE, "x", x);
        m_profile.WriteProfileInt(LINE, "y", y);
    }
    m_profile.WriteProfileInt(LINE, "columns", m_pTemplate->Columns());
    WritePorts();
    // The runs end while the window still takes their writes.
    StopAll();
    m_profile.IncrementProfileInt(SETUP, "count", 0);
}
