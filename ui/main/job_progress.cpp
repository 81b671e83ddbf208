// Starting a job on the filled job record, polling its progress and finishing it.

#include "engine/conversion_worker.h"
#include "ui/main/main_constants.h"
#include "ui/main/quillon_dlg.h"

void CQuillonDlg::StartJob() {
    // A finished worker of an earlier job is gone by now; joining it costs nothing.
    if (jobThread.joinable()) {
        jobThread.join();
    }
    jobThread = StartConversion(GetConversionJob());
    jobTimerId = startTimer(kJobTimerPeriodMs);
}

void CQuillonDlg::JobTimerTick() {}
