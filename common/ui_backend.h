// Inside the user-interface layer: the records behind the handles and the backend interface.
// The records are the truth for every value a program can read back; a backend with widgets
// mirrors them and writes the user's changes into them.
#pragma once
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ui.h"

struct UiCtl {
  UiControl def;
  std::string text;  // current text (Shift-JIS); def.text points here
  bool checked = false;
  int pos = 0;
  void* native = nullptr;
};

struct UiMenuState {
  int depth;
  std::string text;
  int id;
  bool checked = false, enabled = true;
};

struct UiWndRec {
  bool dialog = false;
  bool modal = false;
  bool open = true;     // a dialog not yet ended
  int result = UI_IDCANCEL;
  std::string name, title;
  UiWindowSpec spec;
  UiDialogSpec dspec{};
  std::string font;
  UiWindowEvents events;
  UiDialogEvents devents;
  std::deque<UiCtl> ctls;  // elements never move: backends keep their addresses
  std::vector<UiMenuState> menu;
  int canvas_w = 0, canvas_h = 0;
  UiColor canvas_bg = 0xFFFFFF;
  std::string canvas_font;
  int canvas_font_px = 16;
  int origin_x = 0, origin_y = 0;
  std::vector<UiTextRun> runs;
  UiScrollInfo scroll[2];
  std::vector<int> status_edges;
  std::vector<std::string> status_texts;
  int client_w = 0, client_h = 0;
  bool minimized = false;
  std::map<int, int> timers;  // id -> period
  void* native = nullptr;
};

UiCtl* ui_ctl(UiWnd w, int id);
// Runs the dialog's button logic: its handler, else 1 and 2 end the dialog.
void ui_dialog_command(UiWnd d, int id);
// Applies queued dialog answers while the dialog is open; true when one was applied.
bool ui_script_drive(UiWnd d);
bool ui_scripting();
// Default answer of a box: its first button.
int ui_box_default(unsigned flags);
// The id of a dialog's default button (1 when none is marked).
int ui_default_button(UiWnd d);
// "kind id text" and what else the control shows, the same for every backend: edits add
// " max=N" and " digits", check boxes and radio buttons " on", track bars " pos=P lo..hi/tick"
// and " vertical".
std::string ui_describe_control(const UiControl& def, const std::string& text, bool checked, int pos);

// A help list, read from UTF-8 lines: contents "  title<TAB>page" (two blanks per level),
// index "keyword<TAB>page".
struct UiHelpEntry {
  int depth;
  std::string title;  // UTF-8
  std::string page;
};
std::vector<UiHelpEntry> ui_help_list(const std::string& path);
// The index entry that `keyword` (Shift-JIS) opens: the first one it begins, without regard to
// case; -1 when none.
int ui_help_match(const std::vector<UiHelpEntry>& index, const std::string& keyword);

class UiBackend {
 public:
  virtual ~UiBackend() = default;
  // `scripted` >= 0 answers the box at once (after it was shown); -1: the user answers.
  virtual int MessageBox(const std::string& text, const std::string& title, unsigned flags, int scripted) = 0;
  virtual void CreateWindow(UiWnd w) = 0;
  virtual void ShowWindow(UiWnd w) = 0;
  virtual void DestroyWindow(UiWnd w) = 0;
  virtual void MoveWindow(UiWnd w, int x, int y, int width, int height) = 0;
  virtual int Run() = 0;
  virtual void Quit(int code) = 0;
  virtual void Post(std::function<void()> fn) = 0;
  virtual void Send(std::function<void()> fn) = 0;
  virtual void MenuChanged(UiWnd w, int index) = 0;
  // Scripted: `scripted` > 0 is the answer (-1 none: the user chooses).
  virtual int PopupMenu(UiWnd w, const std::vector<UiMenuState>& items, int x, int y, int scripted) = 0;
  virtual void CanvasChanged(UiWnd w, bool reset) = 0;  // reset: picture and font anew
  virtual void Invalidate(UiWnd w) = 0;
  virtual void StatusChanged(UiWnd w) = 0;
  virtual int StatusHeight(UiWnd w) = 0;
  virtual void ScrollChanged(UiWnd w, int bar) = 0;
  virtual void TimerChanged(UiWnd w, int id) = 0;
  // Dialogs: create the widgets, run modally (init has run) until ended, destroy.
  virtual void CreateDialog(UiWnd d, UiWnd owner) = 0;
  virtual void RunModal(UiWnd d) = 0;
  virtual void EndDialog(UiWnd d) = 0;
  virtual void DestroyDialog(UiWnd d) = 0;
  virtual void ControlAdded(UiWnd w, UiCtl& c) = 0;
  virtual void ControlChanged(UiWnd w, UiCtl& c) = 0;  // value or geometry
  // Returns true with the path, or false. `scripted`: 1 answered with *path, 0 cancelled, -1 none.
  virtual bool FileDialog(UiWnd owner, const UiFileDialogSpec& spec, const std::string& initial, std::string* path,
                          int scripted) = 0;
  virtual bool FolderDialog(UiWnd owner, const std::string& title, const std::string& initial, std::string* path,
                            int scripted) = 0;
  // Shows the help folder's contents (index false) or keyword index, with `page` (relative to
  // the folder) shown and `keyword` typed into the index; returns the page shown.
  virtual std::string Help(const std::string& folder, const std::string& page, const std::string& keyword,
                           bool index) = 0;
  // Acting as the user.
  virtual void TestMenu(UiWnd w, int id) = 0;
  virtual void TestClose(UiWnd w) = 0;
  virtual void TestScroll(UiWnd w, int bar, int code, int thumb) = 0;
  virtual void TestType(UiWnd d, UiCtl& c, const std::string& text) = 0;
  virtual void TestClick(UiWnd d, UiCtl& c) = 0;
  virtual void TestSlide(UiWnd d, UiCtl& c, int pos) = 0;
  virtual void TestResize(UiWnd w, int width, int height) = 0;
  virtual std::string TestMenuText(UiWnd w, int id) = 0;
  virtual bool TestMinimized(UiWnd w) = 0;
  virtual std::vector<std::string> TestControls(UiWnd w) = 0;
  virtual bool TestGrab(UiWnd w, const std::string& path) = 0;
};

// The backend in use (the console's unless another was installed).
UiBackend& ui_backend();
void ui_install_backend(UiBackend* b);
UiBackend* ui_console_backend();
// The layer's part of the user acting on a control: value stored, handlers told.
void ui_user_typed(UiWnd d, UiCtl& c, const std::string& text);
void ui_user_clicked(UiWnd d, UiCtl& c);
void ui_user_slid(UiWnd d, UiCtl& c, int pos);
// The layer's part of a scroll command and of a resize.
void ui_user_scrolled(UiWnd w, int bar, int code, int thumb);
void ui_user_resized(UiWnd w, int width, int height);
