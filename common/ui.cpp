/*
 * Implements the UI layer by keeping each window's and dialog's state (menus, canvas text runs,
 * status texts, scroll bars, timers, controls) in a UiWndRec and telling the installed backend
 * after each change. User actions that the backend reports come back through the ui_user_*
 * functions, which update the record and call the program's event handlers. Scripting shares a
 * file-wide queue of Steps and a record of what was shown: each box, dialog, pop-up and file
 * dialog takes the queue's head when it fits and appends a UiShown line. Help calls map a help
 * file name to a folder under the help directory and read its contents and index lists.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>

#include "paths.h"
#include "sjis.h"
#include "ui_backend.h"

extern char** environ;

namespace {

// Null until ui_install_backend; ui_backend falls back to the console backend on each call while
// it stays null.
UiBackend* backend = nullptr;

// One queued answer; take_step moves it out when its kind, and its name if it has one, fit what is
// being shown.
struct Step {
  std::string kind;  // "box", "dialog", "popup", "file"
  // The button id for a box or the item id for a pop-up menu; dialogs and file dialogs do not read
  // it.
  int answer = 0;
  std::string name;  // the dialog it is for ("" any)
  std::function<void(UiWnd)> drive;
  std::string path;  // a file dialog's answer
};

// While false, take_step finds nothing and record keeps nothing.
bool scripting = false;
std::deque<Step> script;
std::vector<UiShown> shown;
std::string help_dir;

// Lines are kept only while scripting, so the record grows only between UiScriptBegin and
// UiScriptEnd or UiShownClear.
void record(const char* kind, const std::string& title, const std::string& text, unsigned flags, int answer) {
  if (scripting) shown.push_back({kind, title, text, flags, answer});
}

// The queued answer for what is being shown, when the queue's head is meant for it.
bool take_step(const char* kind, Step* out, const std::string& name = "") {
  if (!scripting || script.empty()) return false;
  Step& s = script.front();
  // A head meant for something else is recorded as a mismatch and left in place, so it can still
  // answer a later call of its own kind; for example, a queued box stays at the head while a
  // dialog is shown.
  if (s.kind != kind || (!s.name.empty() && s.name != name)) {
    record("mismatch", s.kind + " " + s.name, std::string(kind) + " " + name, 0, 0);
    return false;
  }
  *out = std::move(s);
  script.pop_front();
  return true;
}

void add_control(UiWnd w, const UiControl& c) {
  UiCtl ctl;
  ctl.def = c;
  ctl.text = c.text ? c.text : "";
  if (c.kind == UI_TRACKBAR) ctl.pos = c.lo;
  w->ctls.push_back(std::move(ctl));
}

// Radio buttons form groups of neighbours in table order; UI_NEWGROUP starts a new one.
void check_radio(UiWnd w, UiCtl& c) {
  // c must be one of w's controls; its index is found by address.
  size_t i = 0;
  while (&w->ctls[i] != &c) ++i;
  // The group runs back to the nearest radio marked UI_NEWGROUP or to the first radio after a
  // non-radio control, and forward until a non-radio control or the next UI_NEWGROUP. For example,
  // with radios A, B (new group) and C, clicking C turns off B only.
  size_t first = i, last = i;
  while (first > 0 && !(w->ctls[first].def.style & UI_NEWGROUP) && w->ctls[first - 1].def.kind == UI_RADIO) --first;
  while (last + 1 < w->ctls.size() && w->ctls[last + 1].def.kind == UI_RADIO &&
         !(w->ctls[last + 1].def.style & UI_NEWGROUP))
    ++last;
  for (size_t k = first; k <= last; ++k) {
    bool on = k == i;
    // Only controls whose state actually changes are reported to the backend.
    if (w->ctls[k].checked != on) {
      w->ctls[k].checked = on;
      ui_backend().ControlChanged(w, w->ctls[k]);
    }
  }
}

// Edits keep what fits their limit and, when digits only, only digits; a double-byte
// character is never cut in half.
std::string edit_filter(const UiControl& c, const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = text[i];
    // Shift-JIS lead bytes 0x81-0x9F and 0xE0-0xFC begin a two-byte character.
    size_t n = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
    // A lead byte at the very end, without its second byte, ends the text there.
    if (i + n > text.size()) break;
    // Under UI_DIGITS, double-byte characters and non-digit bytes are skipped, and copying goes on
    // after them.
    if ((c.style & UI_DIGITS) && !(n == 1 && b >= '0' && b <= '9')) {
      i += n - 1;
      continue;
    }
    // The limit counts bytes, so a double-byte character needs two. With limit 3, "a" followed by
    // a double-byte character and then "b" keeps the first three bytes and stops before "b".
    if (c.limit > 0 && out.size() + n > static_cast<size_t>(c.limit)) break;
    out.append(text, i, n);
    i += n - 1;
  }
  return out;
}

// Starts `argv` without waiting for it; a thread of its own reaps it.
int spawn_detached(const std::vector<std::string>& args) {
  // argv points into the strings of args, so args must outlive the posix_spawnp call.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child reads its standard input from /dev/null rather than from this process.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  // posix_spawnp looks argv[0] up on PATH; the function returns 1 when the program could not start
  // and 0 once it has started.
  int r = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) return 1;
  // Waiting on a detached thread reaps the child when it exits, without blocking the caller.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return 0;
}

// "tvn.chm::help\\tvn.html > help" -> {"tvn.chm", "help/tvn.html"}.
void split_topic(const std::string& file_topic, std::string* chm, std::string* page) {
  // Whatever follows " >" is cut off first. With no "::", the whole rest is the help file and the
  // page is empty; leading slashes are stripped from the page so it joins the folder as a relative
  // path.
  std::string s = file_topic.substr(0, file_topic.find(" >"));
  size_t sep = s.find("::");
  *chm = s.substr(0, sep);
  *page = sep == std::string::npos ? "" : SlashPath(s.substr(sep + 2));
  while (!page->empty() && (*page)[0] == '/') page->erase(0, 1);
}

// True only for an existing regular file, so a folder with that name does not count.
bool is_file(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Looked up on every call, so an installed backend takes effect from the next call on.
UiBackend& ui_backend() { return backend ? *backend : *ui_console_backend(); }
void ui_install_backend(UiBackend* b) { backend = b; }
bool ui_scripting() { return scripting; }

int ui_box_default(unsigned flags) {
  // The low four bits pick the button set. UI_YESNO | UI_ICONQUESTION is 0x24, which gives 0x4 and
  // so UI_IDYES; OK and OK/Cancel boxes answer UI_IDOK.
  unsigned b = flags & 0xF;
  return b == UI_YESNO || b == UI_YESNOCANCEL ? UI_IDYES : UI_IDOK;
}

int UiMessageBox(const char* text, const char* title, unsigned flags) {
  Step s;
  // scripted is the queued answer, or the box's default while scripting with no fitting step, or
  // -1 when not scripting; the record keeps what the backend returned.
  int scripted = take_step("box", &s) ? s.answer : (scripting ? ui_box_default(flags) : -1);
  int r = ui_backend().MessageBox(text, title, flags, scripted);
  record("box", title, text, flags, r);
  return r;
}

// ---- windows ----

UiWnd UiCreateWindow(const UiWindowSpec& spec, UiWindowEvents events) {
  // The caller owns the record until UiDestroyWindow frees it; a main window's name is its title.
  UiWnd w = new UiWndRec;
  w->spec = spec;
  w->title = spec.title;
  w->name = spec.title;
  w->events = std::move(events);
  for (int i = 0; i < spec.menu_count; ++i) {
    const UiMenuItem& m = spec.menu[i];
    // Separators (null text) get id -1, and menu_item skips ids of 0 or less, so neither
    // separators nor submenu openers can be checked, enabled or test-chosen.
    w->menu.push_back({m.depth, m.text ? m.text : "", m.text ? m.id : -1});
  }
  w->minimized = spec.show == UI_SHOW_MINIMIZED;
  // The backend builds the window before the create handler runs and shows it only afterwards, so
  // whatever the handler sets is already in place at the first showing.
  ui_backend().CreateWindow(w);
  if (w->events.create) w->events.create(w);
  ui_backend().ShowWindow(w);
  return w;
}

void UiDestroyWindow(UiWnd w) {
  if (!w) return;
  ui_backend().DestroyWindow(w);
  delete w;
}

void UiMoveWindow(UiWnd w, int x, int y, int width, int height) { ui_backend().MoveWindow(w, x, y, width, height); }

void UiClientSize(UiWnd w, int* width, int* height) {
  *width = w->client_w;
  *height = w->client_h;
}

int UiRun() { return ui_backend().Run(); }
void UiQuit(int code) { ui_backend().Quit(code); }
void UiPost(std::function<void()> fn) { ui_backend().Post(std::move(fn)); }
void UiSend(std::function<void()> fn) { ui_backend().Send(std::move(fn)); }

// Returns the first item with that id; ids of 0 or less never match.
static UiMenuState* menu_item(UiWnd w, int id) {
  for (auto& m : w->menu)
    if (m.id == id && id > 0) return &m;
  return nullptr;
}

void UiCheckMenuItem(UiWnd w, int id, bool checked) {
  if (UiMenuState* m = menu_item(w, id)) {
    m->checked = checked;
    // The backend is told the item's index in the flat menu table, found by pointer difference.
    ui_backend().MenuChanged(w, static_cast<int>(m - w->menu.data()));
  }
}

bool UiMenuChecked(UiWnd w, int id) {
  UiMenuState* m = menu_item(w, id);
  return m && m->checked;
}

void UiEnableMenuItem(UiWnd w, int id, bool enabled) {
  if (UiMenuState* m = menu_item(w, id)) {
    m->enabled = enabled;
    ui_backend().MenuChanged(w, static_cast<int>(m - w->menu.data()));
  }
}

int UiPopupMenu(UiWnd w, const UiMenuItem* items, int count, int x, int y) {
  std::vector<UiMenuState> menu;
  // Built the same way UiCreateWindow builds a window menu; this table lives only for this call.
  for (int i = 0; i < count; ++i) menu.push_back({items[i].depth, items[i].text ? items[i].text : "", items[i].text ? items[i].id : -1});
  Step s;
  // While scripting, an unmatched pop-up answers 0, meaning nothing was chosen.
  int scripted = take_step("popup", &s) ? s.answer : (scripting ? 0 : -1);
  int r = ui_backend().PopupMenu(w, menu, x, y, scripted);
  record("popup", "", "", 0, r);
  return r;
}

void UiCanvasReset(UiWnd w, int width, int height, UiColor background) {
  w->canvas_w = width;
  w->canvas_h = height;
  w->canvas_bg = background;
  w->runs.clear();
  // A reset or a new font passes true and, here, drops every text run; UiCanvasText passes false
  // because it only appends a run.
  ui_backend().CanvasChanged(w, true);
}

void UiCanvasFont(UiWnd w, const char* family, int pixel_height) {
  w->canvas_font = family;
  w->canvas_font_px = pixel_height;
  ui_backend().CanvasChanged(w, true);
}

void UiCanvasText(UiWnd w, int x, int y, const char* text, UiColor color) {
  w->runs.push_back({x, y, text, color});
  ui_backend().CanvasChanged(w, false);
}

void UiCanvasOrigin(UiWnd w, int x, int y) {
  w->origin_x = x;
  w->origin_y = y;
  ui_backend().Invalidate(w);
}

void UiInvalidate(UiWnd w) { ui_backend().Invalidate(w); }
// Returns a copy, so later drawing does not change it.
std::vector<UiTextRun> UiCanvasTexts(UiWnd w) { return w->runs; }

void UiStatusBar(UiWnd w, const std::vector<int>& right_edges) {
  w->status_edges = right_edges;
  // Every part's text is reset to empty, one text per edge.
  w->status_texts.assign(right_edges.size(), "");
  ui_backend().StatusChanged(w);
}

void UiStatusText(UiWnd w, int part, const char* text) {
  // Parts out of range are ignored.
  if (part < 0 || part >= static_cast<int>(w->status_texts.size())) return;
  w->status_texts[part] = text;
  ui_backend().StatusChanged(w);
}

int UiStatusHeight(UiWnd w) { return ui_backend().StatusHeight(w); }

void UiSetScroll(UiWnd w, int bar, const UiScrollInfo& info) {
  UiScrollInfo s = info;
  // As Windows does: the position stays within what a page can show.
  int top = std::max(s.min, s.max - std::max(s.page, 1) + 1);
  // pos is clamped to min..max - page + 1, with a page of 0 counting as 1. With min 0, max 99 and
  // page 10, a pos of 95 becomes 90; a page larger than the range leaves pos at min.
  s.pos = std::max(s.min, std::min(s.pos, top));
  // Only the low bit of bar is used, so any value selects horizontal (0) or vertical (1).
  w->scroll[bar & 1] = s;
  ui_backend().ScrollChanged(w, bar & 1);
}

UiScrollInfo UiGetScroll(UiWnd w, int bar) { return w->scroll[bar & 1]; }

void UiSetTimer(UiWnd w, int id, int ms) {
  // Setting an id that already exists replaces its interval.
  w->timers[id] = ms;
  ui_backend().TimerChanged(w, id);
}

void UiKillTimer(UiWnd w, int id) {
  // The backend hears only of timers that existed.
  if (w->timers.erase(id)) ui_backend().TimerChanged(w, id);
}

// ---- controls ----

UiCtl* ui_ctl(UiWnd w, int id) {
  // Controls left at UI_NOID are never found; with duplicate ids, the first in table order wins.
  if (!w || id == UI_NOID) return nullptr;
  for (auto& c : w->ctls)
    if (c.def.id == id) return &c;
  return nullptr;
}

int ui_default_button(UiWnd d) {
  for (auto& c : d->ctls)
    if (c.def.kind == UI_BUTTON && (c.def.style & UI_DEFBUTTON)) return c.def.id;
  // With no button marked UI_DEFBUTTON, the default is UI_IDOK.
  return UI_IDOK;
}

void ui_dialog_command(UiWnd d, int id) {
  // The dialog's command handler runs first. Buttons 1 and 2 end the dialog only if the handler
  // declined and the dialog is still open.
  bool handled = d->devents.command && d->devents.command(d, id);
  if (!handled && (id == UI_IDOK || id == UI_IDCANCEL) && d->open) UiEndDialog(d, id);
}

static UiWnd make_dialog(const UiDialogSpec& spec, UiDialogEvents events) {
  UiWnd d = new UiWndRec;
  d->dialog = true;
  d->dspec = spec;
  d->name = spec.name;
  // Unlike a window, a dialog takes its name from the template, and scripts match dialogs by that
  // spec.name.
  d->title = spec.caption;
  d->font = spec.font ? spec.font : "";
  d->devents = std::move(events);
  // The client size starts as the template's size, so ui_user_resized reports only real changes.
  d->client_w = spec.width;
  d->client_h = spec.height;
  // A null control text becomes empty, and track bars start at lo.
  for (int i = 0; i < spec.count; ++i) add_control(d, spec.controls[i]);
  return d;
}

int UiDialogBox(UiWnd owner, const UiDialogSpec& spec, UiDialogEvents events) {
  UiWnd d = make_dialog(spec, std::move(events));
  d->modal = true;
  // The dialog is recorded before it is created, so its line comes before anything its init or the
  // script shows inside it.
  record("dialog", d->title, d->name, 0, 0);
  UiBackend& b = ui_backend();
  b.CreateDialog(d, owner);
  if (d->devents.init) d->devents.init(d);
  // When the dialog is no longer open after init (for example, because init called UiEndDialog),
  // the modal loop is skipped and that result stands.
  if (d->open) b.RunModal(d);
  int r = d->result;
  if (scripting && !shown.empty()) {
    // The answer goes on the dialog's own line, found again by name from the end.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
      if (it->kind == "dialog" && it->text == d->name && it->answer == 0) {
        // Only a line whose answer is still 0 is filled, so an earlier dialog of the same name
        // that already holds its answer is passed over.
        it->answer = r;
        break;
      }
  }
  b.DestroyDialog(d);
  // d is freed before UiDialogBox returns.
  delete d;
  return r;
}

UiWnd UiCreateDialog(UiWnd owner, const UiDialogSpec& spec, UiDialogEvents events) {
  UiWnd d = make_dialog(spec, std::move(events));
  // Unlike UiDialogBox, there is no modal loop and no answer goes into the record; the caller owns
  // d until UiDestroyDialog.
  record("dialog", d->title, d->name, 0, 0);
  ui_backend().CreateDialog(d, owner);
  if (d->devents.init) d->devents.init(d);
  return d;
}

void UiDestroyDialog(UiWnd d) {
  if (!d) return;
  ui_backend().DestroyDialog(d);
  delete d;
}

void UiEndDialog(UiWnd d, int result) {
  // A second end is ignored, and the first result is kept.
  if (!d->open) return;
  d->open = false;
  d->result = result;
  ui_backend().EndDialog(d);
}

bool ui_script_drive(UiWnd d) {
  Step s;
  // A step is taken only for an open dialog, and only when the head is a dialog step with this
  // name or with no name.
  if (!d->open || !take_step("dialog", &s, d->name)) return false;
  // A dialog step without a drive function is still used up.
  if (s.drive) s.drive(d);
  return true;
}

void UiAddControl(UiWnd w, const UiControl& c) {
  add_control(w, c);
  // The backend is told about the new control after it is in the list, at its back.
  ui_backend().ControlAdded(w, w->ctls.back());
}

void UiMoveControl(UiWnd w, int id, int x, int y, int width, int height) {
  if (UiCtl* c = ui_ctl(w, id)) {
    c->def.x = x;
    c->def.y = y;
    c->def.w = width;
    c->def.h = height;
    ui_backend().ControlChanged(w, *c);
  }
}

void UiSetItemText(UiWnd w, int id, const char* text) {
  if (UiCtl* c = ui_ctl(w, id)) {
    // Edits filter set text the same way as typed text: with UI_DIGITS and no limit, "1a2" is
    // stored as "12".
    c->text = c->def.kind == UI_EDIT ? edit_filter(c->def, text) : text;
    ui_backend().ControlChanged(w, *c);
  }
}

std::string UiGetItemText(UiWnd w, int id) {
  UiCtl* c = ui_ctl(w, id);
  return c ? c->text : "";
}

void UiSetCheck(UiWnd w, int id, bool checked) {
  UiCtl* c = ui_ctl(w, id);
  if (!c) return;
  // Checking a radio button goes through its group so the others turn off; unchecking clears only
  // this one.
  if (c->def.kind == UI_RADIO && checked) return check_radio(w, *c);
  c->checked = checked;
  ui_backend().ControlChanged(w, *c);
}

bool UiIsChecked(UiWnd w, int id) {
  UiCtl* c = ui_ctl(w, id);
  return c && c->checked;
}

void UiSetTrackPos(UiWnd w, int id, int pos) {
  if (UiCtl* c = ui_ctl(w, id)) {
    // Clamped to lo..hi: with a range of 0..10, 15 is stored as 10.
    c->pos = std::max(c->def.lo, std::min(pos, c->def.hi));
    ui_backend().ControlChanged(w, *c);
  }
}

int UiGetTrackPos(UiWnd w, int id) {
  UiCtl* c = ui_ctl(w, id);
  return c ? c->pos : 0;
}

void ui_user_typed(UiWnd d, UiCtl& c, const std::string& text) {
  std::string t = edit_filter(c.def, text);
  // changed fires only when the filtered text differs, so a key that is filtered away reports
  // nothing.
  if (t == c.text) return;
  c.text = t;
  if (d->devents.changed) d->devents.changed(d, c.def.id);
}

void ui_user_clicked(UiWnd d, UiCtl& c) {
  // Check boxes and radio buttons go on to changed below, and a radio click reports changed even
  // when it was already on. Buttons go to the command handlers instead and report no change.
  switch (c.def.kind) {
    case UI_CHECK:
      c.checked = !c.checked;
      break;
    case UI_RADIO:
      check_radio(d, c);
      break;
    case UI_BUTTON:
      if (d->dialog) ui_dialog_command(d, c.def.id);
      else if (d->events.command) d->events.command(c.def.id);
      return;
    default:
      return;
  }
  if (d->devents.changed) d->devents.changed(d, c.def.id);
}

void ui_user_slid(UiWnd d, UiCtl& c, int pos) {
  // Clamped as UiSetTrackPos does; a slide that ends where the track bar already was reports
  // nothing.
  pos = std::max(c.def.lo, std::min(pos, c.def.hi));
  if (pos == c.pos) return;
  c.pos = pos;
  if (d->devents.changed) d->devents.changed(d, c.def.id);
}

void ui_user_scrolled(UiWnd w, int bar, int code, int thumb) {
  if (w->events.scroll) w->events.scroll(bar, code, thumb);
}

void ui_user_resized(UiWnd w, int width, int height) {
  // An unchanged size calls no handler.
  if (width == w->client_w && height == w->client_h) return;
  w->client_w = width;
  w->client_h = height;
  if (w->events.size) w->events.size(width, height);
}

// ---- common dialogs and the shell ----

// A queued answer to a file or folder dialog: -1 none (the user answers), 0 cancel, 1 `answer`.
static int scripted_path(std::string* answer) {
  Step s;
  if (take_step("file", &s)) {
    *answer = s.path;
    // A queued empty path cancels (0) and any other path answers (1). While scripting with no
    // fitting step, the dialog cancels; otherwise -1 lets the user answer.
    return answer->empty() ? 0 : 1;
  }
  return scripting ? 0 : -1;
}

bool UiOpenFileDialog(UiWnd owner, const UiFileDialogSpec& spec, std::string* path) {
  std::string answer;
  int scripted = scripted_path(&answer);
  // The initial directory goes through MapPath. answer starts as the scripted path, if there is
  // one, and the chosen path comes back in it.
  bool ok = ui_backend().FileDialog(owner, spec, MapPath(spec.initial_dir), &answer, scripted);
  // A cancelled dialog is recorded with an empty path and answer 0.
  record("file", spec.title, ok ? answer : "", 0, ok);
  if (ok) *path = answer;
  return ok;
}

bool UiBrowseFolder(UiWnd owner, const char* title, const char* initial, std::string* path) {
  std::string answer;
  int scripted = scripted_path(&answer);
  bool ok = ui_backend().FolderDialog(owner, title, MapPath(initial), &answer, scripted);
  record("folder", title, ok ? answer : "", 0, ok);
  if (ok) *path = answer;
  return ok;
}

int UiShellOpen(const char* path, const char* verb) {
  record("shell", verb, path, 0, 0);
  // While scripting, opening is only recorded, and it is reported as started.
  if (scripting) return 0;
  return spawn_detached({"xdg-open", MapPath(path)});
}

// ---- help ----

void UiSetHelpDir(const char* dir) { help_dir = dir; }

// "tvn.chm" gives help_dir/tvn; a name without a dot is used whole.
static std::string help_folder(const std::string& chm) { return help_dir + "/" + chm.substr(0, chm.rfind('.')); }

std::vector<UiHelpEntry> ui_help_list(const std::string& path) {
  std::vector<UiHelpEntry> out;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return out;
  char buf[1024];
  // Lines longer than 1023 bytes arrive in pieces.
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    size_t tab = line.find('\t');
    // Lines without a tab are skipped.
    if (tab == std::string::npos) continue;
    size_t blanks = line.find_first_not_of(' ');
    // The level is the number of leading blanks divided by two, and the title runs from the first
    // non-blank to the tab. For example, four blanks, "Setup", a tab and "setup.html" give level
    // 2, title "Setup" and page "setup.html".
    out.push_back({static_cast<int>(blanks / 2), line.substr(blanks, tab - blanks), line.substr(tab + 1)});
  }
  std::fclose(f);
  return out;
}

int ui_help_match(const std::vector<UiHelpEntry>& index, const std::string& keyword) {
  // The keyword arrives in Shift-JIS while the lists are UTF-8, so it is converted first, then
  // both sides are lowered for a prefix match. The first entry in file order wins, and an empty
  // keyword matches entry 0.
  std::string k = sjis_lowered(SjisToUtf8(keyword));
  for (size_t i = 0; i < index.size(); ++i)
    if (sjis_lowered(index[i].title).compare(0, k.size(), k) == 0) return static_cast<int>(i);
  return -1;
}

std::string UiHelpPage(const char* file_topic) {
  std::string chm, page;
  split_topic(file_topic, &chm, &page);
  std::string p = help_folder(chm) + "/" + page;
  // Empty unless the page is an existing regular file.
  return is_file(p) ? p : "";
}

void UiHelpContents(const char* file_topic) {
  std::string chm, page;
  split_topic(file_topic, &chm, &page);
  std::string folder = help_folder(chm);
  if (page.empty()) {
    auto contents = ui_help_list(folder + "/contents.txt");
    // With no page given, the first contents entry is shown, if the list has one.
    if (!contents.empty()) page = contents[0].page;
  }
  std::string shown_page = ui_backend().Help(folder, page, "", false);
  // The record keeps the page the backend reports having shown; flags 0 marks the contents, while
  // UiHelpIndex records flags 1.
  record("help", chm, shown_page, 0, 0);
}

void UiHelpIndex(const char* file, const char* keyword) {
  std::string folder = help_folder(file);
  auto index = ui_help_list(folder + "/index.txt");
  int i = ui_help_match(index, keyword);
  // With no match, the backend gets an empty page along with the keyword.
  std::string shown_page = ui_backend().Help(folder, i >= 0 ? index[i].page : "", keyword, true);
  record("help", file, shown_page, 1, 0);
}

std::string ui_describe_control(const UiControl& def, const std::string& text, bool checked, int pos) {
  // Indexed by kind, so this list must stay in UiControlKind's order.
  static const char* const kinds[] = {"label", "edit", "check", "radio", "trackbar", "group", "button", "bitmap", "frame"};
  std::string s = std::string(kinds[def.kind]) + " " + std::to_string(def.id) + " " + text;
  if (def.kind == UI_EDIT) {
    // Extra fields appear only for the kinds that use them; a check box or radio button adds "on"
    // only when checked.
    if (def.limit > 0) s += " max=" + std::to_string(def.limit);
    if (def.style & UI_DIGITS) s += " digits";
  }
  if ((def.kind == UI_CHECK || def.kind == UI_RADIO) && checked) s += " on";
  if (def.kind == UI_TRACKBAR) {
    s += "pos=" + std::to_string(pos) + " " + std::to_string(def.lo) + ".." + std::to_string(def.hi) + "/" +
         std::to_string(def.tick);
    if (def.style & UI_VERTICAL) s += " vertical";
  }
  return s;
}

// ---- scripting ----

void UiScriptBegin() {
  // Queue and record both start empty, so steps queued before UiScriptBegin are dropped.
  scripting = true;
  script.clear();
  shown.clear();
}

void UiScriptEnd() {
  // Leaving scripting drops unused steps and the record alike.
  scripting = false;
  script.clear();
  shown.clear();
}

// Steps are answered in the order they were queued.
void UiScriptBox(int answer) { script.push_back({"box", answer, "", nullptr, ""}); }
void UiScriptDialog(const char* name, std::function<void(UiWnd d)> drive) {
  script.push_back({"dialog", 0, name, std::move(drive), ""});
}
void UiScriptPopup(int id) { script.push_back({"popup", id, "", nullptr, ""}); }
void UiScriptFile(const std::string& path) { script.push_back({"file", 0, "", nullptr, path}); }
// Counts the steps not taken yet, including those left at the head by mismatches.
int UiScriptPending() { return static_cast<int>(script.size()); }
std::vector<UiShown> UiShownRecord() { return shown; }
void UiShownClear() { shown.clear(); }

bool UiTestMenu(UiWnd w, int id) {
  UiMenuState* m = menu_item(w, id);
  // Missing, disabled, separator and submenu-opener items return false without reaching the
  // backend.
  if (!m || !m->enabled) return false;
  ui_backend().TestMenu(w, id);
  return true;
}

void UiTestClose(UiWnd w) { ui_backend().TestClose(w); }
void UiTestScroll(UiWnd w, int bar, int code, int thumb) { ui_backend().TestScroll(w, bar, code, thumb); }

void UiTestType(UiWnd d, int id, const char* text) {
  // Unknown ids are ignored.
  if (UiCtl* c = ui_ctl(d, id)) ui_backend().TestType(d, *c, text);
}

void UiTestClick(UiWnd d, int id) {
  if (UiCtl* c = ui_ctl(d, id)) ui_backend().TestClick(d, *c);
}

void UiTestSlide(UiWnd d, int id, int pos) {
  if (UiCtl* c = ui_ctl(d, id)) ui_backend().TestSlide(d, *c, pos);
}

void UiTestResize(UiWnd w, int width, int height) { ui_backend().TestResize(w, width, height); }
std::string UiTestMenuText(UiWnd w, int id) { return ui_backend().TestMenuText(w, id); }
bool UiTestMinimized(UiWnd w) { return ui_backend().TestMinimized(w); }
std::vector<std::string> UiTestControls(UiWnd w) { return ui_backend().TestControls(w); }
bool UiTestGrab(UiWnd w, const char* png_path) { return ui_backend().TestGrab(w, png_path); }
