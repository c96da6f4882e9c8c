// The user-interface layer on both backends: Qt on its offscreen platform and the scripted
// console backend, driven the same way.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sjis.h"
#include "ui.h"
#include "ui_backend.h"
#include "ui_qt.h"

namespace {

// Returns the whole file, read in 4 KB chunks, or "" when it cannot be opened. The shell-open test
// relies on that "" to mean the log is not written yet.
std::string read_file(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// On an open failure, ASSERT_TRUE marks the test failed and returns from this helper only.
void write_file(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// Literals are Shift-JIS in this build; u8 literals give the UTF-8 side.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// With FTW_DEPTH, entries are visited before their directory, so std::remove finds each directory
// already empty.
int remove_entry(const char* p, const struct stat*, int, FTW*) { return std::remove(p); }

// Keeps the backend's record of shown items of one kind ("box", "dialog", "help", "mismatch"), in
// the order they were shown.
std::vector<UiShown> shown(const char* kind) {
  std::vector<UiShown> out;
  for (const auto& s : UiShownRecord())
    if (s.kind == kind) out.push_back(s);
  return out;
}

// Each test runs once with the parameter "qt" and once with "console", each time in a fresh
// temporary directory with scripting active.
class UiTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/tvn_ui_XXXXXX";
    dir_ = mkdtemp(tmpl);
    if (qt()) {
      // Static so the argument pointers handed to UiQtOpen stay valid after SetUp returns.
      static int argc = 1;
      static char name[] = "ui_test";
      static char* argv[] = {name, nullptr};
      // Set before UiQtOpen so the toolkit starts on the offscreen platform and needs no display.
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      UiQtOpen(&argc, argv);
    } else {
      ui_install_backend(ui_console_backend());
    }
    // Both backends take queued answers from here on, so boxes, dialogs and menus never wait for a
    // user.
    UiScriptBegin();
  }
  void TearDown() override {
    // Every answer a test queued must have been used. Tests that leave one queued on purpose end
    // the script themselves before this point.
    EXPECT_EQ(UiScriptPending(), 0);
    UiScriptEnd();
    // FTW_PHYS removes links without following them. At most 16 directories are held open during
    // the walk.
    nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }
  bool qt() const { return GetParam() == "qt"; }
  std::string dir_;
};

TEST_P(UiTest, MessageBoxesTakeQueuedAnswersElseTheirFirstButton) {
  // Queued answers go to the next prompt of the matching kind. A box with no answer queued takes
  // its first button, so YESNO gives Yes and OKCANCEL gives OK.
  UiScriptBox(UI_IDNO);
  EXPECT_EQ(UiMessageBox("消しますか", "削除確認", UI_YESNO | UI_ICONQUESTION), UI_IDNO);
  EXPECT_EQ(UiMessageBox("消しますか", "削除確認", UI_YESNO | UI_ICONQUESTION), UI_IDYES);
  EXPECT_EQ(UiMessageBox("中止", "失敗", UI_OKCANCEL | UI_ICONERROR), UI_IDOK);
  UiScriptBox(UI_IDCANCEL);
  EXPECT_EQ(UiMessageBox("中止", "失敗", UI_OKCANCEL | UI_ICONERROR), UI_IDCANCEL);
  // All four boxes are recorded, including those that fell back to their first button.
  auto boxes = shown("box");
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, "消しますか");
  EXPECT_EQ(boxes[0].title, "削除確認");
  EXPECT_EQ(boxes[0].flags, UI_YESNO | UI_ICONQUESTION);
  EXPECT_EQ(boxes[0].answer, UI_IDNO);

  // An answer meant for something else stays queued; the box gets its default.
  UiScriptPopup(5);
  // The queued popup answer is not for a box: the box records a mismatch, takes OK, and leaves the
  // answer queued.
  EXPECT_EQ(UiMessageBox("了解", "情報", UI_OK), UI_IDOK);
  EXPECT_EQ(shown("mismatch").size(), 1u);
  EXPECT_EQ(UiScriptPending(), 1);
  // Ending the script here keeps the leftover popup answer from failing TearDown's pending check.
  UiScriptEnd();
}

