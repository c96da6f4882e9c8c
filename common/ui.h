// The user-interface layer shared by the three programs. Texts passed in and handed back are
// Shift-JIS; the layer converts at its edge. Window and dialog code is written against this
// header only, so it runs the same on the desktop (Qt, ui_qt.h) and on the console backend,
// which has no window: message boxes go to standard error and everything is answered with its
// default. A scripted form of the console backend (UiScriptBegin) lets tests queue the answers
// to message boxes, dialogs, pop-up menus and file dialogs and read back what was shown; the
// same script drives the Qt backend, so tests can run the real widgets on the offscreen
// platform. Everything here runs on the window thread except UiPost and UiSend.
#pragma once
#include <functional>
#include <string>
#include <vector>

// ---- message boxes ----
enum : unsigned {
  UI_OK = 0x0,
  UI_OKCANCEL = 0x1,
  UI_YESNOCANCEL = 0x3,
  UI_YESNO = 0x4,
  UI_ICONERROR = 0x10,
  UI_ICONQUESTION = 0x20,
  UI_ICONWARNING = 0x30,
  UI_ICONEXCLAMATION = 0x30,
  UI_ICONINFORMATION = 0x40,
};
enum : int { UI_IDOK = 1, UI_IDCANCEL = 2, UI_IDYES = 6, UI_IDNO = 7 };

// Shows a message box and returns the button chosen; from another thread it is carried to the
// window thread. Without a window it is printed on standard error in the locale's encoding and
// answered with its first button.
int UiMessageBox(const char* text, const char* title, unsigned flags);

// ---- windows ----
struct UiWndRec;
using UiWnd = UiWndRec*;  // a main window or a dialog

using UiColor = unsigned;  // 0x00BBGGRR, as the programs give colours
constexpr UiColor UiRgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

// Images are XPM data (a C array of strings), so programs carry their pictures in the code.
using UiImage = const char* const*;

// A menu as a flat table: `depth` 0 items are the menu bar's titles (or, in a pop-up menu, its
// items), deeper items belong to the item above them. An item with `id` 0 and a text opens a
// submenu; a null text is a separator. "&" marks the mnemonic.
struct UiMenuItem {
  int depth;
  const char* text;
  int id;
};

enum UiShow { UI_SHOW_NORMAL, UI_SHOW_MINIMIZED, UI_SHOW_MAXIMIZED };
enum UiBar { UI_HORZ = 0, UI_VERT = 1 };
enum UiScrollCode {
  UI_SB_LINEUP, UI_SB_LINEDOWN, UI_SB_PAGEUP, UI_SB_PAGEDOWN,
  UI_SB_THUMBPOSITION, UI_SB_THUMBTRACK, UI_SB_TOP, UI_SB_BOTTOM,
};
constexpr int UI_DEFAULT_POS = -1;

struct UiWindowSpec {
  const char* title = "";
  const UiMenuItem* menu = nullptr;
  int menu_count = 0;
  int x = UI_DEFAULT_POS, y = UI_DEFAULT_POS, width = UI_DEFAULT_POS, height = UI_DEFAULT_POS;
  UiShow show = UI_SHOW_NORMAL;
  UiImage icon = nullptr;
};

// What the window reports. Each may be left empty.
struct UiWindowEvents {
  std::function<void(UiWnd w)> create;                  // first, before the window is shown
  std::function<void(int id)> command;                  // menu item chosen
  std::function<void()> close;                          // close box or UiTestClose: the handler decides
  std::function<void(int w, int h)> size;               // client area resized
  std::function<void(int bar, int code, int thumb)> scroll;
  std::function<void(int id)> timer;
  std::function<void(int id, int x, int y)> context;    // right click on the client area (id 0)
};

// Creates and shows the main window. Without a close handler a close request destroys it.
UiWnd UiCreateWindow(const UiWindowSpec& spec, UiWindowEvents events);
void UiDestroyWindow(UiWnd w);
void UiMoveWindow(UiWnd w, int x, int y, int width, int height);
void UiClientSize(UiWnd w, int* width, int* height);

