// The main window: the download job, the settings shown in the controls and
// written back at once, the download checks, the counter, the clock, and the
// reload of the image on activation other than by a click.
#pragma once

#include "store/ProfileCounter.h"
#include "store/ProfileStore.h"
#include "store/SetupSerials.h"
#include "ui/SetupChecks.h"
#include "job/DownloadJob.h"
#include "job/Stopwatch.h"
#include "link/PortMap.h"
#include "res/Resource.h"
#include "ui/DialogBase.h"
#include "ui/DialogRunView.h"
#include "ui/PortChoices.h"

#include <memory>
#include <string>

class CQuorvelDlg : public CDialogBase
{
public:
    enum { IDD = IDD_MAIN };

    // profile: the settings shown and kept, the count and the port map;
    // clock: the calendar clock of the window's clock (tests inject their own).
    explicit CQuorvelDlg(CProfileStore& profile, CalendarClock clock = SystemCalendarTime);
    ~CQuorvelDlg() override;

    // Before the job that runs with them.
    CProfileStore& m_profile;
    CProfileCounter m_counter{m_profile};
    CSetupChecks m_checks{*this, m_profile};        // [setup] verify=, protection=, runtarget=, file=
    CDialogRunView m_view{*this};
    CPortMap m_portMap;                             // [ports]
    std::unique_ptr<CDownloadRecord> m_pRecord;     // [setup] record=PATH
    CSetupSerials m_serials;                        // opened with the first serial= download
    CDownloadJob m_job;
    std::string m_strFilePath;
    int m_nComPort = 0;
    CBootLinePlan m_bootLines;          // [setup] bootlines, enterseq, exitseq
    bool m_bBootLinesRefused = false;   // one of them is not a wiring or steps
    // The device chosen in the port list; "" while a COM entry is the port.
    std::string m_strPortDevice;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaint() override;
    HICON OnQueryDragIcon() override;
    void OnDestroy() override;
    void OnTimer(uintptr_t nIDEvent) override;
    void OnSetFocus(CDialogBase* pOldWnd) override;
    void OnActivate(unsigned nState, CDialogBase* pWndOther, bool bMinimized) override;
    std::span<const CCommandEntry> GetCommandMap() const override;

    void OpenRecord();
    void ShowRowsWaiting();
    bool AddSerial(CDownloadRequest& request);
    void OnDownload();
    void OnOpen();
    void OnResetCount();
    void OnSelchangePort();
    void OnDropdownPort();
    void OnProtection();
    void OnVerify();
    void OnRunTarget();

private:
    void LoadSettings();
    // COM1..COM9 as the template has them, then the devices present.
    void FillPortList();
    void SelectPort();
    void ShowPortTip();
    // The switching off of an option is confirmed; switching on is taken at once.
    int GetProfileInt(const char* pszKey, int nDefault) const;
    std::string GetProfileString(const char* pszKey) const;
    // Settings writes report nothing: a failed one leaves the window as it is.
    void WriteProfileInt(const char* pszKey, int nValue);
    void WriteProfileString(const char* pszKey, const std::string& strValue);

    CStopwatch m_clock;
    CPortChoices m_portChoices;
    HICON m_hIcon;
};
