// The dialogs of Torvane's menu. Each runs modally over `owner` and changes the settings in
// memory when confirmed; it returns true when something shown in the summary may have changed.
#pragma once
#include "ui.h"

bool ProxySetDialog(UiWnd owner);      // PROXYSET, 40000
bool LBHostDialog(UiWnd owner);        // LBHOST, 40010
bool MaxThreadDialog(UiWnd owner);     // MAXTHREADNUM, 40006
bool ModeSetDialog(UiWnd owner);       // MODESET, 40009
void PrivacyDialog(UiWnd owner);       // PRIVACYDLG, 40011
void PicsDialog(UiWnd owner);          // PICSDLG, 40015
bool SelectBaseDir(UiWnd owner);       // 40007