// The message loop: runs until UiQuit and returns its code (at once when UiQuit came first).
int UiRun();
void UiQuit(int code);
// Runs `fn` on the window thread; UiSend waits until it has run. Safe from any thread.
void UiPost(std::function<void()> fn);
void UiSend(std::function<void()> fn);

void UiCheckMenuItem(UiWnd w, int id, bool checked);
bool UiMenuChecked(UiWnd w, int id);
void UiEnableMenuItem(UiWnd w, int id, bool enabled);
// Shows a pop-up menu at (x, y) in client coordinates; the chosen id, or 0.
int UiPopupMenu(UiWnd w, const UiMenuItem* items, int count, int x, int y);

// The client area is a canvas: an off-screen picture that the window shows from `origin`.
void UiCanvasReset(UiWnd w, int width, int height, UiColor background);
void UiCanvasFont(UiWnd w, const char* family, int pixel_height);
// Draws a line of text with its top-left corner at (x, y).
void UiCanvasText(UiWnd w, int x, int y, const char* text, UiColor color);
void UiCanvasOrigin(UiWnd w, int x, int y);
void UiInvalidate(UiWnd w);
struct UiTextRun {
  int x, y;
  std::string text;
  UiColor color;
};
// What the canvas holds now, in drawing order.
std::vector<UiTextRun> UiCanvasTexts(UiWnd w);

// Status bar parts by the x of their right edges (-1: the window's right edge).
void UiStatusBar(UiWnd w, const std::vector<int>& right_edges);
void UiStatusText(UiWnd w, int part, const char* text);
int UiStatusHeight(UiWnd w);

// Scroll bars with Windows' meaning: positions min..max, a page of `page` positions, so the
// position runs up to max - page + 1. A bar is shown while its range is more than a page.
struct UiScrollInfo {
  int min = 0, max = 0, page = 0, pos = 0;
};
void UiSetScroll(UiWnd w, int bar, const UiScrollInfo& info);
UiScrollInfo UiGetScroll(UiWnd w, int bar);

void UiSetTimer(UiWnd w, int id, int ms);
void UiKillTimer(UiWnd w, int id);

// ---- controls (in dialogs and on main windows) ----
enum UiControlKind { UI_LABEL, UI_EDIT, UI_CHECK, UI_RADIO, UI_TRACKBAR, UI_GROUP, UI_BUTTON, UI_BITMAP, UI_FRAME };
enum : unsigned {
  UI_DIGITS = 1,      // edit: digits only
  UI_DEFBUTTON = 2,   // button: the default (Enter; the console's answer)
  UI_NEWGROUP = 4,    // radio: starts a new group of buttons
  UI_VERTICAL = 8,    // track bar: vertical, the minimum at the top
  UI_CENTER = 16,     // label: centred
};
constexpr int UI_NOID = -1;

struct UiControl {
  UiControlKind kind;
  int id = UI_NOID;
  const char* text = "";
  int x = 0, y = 0, w = 0, h = 0;  // pixels in the dialog's client area
  unsigned style = 0;
  int limit = 0;                   // edit: most characters (0: no limit)
  int lo = 0, hi = 0, tick = 0;    // track bar: range and tick spacing
  UiImage image = nullptr;         // bitmap
};

struct UiDialogSpec {
  const char* name;     // the template's name, as scripts and the record know it
  const char* caption;
  int width, height;
  const UiControl* controls;
  int count;
  const char* font = nullptr;  // family and size of every control's text
  int point_size = 9;
};

struct UiDialogEvents {
  std::function<void(UiWnd d)> init;
  // A button was pressed (Escape and the close box press 2). Without a handler, or when it
  // does not end the dialog, buttons 1 and 2 end it with their id.
  std::function<bool(UiWnd d, int id)> command;  // true: handled
  // A check box or radio button toggled, a track bar moved or an edit changed by the user.
  std::function<void(UiWnd d, int id)> changed;
};

// Runs a modal dialog and returns the value given to UiEndDialog (2 when it was cancelled).
int UiDialogBox(UiWnd owner, const UiDialogSpec& spec, UiDialogEvents events);
// A modeless dialog, shown at once and painted; destroyed by UiDestroyDialog.
UiWnd UiCreateDialog(UiWnd owner, const UiDialogSpec& spec, UiDialogEvents events);
void UiDestroyDialog(UiWnd d);
void UiEndDialog(UiWnd d, int result);
// Adds a control to a main window's client area (over the canvas) or to a dialog.
void UiAddControl(UiWnd w, const UiControl& c);
void UiMoveControl(UiWnd w, int id, int x, int y, int width, int height);

