// The user-interface layer. Texts passed in are Shift-JIS; the layer converts at its edge.
#pragma once

enum : unsigned {
  UI_OK = 0x0,
  UI_YESNO = 0x4,
  UI_ICONERROR = 0x10,
  UI_ICONQUESTION = 0x20,
  UI_ICONWARNING = 0x30,
  UI_ICONINFORMATION = 0x40,
};
enum : int { UI_IDOK = 1, UI_IDYES = 6, UI_IDNO = 7 };

// Shows a message box and returns the button chosen. Without a window it is printed on standard
// error in the locale's encoding and answered with its first button.
int UiMessageBox(const char* text, const char* title, unsigned flags);