TEST_P(UiTest, DialogsAreBuiltFromTheirTableAndDrivenByControlId) {
  static const UiControl controls[] = {
      {.kind = UI_LABEL, .text = "番号", .x = 10, .y = 10, .w = 80, .h = 18},
      {.kind = UI_EDIT, .id = 11, .x = 90, .y = 10, .w = 80, .h = 22, .style = UI_DIGITS, .limit = 4},
      {.kind = UI_EDIT, .id = 12, .x = 90, .y = 40, .w = 80, .h = 22, .limit = 6},
      {.kind = UI_CHECK, .id = 13, .text = "有効(&E)", .x = 10, .y = 70, .w = 120, .h = 20},
      {.kind = UI_GROUP, .text = "方式", .x = 5, .y = 95, .w = 200, .h = 90},
      {.kind = UI_RADIO, .id = 21, .text = "甲", .x = 10, .y = 110, .w = 60, .h = 20, .style = UI_NEWGROUP},
      {.kind = UI_RADIO, .id = 22, .text = "乙", .x = 10, .y = 130, .w = 60, .h = 20},
      {.kind = UI_RADIO, .id = 31, .text = "丙", .x = 100, .y = 110, .w = 60, .h = 20, .style = UI_NEWGROUP},
      {.kind = UI_RADIO, .id = 32, .text = "丁", .x = 100, .y = 130, .w = 60, .h = 20},
      {.kind = UI_TRACKBAR, .id = 41, .x = 220, .y = 10, .w = 30, .h = 150, .style = UI_VERTICAL, .lo = 0, .hi = 50, .tick = 10},
      {.kind = UI_BUTTON, .id = UI_IDOK, .text = "OK", .x = 60, .y = 200, .w = 70, .h = 24, .style = UI_DEFBUTTON},
      {.kind = UI_BUTTON, .id = UI_IDCANCEL, .text = "ｷｬﾝｾﾙ", .x = 140, .y = 200, .w = 70, .h = 24},
  };
  // The control count 12 must match the table's length. "TEST" is the name the scripts below are
  // queued under.
  UiDialogSpec spec = {"TEST", "試験", 260, 240, controls, 12, "ＭＳ Ｐゴシック", 9};
  std::vector<int> changed;
  bool refuse_ok = true;
  std::string number, name;
  UiDialogEvents ev;
  ev.init = [](UiWnd d) {
    UiSetItemText(d, 11, "7");
    UiSetCheck(d, 22, true);
    UiSetCheck(d, 31, true);
    UiSetTrackPos(d, 41, 20);
  };
  ev.changed = [&](UiWnd, int id) {
    // An edit reports each keystroke, so repeated reports from the same control collapse into one
    // entry. The list keeps only the order of the distinct controls touched.
    if (changed.empty() || changed.back() != id) changed.push_back(id);  // an edit tells each key
  };
  ev.command = [&](UiWnd d, int id) {
    // While refuse_ok is true, this returns false for every id, leaving OK and Cancel to the layer
    // itself.
    if (id != UI_IDOK || refuse_ok) return false;
    number = UiGetItemText(d, 11);
    name = UiGetItemText(d, 12);
    UiEndDialog(d, 77);
    return true;
  };
  std::vector<std::string> first;
  // The scripted callback runs with the dialog up and after init, so first captures init's state:
  // edit 11 holds "7", radios 22 and 31 are on, and the trackbar is at 20.
  UiScriptDialog("TEST", [&](UiWnd d) {
    first = UiTestControls(d);
    // Trace: the letters are dropped and the digits stop at four, so "12ab345" becomes "1234", as
    // checked after the second run.
    UiTestType(d, 11, "12ab345");   // digits only, four at most
    // Trace: "ab" takes 2 bytes and "日本" takes 4, which fills the limit of 6; "語" would make 8, so
    // the edit keeps "ab日本".
    UiTestType(d, 12, "ab日本語");  // six bytes: a double-byte character is never cut
    UiTestClick(d, 13);
    UiTestClick(d, 21);
    UiTestSlide(d, 41, 0);
    EXPECT_TRUE(UiIsChecked(d, 21));
    EXPECT_FALSE(UiIsChecked(d, 22));
    EXPECT_TRUE(UiIsChecked(d, 31));  // the other group keeps its choice
    EXPECT_TRUE(UiIsChecked(d, 13));
    EXPECT_EQ(UiGetTrackPos(d, 41), 0);
  });
  int r = UiDialogBox(nullptr, spec, ev);
  // The script pressed no button: the default one ended the dialog (its handler let it).
  EXPECT_EQ(r, UI_IDOK);
  // Each line gives kind, id (-1 when the control has none), text, then state such as max=,
  // digits, on, or the trackbar's pos= and range/tick.
  std::vector<std::string> want = {
      "label -1 番号",       "edit 11 7 max=4 digits", "edit 12  max=6", "check 13 有効(&E)",
      "group -1 方式",       "radio 21 甲",            "radio 22 乙 on", "radio 31 丙 on",
      "radio 32 丁",         "trackbar 41 pos=20 0..50/10 vertical",    "button 1 OK",
      "button 2 ｷｬﾝｾﾙ"};
  EXPECT_EQ(first, want);
  // Typing reports 11 and 12, the clicks report 13 and 21, and the slide reports 41. Radio 22
  // losing its mark is not reported.
  EXPECT_EQ(changed, (std::vector<int>{11, 12, 13, 21, 41}));

  refuse_ok = false;
  UiScriptDialog("TEST", [&](UiWnd d) {
    UiTestType(d, 11, "12ab345");
    UiTestType(d, 12, "ab日本語");
    UiTestClick(d, UI_IDOK);
  });
  // This time the handler accepts OK and ends the dialog with 77, so UiDialogBox returns the code
  // passed to UiEndDialog, not the button id.
  EXPECT_EQ(UiDialogBox(nullptr, spec, ev), 77);
  EXPECT_EQ(number, "1234");
  EXPECT_EQ(name, "ab日本");

  UiScriptDialog("TEST", [](UiWnd d) { UiTestClick(d, UI_IDCANCEL); });
  EXPECT_EQ(UiDialogBox(nullptr, spec, ev), UI_IDCANCEL);
  // The three modal runs are recorded in order, and the last one ended with Cancel.
  auto dialogs = shown("dialog");
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[2].title, "試験");
  EXPECT_EQ(dialogs[2].answer, UI_IDCANCEL);

  // A modeless one is shown at once and stays until destroyed; its controls work the same.
  UiWnd m = UiCreateDialog(nullptr, spec, ev);
  UiSetItemText(m, 12, "処理中");
  EXPECT_EQ(UiTestControls(m)[2], "edit 12 処理中 max=6");
  // Cancel closes the modeless dialog but leaves the handle readable until UiDestroyDialog.
  UiTestClick(m, UI_IDCANCEL);
  EXPECT_EQ(m->open, false);
  UiDestroyDialog(m);
  EXPECT_EQ(shown("dialog").size(), 4u);
}

