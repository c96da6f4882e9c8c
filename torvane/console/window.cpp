/*
 * Runs Torvane's main window on the UI layer. TorvaneWindowOpen runs the start-up and creates the
 * window, and on_create records it in `win` and draws the settings summary. Menu commands open
 * dialogs and redraw the summary through StatusPaint when a dialog reports a change. Scroll and
 * size events keep the canvas origin in whole columns and lines. `win` is the shared state:
 * end_window clears it before destroying the window, after which StatusPaint and TorvaneWindowEnd
 * do nothing.
 */
#include "window.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "dialogs.h"
#include "dirs.h"
#include "format.h"
#include "settings.h"
#include "trace.h"
#include "window_images.h"
#include "../engine/startup.h"

namespace {

constexpr int kStaticId = 103;
constexpr UiColor kBlack = UiRgb(0, 0, 0), kRed = UiRgb(255, 0, 0), kWhite = UiRgb(255, 255, 255);
constexpr int kLineHeight = 20, kColumnWidth = 8;
// The scroll ranges in columns and lines: 0..138 horizontally and 0..6 vertically.
constexpr int kHorzMax = 138, kVertMax = 6;

UiWnd win = nullptr;
// Shown in the summary's first line. It is not written to TVN_PORT_NO.
unsigned short listen_port = 7000;

// Each command id here has a case in on_command. Rows with id 0 carry no command.
const UiMenuItem kTvnMenu[] = {
    {0, "終了指示(&Q)", 0},
    {1, "終了(&X)...", 40001},
    {0, "プロキシ設定(&P)", 0},
    {1, "プロキシなし(&N)", 40002},
    {1, nullptr, 0},
    {1, "プロキシあり(&E)", 40000},
    {0, "実行環境の設定(&S)", 0},
    {1, nullptr, 0},
    {1, "ベースディレクトリの変更(&R)", 40007},
    {1, nullptr, 0},
    {1, "最大同時処理数の変更(&T)", 40006},
    {1, nullptr, 0},
    {1, "動作モードの設定(&M)", 40009},
    {0, "フィルタリング詳細設定(&L)", 0},
    {1, "フィルタリングレベルの設定(&A)", 40015},
    {1, nullptr, 0},
    {1, "ラベルビューロの変更", 40010},
    {0, "プライバシー保護詳細設定", 0},
    {1, nullptr, 0},
    {1, "プライバシー保護機能の詳細設定", 40011},
    {0, "プログラム情報(&I)", 0},
    {1, "Torvaneについて(&I)", 40005},
    {0, "ヘルプ", 0},
    {1, "目次", 40012},
    {1, nullptr, 0},
    {1, "キーワード", 40013},
};

struct ModeLine {
  std::atomic<int>* sw;
  const char* yes;
  const char* no;
};

// Also sets the drawing order of the mode lines. The block list file line is drawn right after the
// JunkSW line.
const ModeLine kModeLines[] = {
    {&SiteCopyMode, "サイト複写モード　　　　　　：　はい　　　　　　　　　　　　　\n", "サイト複写モード　　　　　　：　いいえ　　　　　　　　　　　　\n"},
    {&FilterSW, "フィルタリングモード　　　　：　はい　　　　　　　　　　　　　\n", "フィルタリングモード　　　　：　いいえ　　　　　　　　　　　　\n"},
    {&JunkSW, "不要情報除去モード　　　　　：　はい　　　　　　　　　　　　　\n", "不要情報除去モード　　　　　：　いいえ　　　　　　　　　　　　\n"},
    {&PrivacySW, "プライバシー保護モード　　　：　はい　　　　　　　　　　　　　\n", "プライバシー保護モード　　　：　いいえ　　　　　　　　　　　　\n"},
    {&CGICacheMode, "CGIデータのキャシュモード　 ：　はい　　　　　　　　　　　　　\n", "CGIデータのキャシュモード　 ：　いいえ　　　　　　　　　　　　\n"},
};

// Draws one summary line (its final line feed dropped) and moves down a line.
void draw_line(int* y, const std::string& text, UiColor color = kBlack) {
  std::string t = text;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  // Lines are drawn at x 0, so the i-th line lands at y = 20 * i.
  UiCanvasText(win, 0, *y, t.c_str(), color);
  *y += kLineHeight;
}

// The number of lines varies with the settings. The red missing-directory notice goes directly
// after the base directory line, so every line after it moves down one, e.g. the first mode line
// moves from index 5 to 6.
void draw_summary() {
  int y = 0;
  draw_line(&y, Format("Torvaneのポート　：　%d　\n", listen_port));
  draw_line(&y, Format("最大同時処理数　　　　　　　：　%d　\n", MaxThread.load()));
  if (ProxySwitch == 1)
    draw_line(&y, Format("プロキシサーバ　　　　　　　：　%s　　　　　　\n", ProxyDomainName.get().c_str()));
  else
    draw_line(&y, "プロキシサーバ　　　　　　　：　プロキシ無し\n");
  draw_line(&y, Format("プロキシポート　　　　　　　：　%d　\n", ProxyServerPortNo.load()));
  std::string base = CacheBaseDir.get();
  draw_line(&y, Format("ベースティレクトリ　　　　　：　%s　              \n", base.c_str()));
  if (!CanEnterDir(base))
    draw_line(&y, Format("ベースティレクトリ（%s）が見つかりません、正しいディレクトリを指定して下さい。\n", base.c_str()), kRed);
  for (const ModeLine& m : kModeLines) {
    draw_line(&y, *m.sw == 1 ? m.yes : m.no);
    if (m.sw == &JunkSW && JunkSW == 1)
      draw_line(&y, Format("排除規則指定ファイル　 　　　:　%s \n", blocklistfile.get().c_str()));
  }
  draw_line(&y, "　　　　　　　　　　             　　　　　　　　　　　　　 \n");
  // Only DirNotices entries 1 to 4 are drawn, in red, after the blank line. Empty entries draw
  // nothing.
  for (int kind = 1; kind <= 4; ++kind)
    if (!DirNotices[kind].empty()) draw_line(&y, Format("%s\n", DirNotices[kind].c_str()), kRed);
}

void about_box() {
  UiMessageBox("Torvane V1.00\n\nCopyright (C) 2026 The Torvane suite authors", "Torvaneについて",
               UI_OK | UI_ICONEXCLAMATION);
}

// 40002: the parent proxy off, after a question.
bool proxy_off() {
  if (ProxySwitch == 0) {
    UiMessageBox("プロキシは設定されていません", "失敗", UI_OK);
    return false;
  }
  if (UiMessageBox("プロキシ無しにしてもよいですか", "プロキシ無し確認", UI_YESNO | UI_ICONQUESTION) != UI_IDYES)
    return false;
  ProxySwitch = 0;
  return true;
}

void close_request() {
  if (UiMessageBox("終了してもよいですか", "終了確認", UI_YESNO | UI_ICONQUESTION) == UI_IDYES) TorvaneWindowEnd();
}

// The summary is redrawn only for commands whose handler returns true. Close, rating, privacy,
// about and help return without a redraw.
void on_command(int id) {
  bool repaint = false;
  switch (id) {
    case 40001: return close_request();
    case 40002: repaint = proxy_off(); break;
    case 40000: repaint = ProxySetDialog(win); break;
    case 40007: repaint = SelectBaseDir(win); break;
    case 40006: repaint = MaxThreadDialog(win); break;
    case 40009: repaint = ModeSetDialog(win); break;
    case 40015: return PicsDialog(win);
    case 40010: repaint = LBHostDialog(win); break;
    case 40011: return PrivacyDialog(win);
    case 40005: return about_box();
    case 40012: return UiHelpContents("tvn.chm::help\\tvn.html > help");
    case 40013: return UiHelpIndex("tvn.chm", "tvn");
    default: return;
  }
  if (repaint && win) StatusPaint();
}

// Line, page and thumb commands move the view by whole columns (8 pixels) or lines (20).
void on_scroll(int bar, int code, int thumb) {
  UiScrollInfo s = UiGetScroll(win, bar);
  int inc;
  switch (code) {
    case UI_SB_LINEUP: inc = -1; break;
    case UI_SB_LINEDOWN: inc = 1; break;
    case UI_SB_PAGEUP: inc = -s.page; break;
    case UI_SB_PAGEDOWN: inc = s.page; break;
    case UI_SB_THUMBTRACK:
    case UI_SB_THUMBPOSITION: inc = thumb - s.pos; break;
    case UI_SB_TOP: inc = s.min - s.pos; break;
    case UI_SB_BOTTOM: inc = s.max - s.pos; break;
    default: return;
  }
  if (bar == UI_HORZ)
    TraceWrite(0, "\nWM_HSCROLL1-sih.nPos=%d:dx=%d:sih.nMax=%d:sih.nPos=%d\n", s.pos, inc, s.max, s.pos);
  // The furthest position is the one that still fills a page, as the bar itself allows.
  int top = std::max(s.min, s.max - std::max(s.page, 1) + 1);
  inc = std::max(s.min - s.pos, std::min(inc, top - s.pos));
  if (bar == UI_HORZ)
    TraceWrite(0, "\nWM_HSCROLL2-sih.nPos=%d:dx=%d:sih.nMax=%d:sih.nPos=%d\n", s.pos, inc, s.max, s.pos + inc);
  // Nothing is stored or moved when the clamp leaves no step, e.g. LINEUP at position 0.
  if (inc == 0) return;
  s.pos += inc;
  UiSetScroll(win, bar, s);
  UiCanvasOrigin(win, UiGetScroll(win, UI_HORZ).pos * kColumnWidth, UiGetScroll(win, UI_VERT).pos * kLineHeight);
}

// The page becomes the client size in whole columns and lines, e.g. 400 pixels gives a page of 50.
// The old position is passed back in with the new page.
void on_size(int width, int height) {
  UiMoveControl(win, kStaticId, 10, 5, width / 2 - 15, 30);
  UiScrollInfo h = UiGetScroll(win, UI_HORZ), v = UiGetScroll(win, UI_VERT);
  UiSetScroll(win, UI_HORZ, {0, kHorzMax, width / kColumnWidth, h.pos});
  UiSetScroll(win, UI_VERT, {0, kVertMax, height / kLineHeight, v.pos});
  UiCanvasOrigin(win, UiGetScroll(win, UI_HORZ).pos * kColumnWidth, UiGetScroll(win, UI_VERT).pos * kLineHeight);
}

void on_create(UiWnd w) {
  // `win` must be set before StatusPaint, which draws nothing while it is null.
  win = w;
  UiCanvasReset(w, 1024, 768, kWhite);
  UiCanvasFont(w, "IPAGothic", 16);
  UiMoveWindow(w, 20, 20, 900, 350);
  UiAddControl(w, {.kind = UI_FRAME, .id = kStaticId});
  StatusPaint();
  UiStatusBar(w, {100, 200, -1});
}

// Everything of the confirmed close but the end of the loop.
void end_window() {
  // `win` is cleared before the window is destroyed, so calls made during or after the close see
  // no window.
  UiWnd w = win;
  win = nullptr;
  UiDestroyWindow(w);
  TorvaneEnd();
}

}  // namespace

