#include "ui/LineTileView.h"

#include "res/LineDialogTemplate.h"

int CLineTileView::Id(int nPart) const
{
    return TileItemId(m_nTile, static_cast<ETilePart>(nPart));
}

void CLineTileView::ShowStatus(const std::string& strText)
{
    m_window.SetDlgItemText(Id(TILE_STEP), strText.c_str());
}

void CLineTileView::ShowReason(const std::string& strReason)
{
    m_window.SetDlgItemTip(Id(TILE_STEP), strReason.c_str());
}

void CLineTileView::ShowImageSize(const std::string& strText)
{
    m_window.SetDlgItemText(IDC_SIZE, strText.c_str());
}

void CLineTileView::ShowImageCode(const std::string& strText)
{
    m_window.SetDlgItemText(IDC_CODE, strText.c_str());
}

void CLineTileView::ShowChip(const CChipFacts& chip)
{
    m_window.SetDlgItemText(Id(TILE_CHIP), ("칩: " + chip.Name()).c_str());
    m_window.SetDlgItemTip(Id(TILE_CHIP), DescribeChip(chip).c_str());
}

void CLineTileView::ShowElapsedSeconds(int nSeconds)
{
    m_window.SetDlgItemText(Id(TILE_ELAPSED), (std::to_string(nSeconds) + " 초").c_str());
}

void CLineTileView::ShowFinalTime(const std::string& strTime)
{
    m_window.SetDlgItemText(Id(TILE_ELAPSED), (strTime + " 초").c_str());
}

void CLineTileView::StartProgress()
{
    m_window.SendDlgItemMessage(Id(TILE_PROGRESS), PBM_SETRANGE, 0, MakeRange(0, 100));
}

void CLineTileView::ShowProgress(int nPercent)
{
    m_window.SendDlgItemMessage(Id(TILE_PROGRESS), PBM_SETPOS, static_cast<uintptr_t>(nPercent), 0);
}

void CLineTileView::ShowIdle()
{
    m_window.EnableDlgItem(Id(TILE_DOWNLOAD), true);
}

void CLineTileView::Beep()
{
    m_window.MessageBeep(MB_SIMPLEBEEP);
}