TEST_P(UiTest, WindowsHaveMenusCanvasStatusBarAndScrollBars) {
  // Each entry is depth, text, id. "停止" at depth 2 sits under "詳細".
  static const UiMenuItem menu[] = {
      {0, "ファイル(&F)", 0}, {1, "開く(&O)", 101}, {1, nullptr, 0},     {1, "詳細", 0},
      {2, "停止", 102},       {0, "表示", 0},       {1, "行番号", 103},
  };
  std::vector<int> commands;
  UiWindowSpec spec;
  spec.title = "試験窓";
  spec.menu = menu;
  spec.menu_count = 7;
  spec.width = 500;
  spec.height = 300;
  UiWindowEvents ev;
  UiWnd created = nullptr;
  ev.create = [&](UiWnd w) { created = w; };
  ev.command = [&](int id) { commands.push_back(id); };
  UiWnd w = UiCreateWindow(spec, ev);
  ASSERT_EQ(created, w);
  EXPECT_EQ(UiTestMenuText(w, 101), "開く(&O)");
  EXPECT_EQ(UiTestMenuText(w, 102), "停止");
  UiCheckMenuItem(w, 103, true);
  UiEnableMenuItem(w, 101, false);
  // UiTestMenu reports whether the item could be chosen. The disabled 101 sends nothing, so
  // commands holds only 102 and 103.
  EXPECT_FALSE(UiTestMenu(w, 101));
  EXPECT_TRUE(UiTestMenu(w, 102));
  EXPECT_TRUE(UiTestMenu(w, 103));
  EXPECT_TRUE(UiMenuChecked(w, 103));  // the program's mark, not the toolkit's toggle
  EXPECT_EQ(commands, (std::vector<int>{102, 103}));

  UiCanvasReset(w, 640, 480, UiRgb(255, 255, 255));
  UiCanvasText(w, 0, 0, "一行目", UiRgb(0, 0, 0));
  UiCanvasText(w, 0, 20, "二行目", UiRgb(255, 0, 0));
  ASSERT_EQ(UiCanvasTexts(w).size(), 2u);
  EXPECT_EQ(UiCanvasTexts(w)[1].text, "二行目");
  EXPECT_EQ(UiCanvasTexts(w)[1].color, UiRgb(255, 0, 0));
  UiCanvasReset(w, 640, 480, UiRgb(255, 255, 255));
  EXPECT_TRUE(UiCanvasTexts(w).empty());

  UiStatusBar(w, {100, 200, -1});
  UiStatusText(w, 1, "準備完了");
  // Only the Qt backend gives the status bar a height; the console backend reports 0.
  EXPECT_EQ(UiStatusHeight(w) > 0, qt());

  UiSetScroll(w, UI_HORZ, {0, 100, 30, 90});
  // Trace: with range 0..100 and page 30, position 90 is held to 100 − 30 + 1 = 71.
  EXPECT_EQ(UiGetScroll(w, UI_HORZ).pos, 71);  // no further than a page fills
  std::vector<int> codes;
  // The scroll handler is added before the second window is created from ev.
  ev.scroll = [&](int, int code, int) { codes.push_back(code); };
  UiDestroyWindow(w);

  w = UiCreateWindow(spec, ev);
  UiSetScroll(w, UI_HORZ, {0, 100, 30, 10});
  UiTestScroll(w, UI_HORZ, UI_SB_LINEDOWN, 0);
  UiTestScroll(w, UI_HORZ, UI_SB_PAGEUP, 0);
  UiTestScroll(w, UI_HORZ, UI_SB_THUMBTRACK, 40);
  EXPECT_EQ(codes[0], UI_SB_LINEDOWN);
  EXPECT_EQ(codes[1], UI_SB_PAGEUP);
  EXPECT_EQ(codes[2], UI_SB_THUMBTRACK);
  // The handler only records the codes and never sets the position, so it stays at 10.
  EXPECT_EQ(UiGetScroll(w, UI_HORZ).pos, 10);  // only the program moves the bar

  static const UiMenuItem popup[] = {{0, "編集", 201}, {0, nullptr, 0}, {0, "削除", 202}};
  UiScriptPopup(202);
  UiScriptPopup(999);
  EXPECT_EQ(UiPopupMenu(w, popup, 3, 10, 10), 202);
  // 999 names no item of this popup. Qt returns 0 for it, while the console backend hands it back
  // unchanged.
  EXPECT_EQ(UiPopupMenu(w, popup, 3, 10, 10), qt() ? 0 : 999);
  EXPECT_EQ(UiPopupMenu(w, popup, 3, 10, 10), 0);  // nothing queued: nothing chosen

  std::string png = dir_ + "/w.png";
  // Only Qt can grab the window to an image. Bytes 1 to 3 of a PNG file spell "PNG".
  EXPECT_EQ(UiTestGrab(w, png.c_str()), qt());
  if (qt()) {
    EXPECT_EQ(read_file(png).substr(1, 3), "PNG");
  }
  UiDestroyWindow(w);
}

