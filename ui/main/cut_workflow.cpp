// The cut workflow: start and end points, the slider and the time controls while stopped, and
// Convert.

#include "ui/main/quillon_dlg.h"

void CQuillonDlg::SetStartPoint() {}

void CQuillonDlg::SetEndPoint() {}

void CQuillonDlg::OnTimeControlChanged(int controlId, int seconds) {
    Q_UNUSED(controlId);
    Q_UNUSED(seconds);
}

void CQuillonDlg::OnSliderChanged(int controlId, int position) {
    Q_UNUSED(controlId);
    Q_UNUSED(position);
}

void CQuillonDlg::OnTimeTextChanged(int controlId) {
    Q_UNUSED(controlId);
}

void CQuillonDlg::ConvertCommand() {}
