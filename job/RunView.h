// What a download shows while it runs: one call for each thing the operator
// sees. The main window, the console and each port of a gang run implement
// it; the job is given one and writes nowhere else.
//
// Calls come from the worker thread as well as the window's thread; an
// implementation shows them in the order they were made, never blocks in a
// way that can deadlock against a thread waiting for the worker's stop, and
// keeps working (or does nothing) once its window is gone. Texts are UTF-8.
#pragma once

#include "chip/ChipFacts.h"

#include <string>

class CRunView
{
public:
    virtual ~CRunView() = default;

    virtual void ShowStatus(const std::string& strText) = 0;
    // Why the status came, as its note; "" removes the note.
    virtual void ShowReason(const std::string& strReason) = 0;
    // "크기: 16,384 바이트" and "코드: 3F2A" of the image taken.
    virtual void ShowImageSize(const std::string& strText) = 0;
    virtual void ShowImageCode(const std::string& strText) = 0;
    // Once the chip has said what it is, before anything is erased.
    virtual void ShowChip(const CChipFacts& chip) = 0;
    virtual void ShowCount(int nCount) = 0;
    // Whole seconds while the run goes on; its final time ("12.345") at the end.
    virtual void ShowElapsedSeconds(int nSeconds) = 0;
    virtual void ShowFinalTime(const std::string& strTime) = 0;
    // The bar goes from 0 to 100 percent.
    virtual void StartProgress() = 0;
    virtual void ShowProgress(int nPercent) = 0;
    // The run is over: the download can be asked for again, and has the focus.
    virtual void ShowIdle() = 0;
    virtual void FocusDownload() = 0;
    virtual void Beep() = 0;
};