// Timer 9 fires every millisecond. On the third tick the handler stops it and starts a worker that
// sends blocking work to the loop, then posts a quit with 7.
TEST_P(UiTest, LoopRunsPostedWorkTimersAndQuits) {
  UiWindowSpec spec;
  int ticks = 0;
  UiWindowEvents ev;
  UiWnd w = nullptr;
  std::thread worker;
  std::thread::id loop_thread = std::this_thread::get_id(), ran;
  ev.timer = [&](int id) {
    EXPECT_EQ(id, 9);
    if (++ticks == 3) {
      UiKillTimer(w, 9);
      worker = std::thread([&] {
        UiSend([&] { ran = std::this_thread::get_id(); });  // waits until the loop ran it
        UiPost([] { UiQuit(7); });
      });
    }
  };
  w = UiCreateWindow(spec, ev);
  UiSetTimer(w, 9, 1);
  // UiRun returns the code passed to UiQuit.
  EXPECT_EQ(UiRun(), 7);
  worker.join();
  // The sent work ran on the loop's thread, not on the worker's.
  EXPECT_EQ(ran, loop_thread);
  EXPECT_EQ(ticks, 3);
  UiQuit(3);  // asked before the loop runs: it ends at once
  EXPECT_EQ(UiRun(), 3);
  UiDestroyWindow(w);
}

