// A run as the record keeps it: the row made of the request, the image and
// the outcome, and kept before the run reports its end.
#pragma once

#include "image/ImageFile.h"
#include "job/DownloadOutcome.h"
#include "job/DownloadRecord.h"
#include "job/DownloadRequest.h"
#include "job/DownloadRow.h"
#include "job/Stopwatch.h"

// Said after the run's own text when its row could not be kept.
extern const char* const NOT_RECORDED_TEXT;

CDownloadRow MakeDownloadRow(const CDownloadRequest& request, const CImageFile& image,
                             const CDownloadOutcome& outcome, const CCalendarTime& startedAt);

// Adds the run's row to pRecord (null: not recorded); a row not kept leaves
// its reason in outcome.strRecordError and NOT_RECORDED_TEXT after its text.
void KeepDownloadRow(CDownloadRecord* pRecord, const CDownloadRequest& request, const CImageFile& image,
                     CDownloadOutcome& outcome, const CCalendarTime& startedAt);