void UiSetItemText(UiWnd w, int id, const char* text);
std::string UiGetItemText(UiWnd w, int id);
void UiSetCheck(UiWnd w, int id, bool checked);
bool UiIsChecked(UiWnd w, int id);
void UiSetTrackPos(UiWnd w, int id, int pos);
int UiGetTrackPos(UiWnd w, int id);

// ---- common dialogs and the shell ----
struct UiFileDialogSpec {
  const char* title = "";
  const char* filter_name = "";     // e.g. "All Files(*.*)"
  const char* filter_pattern = "*";
  const char* initial_dir = "";     // a setting path (drive paths allowed)
  const char* file_name = "";       // proposed name
  const char* default_ext = "";
  bool must_exist = false;          // the path must exist
};
// True with the chosen path when the user confirmed.
bool UiOpenFileDialog(UiWnd owner, const UiFileDialogSpec& spec, std::string* path);
bool UiBrowseFolder(UiWnd owner, const char* title, const char* initial, std::string* path);
// Opens a file or folder with the desktop's handler (xdg-open); "open" and "explore" both
// mean that on Linux. 0 when started.
int UiShellOpen(const char* path, const char* verb);

// ---- help ----
// Help files live in a folder of their own (UiSetHelpDir); a help file name such as "tvn.chm"
// stands for the folder "tvn" there, which holds the HTML pages, "contents.txt" (one line per
// entry: two blanks per level, the title, a tab and the page) and "index.txt" (a keyword, a tab
// and the page). Both lists and the pages are UTF-8.
void UiSetHelpDir(const char* dir);
// "tvn.chm::help\\tvn.html > help": the contents with that page shown.
void UiHelpContents(const char* file_topic);
// The keyword index of "tvn.chm" opened at `keyword`.
void UiHelpIndex(const char* file, const char* keyword);
// Path of the page that a help call would show ("" when the file or page is missing).
std::string UiHelpPage(const char* file_topic);

// ---- scripting and read-back, for tests ----
struct UiShown {
  std::string kind;   // "box", "dialog", "popup", "file", "folder", "help", "shell", "mismatch"
  std::string title;  // caption or title
  std::string text;   // box text, dialog name, page, path
  unsigned flags = 0;
  int answer = 0;
};
// Turns scripting on: the queue answers what is shown (its default when the queue is empty or
// its head is for something else) and everything shown is recorded. Clears queue and record.
void UiScriptBegin();
void UiScriptEnd();
void UiScriptBox(int answer);
// The next dialog (named `name`): `drive` acts as the user, e.g. UiTestType and UiTestClick.
void UiScriptDialog(const char* name, std::function<void(UiWnd d)> drive);
void UiScriptPopup(int id);
void UiScriptFile(const std::string& path);  // "" cancels
int UiScriptPending();                        // answers not used yet
std::vector<UiShown> UiShownRecord();
void UiShownClear();

// Acting as the user on the real controls.
bool UiTestMenu(UiWnd w, int id);  // false when the item does not exist or is disabled
void UiTestClose(UiWnd w);
void UiTestScroll(UiWnd w, int bar, int code, int thumb);
void UiTestType(UiWnd d, int id, const char* text);  // replaces the edit's text
void UiTestClick(UiWnd d, int id);                     // button, check box or radio button
void UiTestSlide(UiWnd d, int id, int pos);
void UiTestResize(UiWnd w, int width, int height);     // the window's client area
// Reads a menu item's label as the window shows it ("" when there is none).
std::string UiTestMenuText(UiWnd w, int id);
// Whether the window is iconified, and what the backend shows (controls as "kind id text").
bool UiTestMinimized(UiWnd w);
std::vector<std::string> UiTestControls(UiWnd w);
// Saves a picture of the window as PNG; false without a window system.
bool UiTestGrab(UiWnd w, const char* png_path);