TEST_P(UiTest, FileDialogsAndHelpFollowTheScript) {
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  UiFileDialogSpec spec;
  spec.title = "選択";
  spec.filter_name = "All Files(*.*)";
  spec.filter_pattern = "*.*";
  spec.initial_dir = dir_.c_str();
  spec.file_name = "cache.dir.set";
  std::string path;
  // A queued path is returned as the user's choice. The empty string queued next makes the open
  // dialog fail.
  UiScriptFile(dir_ + "/sub/cache.dir.set");
  ASSERT_TRUE(UiOpenFileDialog(nullptr, spec, &path));
  EXPECT_EQ(path, dir_ + "/sub/cache.dir.set");
  UiScriptFile("");
  EXPECT_FALSE(UiOpenFileDialog(nullptr, spec, &path));
  UiScriptFile(dir_ + "/sub");
  ASSERT_TRUE(UiBrowseFolder(nullptr, "フォルダを選択してください", dir_.c_str(), &path));
  EXPECT_EQ(path, dir_ + "/sub");
  EXPECT_FALSE(UiBrowseFolder(nullptr, "フォルダを選択してください", dir_.c_str(), &path));  // nothing queued

  ASSERT_EQ(mkdir((dir_ + "/x").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ + "/x/help").c_str(), 0755), 0);
  write_file(dir_ + "/x/help/a.html", utf8(u8"<html><head><title>甲</title></head><body>甲</body></html>"));
  write_file(dir_ + "/x/help/b.html", utf8(u8"<html><head><title>乙</title></head><body>乙</body></html>"));
  write_file(dir_ + "/x/contents.txt", utf8(u8"はじめに\thelp/b.html\n  甲\thelp/a.html\n"));
  write_file(dir_ + "/x/index.txt", utf8(u8"Alpha\thelp/a.html\nbeta\thelp/b.html#two\n"));
  UiSetHelpDir(dir_.c_str());
  // "x.chm" names the folder dir_/x, and the part after "::" up to " >" is the page, with its
  // backslash turned into a slash. "x.chm" alone reports help/b.html, the first contents entry.
  UiHelpContents("x.chm::help\\a.html > help");
  UiHelpContents("x.chm");
  // "BE" matches "beta" regardless of case and shows help/b.html#two with its anchor. "zeta"
  // matches nothing and a missing file loads nothing, so both record "".
  UiHelpIndex("x.chm", "BE");
  UiHelpIndex("x.chm", "zeta");
  UiHelpContents("x.chm::help\\missing.html > help");
  auto help = shown("help");
  ASSERT_EQ(help.size(), 5u);
  EXPECT_EQ(help[0].text, "help/a.html");
  EXPECT_EQ(help[1].text, "help/b.html");
  EXPECT_EQ(help[2].text, "help/b.html#two");
  EXPECT_EQ(help[3].text, "");
  EXPECT_EQ(help[4].text, "");
  // The same name resolves to the page's file under the help directory.
  EXPECT_EQ(UiHelpPage("x.chm::help\\a.html > help"), dir_ + "/x/help/a.html");
}