// The canvas is cleared before drawing, so lines from an earlier summary cannot linger.
void StatusPaint() {
  if (!win) return;
  UiCanvasReset(win, 1024, 768, kWhite);
  draw_summary();
  UiInvalidate(win);
}

// When the start-up returns 1, no window is created and 1 is returned to become the exit code.
int TorvaneWindowOpen(unsigned short port) {
  listen_port = port;
  // The start-up runs before the window exists, as on the window's first message. Without a
  // listener the window still runs.
  if (TorvaneStartup(port) == 1) return 1;
  UiWindowSpec spec;
  spec.title = "Torvane";
  spec.menu = kTvnMenu;
  spec.menu_count = sizeof kTvnMenu / sizeof kTvnMenu[0];
  spec.show = UI_SHOW_MINIMIZED;
  spec.icon = kTorvaneIcon;
  UiWindowEvents ev;
  ev.create = on_create;
  ev.command = on_command;
  ev.close = close_request;
  ev.size = on_size;
  ev.scroll = on_scroll;
  UiCreateWindow(spec, ev);
  return 0;
}

UiWnd TorvaneWindow() { return win; }

void TorvaneWindowEnd() {
  // Does nothing if the window is already closed. Otherwise it closes the window and tells the
  // message loop to end.
  if (!win) return;
  end_window();
  UiQuit(0);
}

int TorvaneWindowRun() {
  int code = UiRun();
  // A loop that ended while the window was still open (a quit from outside) gets the same close,
  // with no question asked.
  if (win) end_window();
  return code;
}
