// The line window: one tile per port, each its own download job, all of
// them on the main window's file, options, count and record ([setup]). Its
// ports, columns and place are kept in [line].
#pragma once

#include "job/DownloadJob.h"
#include "link/BootLinePlan.h"
#include "link/PortMap.h"
#include "res/LineDialogTemplate.h"
#include "store/ProfileCounter.h"
#include "store/ProfileStore.h"
#include "store/SetupSerials.h"
#include "ui/SetupChecks.h"
#include "ui/DialogBase.h"
#include "ui/LineTile.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CLineDlg : public CDialogBase
{
public:
    enum { IDD = IDD_LINE };

    explicit CLineDlg(CProfileStore& profile);
    ~CLineDlg() override;

    // Before the tiles that run with them.
    CProfileStore& m_profile;
    CProfileCounter m_counter{m_profile};
    CSetupChecks m_checks{*this, m_profile};        // [setup] verify=, protection=, runtarget=, file=
    CPortMap m_portMap;                             // [ports]
    std::unique_ptr<CDownloadRecord> m_pRecord;     // [setup] record=PATH
    CSetupSerials m_serials;                        // [setup] serial=: one store for every tile
    std::unique_ptr<CLineDialogTemplate> m_pTemplate;
    std::vector<std::unique_ptr<CLineTile>> m_tiles;
    std::string m_strFilePath;
    CBootLinePlan m_bootLines;
    bool m_bBootLinesRefused = false;

    // Starts every idle tile; the number started.
    int DownloadAll();
    // Starts one tile, after the window's own checks.
    bool DownloadTile(size_t nTile);
    bool AnyBusy() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;
    void OnTimer(uintptr_t nIDEvent) override;
    void OnActivate(unsigned nState, CDialogBase* pWndOther, bool bMinimized) override;
    std::span<const CCommandEntry> GetCommandMap() const override;
    void OnItemCommand(unsigned nCode, int nId) override;
    const CDialogTemplate* GetTemplate() const override { return &m_pTemplate->Template(); }

    void OnDownloadAll();
    void OnOpen();
    void OnResetCount();
    void OnVerify();
    void OnProtection();
    void OnRunTarget();

private:
    void LoadSettings();
    void OpenRecord();
    bool CheckReady();
    std::optional<CDownloadRequest> MakeRequest();
    void WritePorts();
    void AskToClose(int nResult);
    // Every run asked to stop at once, so that together they take one grace time.
    void StopAll();
    void ShowCount();
    void ShowRowsWaiting();

    int m_nCountShown = -1;
    unsigned m_nTicks = 0;
};