TEST_P(UiTest, ShellOpenPassesThePathAsOneArgument) {
  UiScriptEnd();  // for real: a stand-in xdg-open records its arguments
  std::string log = dir_ + "/args.txt";
  // The script writes each argument on its own line to a temporary file and then renames it, so
  // the poll below never reads a half-written log.
  write_file(dir_ + "/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + log + ".tmp\"\nmv \"" +
                                     log + ".tmp\" \"" + log + "\"\n");
  chmod((dir_ + "/xdg-open").c_str(), 0755);
  std::string old_path = std::getenv("PATH");
  setenv("PATH", (dir_ + ":" + old_path).c_str(), 1);
  // The target holds a blank, a semicolon and a command substitution. It must arrive as one log
  // line, and no x may appear in dir_.
  std::string target = dir_ + "/a b;$(touch x)";
  EXPECT_EQ(UiShellOpen(target.c_str(), "open"), 0);
  setenv("PATH", old_path.c_str(), 1);
  std::string got;
  // The launched script runs on its own, so the log is polled every 10 ms for up to 5 seconds.
  for (int i = 0; i < 500 && (got = read_file(log)).empty(); ++i) usleep(10000);
  EXPECT_EQ(got, target + "\n");
  struct stat st;
  EXPECT_NE(stat((dir_ + "/x").c_str(), &st), 0);
  // Scripting is restored so TearDown ends it as in every other test.
  UiScriptBegin();
}

// The parameter string names each instance, giving .../qt and .../console.
INSTANTIATE_TEST_SUITE_P(Backends, UiTest, ::testing::Values("qt", "console"),
                         [](const auto& info) { return info.param; });

// Without a window the box goes to standard error in the locale's encoding.
TEST(UiConsole, MessageBoxIsPrintedInTheLocaleEncoding) {
  // This test is not parameterized, so it installs the console backend itself and ends scripting
  // so the box really prints.
  ui_install_backend(ui_console_backend());
  UiScriptEnd();
  for (const char* locale : {"C.UTF-8", "C"}) {
    ASSERT_TRUE(std::setlocale(LC_ALL, locale));
    char path[] = "/tmp/tvn_ui_err_XXXXXX";
    int fd = mkstemp(path);
    std::fflush(stderr);
    // Standard error is flushed, pointed at the temporary file for the box, flushed again, then
    // restored from the saved descriptor.
    int saved = dup(2);
    dup2(fd, 2);
    int r = UiMessageBox("ブロックリストファイル(a.txt)が見つかりません。", "Torvane 警告", UI_OK | UI_ICONWARNING);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    EXPECT_EQ(r, UI_IDOK);
    // Under both locales, the expected bytes are the UTF-8 form of the bracketed title, a space,
    // the text and a newline.
    EXPECT_EQ(read_file(path), std::string(utf8(u8"[Torvane 警告] ブロックリストファイル(a.txt)が見つかりません。\n"))) << locale;
    std::remove(path);
  }
  // The empty name restores the locale from the environment for the tests that follow.
  std::setlocale(LC_ALL, "");
}

}  // namespace
