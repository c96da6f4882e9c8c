// Torvane's window driven through the user-interface layer, on Qt's offscreen platform and on
// the scripted console backend alike: start-up, summary, menu commands, dialogs and the close.
#include "window.h"

#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings.h"
#include "textfile.h"
#include "ui_backend.h"
#include "ui_qt.h"
#include "../control/blocklist.h"
#include "../engine/startup.h"

namespace {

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

// ASSERT_TRUE inside a void helper ends only this helper, not the calling test.
void write_file(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

int remove_entry(const char* p, const struct stat*, int, FTW*) { return std::remove(p); }

// Binds port 0 on loopback so the system picks a free port, reads it back, then closes the socket.
// The port is free at that moment but not reserved.
unsigned short free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

// A successful connect tells whether a listener is on the port.
bool port_answers(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

std::vector<std::string> summary_texts() {
  std::vector<std::string> out;
  for (const auto& r : UiCanvasTexts(TorvaneWindow())) out.push_back(r.text);
  return out;
}

// Matches a whole drawn line exactly. Partial text does not count.
bool summary_has(const std::string& line) {
  for (const auto& t : summary_texts())
    if (t == line) return true;
  return false;
}

// Filters the UI layer's record of what was shown ("box", "dialog", "file", "help") down to one
// kind.
std::vector<UiShown> shown(const char* kind) {
  std::vector<UiShown> out;
  for (const auto& s : UiShownRecord())
    if (s.kind == kind) out.push_back(s);
  return out;
}

class WindowTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The scratch folder becomes the working directory, since the start-up reads TVN.ini and creates
  // folders there. DRIVE_ROOT puts drive paths such as c:/cache under dir_/drives. DirNotices is
  // global, so it is cleared to keep one test's notices out of the next. UiScriptBegin switches to
  // scripted answers in place of a person.
  void SetUp() override {
    char tmpl[] = "/tmp/tvn_window_XXXXXX";
    dir_ = mkdtemp(tmpl);
    char cwd[4096];
    old_cwd_ = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    setenv("DRIVE_ROOT", (dir_ + "/drives").c_str(), 1);
    for (auto& n : DirNotices) n.clear();
    if (GetParam() == "qt") {
      static int argc = 1;
      static char name[] = "torvane_window_test";
      static char* argv[] = {name, nullptr};
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      UiQtOpen(&argc, argv);
    } else {
      ui_install_backend(ui_console_backend());
    }
    UiSetHelpDir(TVN_HELP_DIR);
    UiScriptBegin();
    port_ = free_port();
  }

  void TearDown() override {
    // A window still open is closed, and the loop is run so the quit it posts is consumed before
    // the next test.
    if (TorvaneWindow()) {
      TorvaneWindowEnd();
      UiRun();
    }
    // Every scripted answer must have been used, and no shown item may be recorded as a mismatch.
    EXPECT_EQ(UiScriptPending(), 0) << "answers left unused";
    for (const auto& s : UiShownRecord()) EXPECT_NE(s.kind, "mismatch") << s.title << " / " << s.text;
    UiScriptEnd();
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    nftw(dir_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }

  void Open(const std::string& ini = "") {
    // TVN.ini is written only when text is given, always behind a "[Torvane]" line. Otherwise the
    // window starts from defaults.
    if (!ini.empty()) write_file(dir_ + "/TVN.ini", "[Torvane]\n" + ini);
    ASSERT_EQ(TorvaneWindowOpen(port_), 0);
    ASSERT_NE(TorvaneWindow(), nullptr);
  }

  // Fails when the window's menu has no entry with this id.
  void Command(int id) { ASSERT_TRUE(UiTestMenu(TorvaneWindow(), id)) << id; }

  std::string dir_, old_cwd_;
  unsigned short port_ = 0;
};

TEST_P(WindowTest, FirstStartShowsDefaultsAndCreatedDirectories) {
  // The minimised first start from defaults: 12 lines at 20-pixel steps, all black but the last.
  // The last is the red notice that the cache folder was created, and the folder does exist under
  // drives/c.
  Open();
  EXPECT_TRUE(UiTestMinimized(TorvaneWindow()));
  auto runs = UiCanvasTexts(TorvaneWindow());
  std::vector<std::string> want = {
      "Torvaneのポート　：　" + std::to_string(port_) + "　",
      "最大同時処理数　　　　　　　：　64　",
      "プロキシサーバ　　　　　　　：　プロキシ無し",
      "プロキシポート　　　　　　　：　8080　",
      "ベースティレクトリ　　　　　：　c:/cache　              ",
      "サイト複写モード　　　　　　：　はい　　　　　　　　　　　　　",
      "フィルタリングモード　　　　：　いいえ　　　　　　　　　　　　",
      "不要情報除去モード　　　　　：　いいえ　　　　　　　　　　　　",
      "プライバシー保護モード　　　：　いいえ　　　　　　　　　　　　",
      // The settings' default keeps caching replies to CGI requests.
      "CGIデータのキャシュモード　 ：　はい　　　　　　　　　　　　　",
      "　　　　　　　　　　             　　　　　　　　　　　　　 ",
      "キャッシュディレクトリ(c:/cache)が見つかりません、キャッシュディレクトリを作成します。",
  };
  ASSERT_EQ(runs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(runs[i].text, want[i]) << i;
    EXPECT_EQ(runs[i].x, 0);
    EXPECT_EQ(runs[i].y, static_cast<int>(i) * 20);
    EXPECT_EQ(runs[i].color, i + 1 == want.size() ? UiRgb(255, 0, 0) : UiRgb(0, 0, 0)) << i;
  }
  struct stat st;
  EXPECT_EQ(stat((dir_ + "/drives/c/cache").c_str(), &st), 0);
  EXPECT_TRUE(port_answers(port_));
  // Nothing is written to TVN.ini until the window is closed.
  EXPECT_FALSE(read_file(dir_ + "/TVN.ini").size());
}

TEST_P(WindowTest, MissingBaseDirectoryIsShownInRed) {
  Open();
  // The cache folder is removed after start-up, so the next redraw reports it missing.
  ASSERT_EQ(rmdir((dir_ + "/drives/c/cache").c_str()), 0);
  // OK in the mode dialog with no box changed serves only to trigger a summary redraw.
  UiScriptDialog("MODESET", [](UiWnd d) { UiTestClick(d, UI_IDOK); });
  Command(40009);
  // Index 5 is the line right after the base directory line at index 4.
  EXPECT_EQ(summary_texts()[5], "ベースティレクトリ（c:/cache）が見つかりません、正しいディレクトリを指定して下さい。");
  EXPECT_EQ(UiCanvasTexts(TorvaneWindow())[5].color, UiRgb(255, 0, 0));
}

TEST_P(WindowTest, MaxThreadRefusesZeroAndSixtyFiveAndAsksForTheRest) {
  Open("MaxThread=10\n");
  struct Case {
    const char* typed;
    const char* box;
    const char* title;
    unsigned flags;
    int answer;
    int max_thread;
  };
  // Empty and "0" are refused as zero, and "65" as too large, each with one box and no change. At
  // "64" the confirmation is answered No, so the value stays 10. "6x4" in the digits-only field is
  // stored as 64, and Yes applies it.
  const Case cases[] = {
      {"0", "最大スレッド数に０は指定できません", "失敗", UI_OK, UI_IDOK, 10},
      {"", "最大スレッド数に０は指定できません", "失敗", UI_OK, UI_IDOK, 10},
      {"65", "最大スレッド数に６５以上を指定できません", "失敗", UI_OK, UI_IDOK, 10},
      {"64", "最大スレッド数を64にします。", "最大スレッド数変更確認", UI_YESNO | UI_ICONQUESTION, UI_IDNO, 10},
      {"6x4", "最大スレッド数を64にします。", "最大スレッド数変更確認", UI_YESNO | UI_ICONQUESTION, UI_IDYES, 64},
  };
  for (const Case& c : cases) {
    std::string start;
    // Each command pops the next scripted dialog handler, so one is queued per case.
    UiScriptDialog("MAXTHREADNUM", [&](UiWnd d) {
      start = UiGetItemText(d, 1001);
      UiTestType(d, 1001, c.typed);
      UiTestClick(d, UI_IDOK);
    });
    UiScriptBox(c.answer);
    UiShownClear();
    int before = MaxThread;
    Command(40006);
    // The dialog opens with the current MaxThread as its text.
    EXPECT_EQ(start, std::to_string(before));
    auto boxes = shown("box");
    ASSERT_EQ(boxes.size(), 1u) << c.typed;
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].title, c.title);
    EXPECT_EQ(boxes[0].flags, c.flags);
    EXPECT_EQ(MaxThread, c.max_thread) << c.typed;
  }
  EXPECT_TRUE(summary_has("最大同時処理数　　　　　　　：　64　"));
  // Cancel changes nothing and asks nothing.
  UiScriptDialog("MAXTHREADNUM", [](UiWnd d) {
    UiTestType(d, 1001, "3");
    UiTestClick(d, UI_IDCANCEL);
  });
  UiShownClear();
  Command(40006);
  EXPECT_EQ(MaxThread, 64);
  EXPECT_TRUE(shown("box").empty());
}

TEST_P(WindowTest, ModeSetSwitchesModesAndReloadsTheBlockList) {
  write_file(dir_ + "/blocklist.txt", "blocked.example\n");
  Open("JunkSW=1\nFilterSW=0\nPrivacySW=0\n");
  ASSERT_EQ(JunkSW, 1);
  // block_uri_check returns 0 for a listed address and 10 for one not listed.
  EXPECT_EQ(block_uri_check("blocked.example/index.html"), 0);
  EXPECT_TRUE(summary_has("排除規則指定ファイル　 　　　:　blocklist.txt "));

  // Off: the list is freed. Every other box is switched too, the site copy box included.
  UiScriptDialog("MODESET", [](UiWnd d) {
    EXPECT_TRUE(UiIsChecked(d, 1002));
    EXPECT_TRUE(UiIsChecked(d, 1004));
    // Clicking toggles each box: 1002 site copy, 1003 filtering, 1004 junk removal, 1005 privacy
    // and 1006 CGI caching, so every mode flips.
    for (int id : {1002, 1003, 1004, 1005, 1006}) UiTestClick(d, id);
    UiTestClick(d, UI_IDOK);
  });
  Command(40009);
  EXPECT_EQ(JunkSW, 0);
  EXPECT_EQ(SiteCopyMode, 0);
  EXPECT_EQ(FilterSW, 1);
  EXPECT_EQ(PrivacySW, 1);
  EXPECT_EQ(CGICacheMode, 0);
  // With JunkSW off, the list is freed and the formerly blocked address checks as 10.
  EXPECT_EQ(block_uri_check("blocked.example/index.html"), 10);
  EXPECT_TRUE(summary_has("不要情報除去モード　　　　　：　いいえ　　　　　　　　　　　　"));
  EXPECT_TRUE(summary_has("サイト複写モード　　　　　　：　いいえ　　　　　　　　　　　　"));

  // On again: the file is read anew.
  write_file(dir_ + "/blocklist.txt", "other.example\n");
  UiScriptDialog("MODESET", [](UiWnd d) {
    UiTestClick(d, 1004);
    UiTestClick(d, UI_IDOK);
  });
  Command(40009);
  EXPECT_EQ(JunkSW, 1);
  EXPECT_EQ(block_uri_check("other.example/a.html"), 0);
  EXPECT_EQ(block_uri_check("blocked.example/index.html"), 10);
  EXPECT_TRUE(summary_has("不要情報除去モード　　　　　：　はい　　　　　　　　　　　　　"));

  // Ticked while on: nothing is reloaded. Cancel changes nothing.
  write_file(dir_ + "/blocklist.txt", "third.example\n");
  // Two handlers are queued and run in order. The first presses OK with junk removal already on,
  // so the rewritten file is not read. The second changes two boxes and cancels.
  UiScriptDialog("MODESET", [](UiWnd d) { UiTestClick(d, UI_IDOK); });
  UiScriptDialog("MODESET", [](UiWnd d) {
    UiTestClick(d, 1004);
    UiTestClick(d, 1003);
    UiTestClick(d, UI_IDCANCEL);
  });
  Command(40009);
  Command(40009);
  EXPECT_EQ(block_uri_check("other.example/a.html"), 0);
  EXPECT_EQ(block_uri_check("third.example/a.html"), 10);
  EXPECT_EQ(JunkSW, 1);
  EXPECT_EQ(FilterSW, 1);
}

TEST_P(WindowTest, PicsBarsStoreLevelsFromTheirPositions) {
  // The levels 2, 0, 5, 1 and 3 appear as bar positions 30, 50, 0, 40 and 20, i.e. 50 - 10 *
  // level. FilteringMethod 1 checks radio 1003.
  Open("NudeLevel=2\nSexLevel=0\nViolenceLevel=5\nLanguageLevel=1\nEtcLevel=3\nFilteringMethod=1\n");
  const int bars[] = {4464, 4465, 4466, 4467, 4468};
  std::atomic<int>* levels[] = {&NudeLevel, &SexLevel, &ViolenceLevel, &LanguageLevel, &EtcLevel};
  UiScriptDialog("PICSDLG", [&](UiWnd d) {
    const int start[] = {30, 50, 0, 40, 20};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(UiGetTrackPos(d, bars[i]), start[i]) << bars[i];
    EXPECT_TRUE(UiIsChecked(d, 1003));
    // Position 0 is level 5 for every bar. Radio 1002 is method 2.
    for (int id : bars) UiTestSlide(d, id, 0);  // the top
    UiTestClick(d, 1002);
    EXPECT_FALSE(UiIsChecked(d, 1003));
    UiTestClick(d, UI_IDOK);
  });
  Command(40015);
  for (auto* l : levels) EXPECT_EQ(*l, 5);
  EXPECT_EQ(FilteringMethod, 2);

  UiScriptDialog("PICSDLG", [&](UiWnd d) {
    for (int id : bars) UiTestSlide(d, id, 50);  // the bottom
    // Position 27 gives level 2, since (50 - 27) / 10 = 2.3 rounds down. Radio 1004 is method 0.
    UiTestSlide(d, 4466, 27);                    // between ticks: the level below
    UiTestClick(d, 1004);
    UiTestClick(d, UI_IDOK);
  });
  Command(40015);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*levels[i], i == 2 ? 2 : 0) << i;
  EXPECT_EQ(FilteringMethod, 0);

  UiScriptDialog("PICSDLG", [&](UiWnd d) {
    UiTestSlide(d, 4464, 0);
    // Cancel keeps NudeLevel at 0 even though its bar was moved to the top.
    UiTestClick(d, UI_IDCANCEL);
  });
  Command(40015);
  EXPECT_EQ(NudeLevel, 0);
}

TEST_P(WindowTest, ProxySetThenProxyOff) {
  Open();
  UiScriptBox(UI_IDOK);
  // Proxy off with no proxy set shows one failure box and asks nothing.
  Command(40002);
  ASSERT_EQ(shown("box").size(), 1u);
  EXPECT_EQ(shown("box")[0].text, "プロキシは設定されていません");
  EXPECT_EQ(shown("box")[0].title, "失敗");

  UiScriptDialog("PROXYSET", [](UiWnd d) {
    EXPECT_EQ(UiGetItemText(d, 60002), "");
    EXPECT_EQ(UiGetItemText(d, 60003), "8080");
    UiTestType(d, 60002, "parent.example");
    UiTestType(d, 60003, "3128");
    UiTestClick(d, UI_IDOK);
  });
  // OK in the proxy dialog switches the proxy on, with the typed name and port.
  Command(40000);
  EXPECT_EQ(ProxySwitch, 1);
  EXPECT_EQ(ProxyDomainName.get(), "parent.example");
  EXPECT_EQ(ProxyServerPortNo, 3128);
  EXPECT_TRUE(summary_has("プロキシサーバ　　　　　　　：　parent.example　　　　　　"));
  EXPECT_TRUE(summary_has("プロキシポート　　　　　　　：　3128　"));

  UiShownClear();
  // Two answers are queued: No for the first proxy-off command, Yes for the second.
  UiScriptBox(UI_IDNO);
  UiScriptBox(UI_IDYES);
  Command(40002);
  EXPECT_EQ(ProxySwitch, 1);
  Command(40002);
  EXPECT_EQ(ProxySwitch, 0);
  auto boxes = shown("box");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "プロキシ無しにしてもよいですか");
  EXPECT_EQ(boxes[1].title, "プロキシ無し確認");
  EXPECT_EQ(boxes[1].flags, UI_YESNO | UI_ICONQUESTION);
  EXPECT_TRUE(summary_has("プロキシサーバ　　　　　　　：　プロキシ無し"));
  EXPECT_EQ(ProxyDomainName.get(), "parent.example");  // kept for the next time
}

TEST_P(WindowTest, LabelBureauAndPrivacyDialogsStoreTheirSettings) {
  // The starting privacy boxes mirror these four settings.
  Open("CookieCut=1\nRefererOff=0\nPutProhibit=0\nCgiProhibit=1\n");
  std::string long_host(400, 'h');
  UiScriptDialog("LBHOST", [&](UiWnd d) {
    UiTestType(d, 60002, long_host.c_str());
    UiTestType(d, 60003, "8081");
    UiTestClick(d, UI_IDOK);
  });
  Command(40010);
  // The 400 typed characters are cut to the field's limit of 319. The proxy switch is untouched.
  EXPECT_EQ(LBDomainName.get(), std::string(319, 'h'));
  EXPECT_EQ(LBPortNo, 8081);
  EXPECT_EQ(ProxySwitch, 0);

  UiScriptDialog("PRIVACYDLG", [](UiWnd d) {
    EXPECT_TRUE(UiIsChecked(d, 1006));
    EXPECT_FALSE(UiIsChecked(d, 1010));
    // Toggling 1006, 1010, 1012 and 1013 flips CookieCut, RefererOff, PutProhibit and CgiProhibit
    // respectively.
    for (int id : {1006, 1010, 1012, 1013}) UiTestClick(d, id);
    UiTestClick(d, UI_IDOK);
  });
  Command(40011);
  EXPECT_EQ(CookieCut, 0);
  EXPECT_EQ(RefererOff, 1);
  EXPECT_EQ(PutProhibit, 1);
  EXPECT_EQ(CgiProhibit, 0);
}

TEST_P(WindowTest, DialogsShowTheirCaptionsLabelsAndControls) {
  Open();
  struct Want {
    int command;
    const char* name;
    const char* caption;
    std::vector<std::string> controls;
  };
  // Each string lists a control as kind, id, text and extra attributes, with the defaults filled
  // in. The label bureau dialog shows kDefaultLBDomainName.
  const Want wants[] = {
      {40000, "PROXYSET", "プロキシサーバの設定",
       {"label -1 HTTPプロキシサーバのアドレス", "edit 60002  max=255", "label -1 ポート番号",
        "edit 60003 8080 max=11 digits", "button 1 OK", "button 2 ｷｬﾝｾﾙ"}},
      {40010, "LBHOST", "ラベルビューロの変更",
       {"label -1 ラベルビューロのアドレス", "edit 60002 labels.torvane.invalid max=319", "label -1 ポート番号",
        "edit 60003 80 max=11 digits", "button 1 OK", "button 2 ｷｬﾝｾﾙ"}},
      {40006, "MAXTHREADNUM", "最大同時処理数の設定",
       {"label -1 最大同時処理数を", "edit 1001 64 digits", "label -1 にします", "button 1 OK", "button 2 ｷｬﾝｾﾙ"}},
      {40009, "MODESET", "動作モードの設定",
       {"check 1002 サイト複写モード on", "check 1003 フィルタリングモード", "check 1004 不要情報除去モード",
        "check 1005 プライバシー保護モード", "check 1006 CGIデータのキャシュモード on", "button 1 OK",
        "button 2 ｷｬﾝｾﾙ"}},
      {40011, "PRIVACYDLG", "プライバシー保護機能の詳細設定",
       {"label -1 プライバシー保護機能で何を行うか指定して下さい。", "check 1006 クッキー送出の防止 on",
        "check 1010 リファラーの隠蔽 on", "check 1012 POSTメソッドとPUTメソッドとを禁止",
        "check 1013 CGI によるデータ渡しを禁止", "button 1 OK", "button 2 ｷｬﾝｾﾙ"}},
  };
  for (const Want& w : wants) {
    std::vector<std::string> got;
    UiScriptDialog(w.name, [&](UiWnd d) {
      got = UiTestControls(d);
      UiTestClick(d, UI_IDCANCEL);
    });
    UiShownClear();
    Command(w.command);
    EXPECT_EQ(got, w.controls) << w.name;
    auto dialogs = shown("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, w.caption);
    EXPECT_EQ(dialogs[0].answer, UI_IDCANCEL);
  }

  std::vector<std::string> pics;
  UiScriptDialog("PICSDLG", [&](UiWnd d) {
    pics = UiTestControls(d);
    UiTestClick(d, UI_IDCANCEL);
  });
  UiShownClear();
  Command(40015);
  EXPECT_EQ(shown("dialog")[0].title, "フィルタリングレベルと方式の設定");
  auto has = [&](const std::string& s) { return std::find(pics.begin(), pics.end(), s) != pics.end(); };
  // With all levels at their default 0, every bar starts at position 50 on a 0..50 scale in steps
  // of 10.
  for (int id = 4464; id <= 4468; ++id) EXPECT_TRUE(has("trackbar " + std::to_string(id) + " pos=50 0..50/10 vertical")) << id;
  for (const char* s : {"label -1 ヌード", "label -1 日本特有", "label -1 5.制限無し", "label -1 4.赤裸々な性行為まで可",
                        "label -1 2.公序良俗に反する内容まで可", "group -1 フィルタリング方式",
                        "radio 1004 0. 取得済みのデータを使い無い場合ラベルビューロに問い合わせる on",
                        "radio 1003 1. 常にラベルビューロに問い合わせてフィルタリングを実施",
                        "radio 1002 2. 取得済みのデータ（キャッシュ）のみでフィルタリングを実施", "bitmap -1 ", "button 1 設定",
                        "button 2 取り消し"})
    EXPECT_TRUE(has(s)) << s;
}

TEST_P(WindowTest, MenuHoldsEveryCommand) {
  Open();
  const std::pair<int, const char*> items[] = {
      {40001, "終了(&X)..."},
      {40002, "プロキシなし(&N)"},
      {40000, "プロキシあり(&E)"},
      {40007, "ベースディレクトリの変更(&R)"},
      {40006, "最大同時処理数の変更(&T)"},
      {40009, "動作モードの設定(&M)"},
      {40015, "フィルタリングレベルの設定(&A)"},
      {40010, "ラベルビューロの変更"},
      {40011, "プライバシー保護機能の詳細設定"},
      {40005, "Torvaneについて(&I)"},
      {40012, "目次"},
      {40013, "キーワード"},
  };
  // Every command id in the menu carries the expected text.
  for (const auto& [id, text] : items) EXPECT_EQ(UiTestMenuText(TorvaneWindow(), id), text) << id;

  UiScriptBox(UI_IDOK);
  Command(40005);
  auto boxes = shown("box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Torvane"), std::string::npos);
  EXPECT_NE(boxes[0].text.find("V1.00"), std::string::npos);
  EXPECT_NE(boxes[0].text.find("Copyright"), std::string::npos);
  EXPECT_EQ(boxes[0].flags, UI_OK | UI_ICONEXCLAMATION);

  // Both help commands record a help item naming "tvn.chm". Contents opens "help/tvn.html".
  Command(40012);
  Command(40013);
  auto help = shown("help");
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].title, "tvn.chm");
  EXPECT_EQ(help[0].text, "help/tvn.html");
  EXPECT_FALSE(UiHelpPage("tvn.chm::help\\tvn.html > help").empty());
  EXPECT_EQ(help[1].title, "tvn.chm");
  EXPECT_FALSE(help[1].text.empty());  // the index opened at "tvn" shows a page
}

TEST_P(WindowTest, SelectBaseDirAsksAndTakesAnExistingFolder) {
  Open();
  std::string target = dir_ + "/drives/d/newbase";
  ASSERT_EQ(mkdir((dir_ + "/drives/d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  // Three file picks are queued. A file inside the chosen folder selects that folder, and the
  // first confirmation is answered No, the second Yes. The empty third pick is a cancel, so no box
  // is shown and the base stays "d:/newbase".
  UiScriptFile(target + "/cache.dir.set");
  UiScriptBox(UI_IDNO);
  UiScriptFile(target + "/cache.dir.set");
  UiScriptBox(UI_IDYES);
  UiScriptFile("");
  Command(40007);
  EXPECT_EQ(CacheBaseDir.get(), "c:/cache");
  Command(40007);
  // The folder under drives/d is shown and stored in drive form as "d:/newbase".
  EXPECT_EQ(CacheBaseDir.get(), "d:/newbase");
  Command(40007);
  EXPECT_EQ(CacheBaseDir.get(), "d:/newbase");
  auto boxes = shown("box");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "キャッシュベースディレクトリをd:/newbaseにします。");
  EXPECT_EQ(boxes[1].title, "キャッシュベースディレクトリの変更確認");
  auto files = shown("file");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].title, "ベースディレクトリの選択");
  EXPECT_TRUE(summary_has("ベースティレクトリ　　　　　：　d:/newbase　              "));
}

TEST_P(WindowTest, ScrollingMovesByColumnsAndLinesWithinTheRange) {
  Open();
  UiWnd w = TorvaneWindow();
  UiTestResize(w, 400, 100);
  int cw, ch;
  UiClientSize(w, &cw, &ch);  // the bars themselves may take some of the area
  ASSERT_GT(cw, 300);
  ASSERT_GT(ch, 60);
  int hpage = cw / 8, vpage = ch / 20;
  EXPECT_EQ(UiGetScroll(w, UI_HORZ).page, hpage);
  EXPECT_EQ(UiGetScroll(w, UI_VERT).page, vpage);
  // For example, a 400-pixel client gives hpage 50 and hend 138 - 50 + 1 = 89, so the second
  // PAGEDOWN from 51 stops at 89.
  int hend = 138 - hpage + 1, vend = 6 - vpage + 1;  // the last position that fills a page
  struct Step {
    int bar, code, thumb, pos;
  };
  const Step steps[] = {
      {UI_HORZ, UI_SB_LINEDOWN, 0, 1},        {UI_HORZ, UI_SB_PAGEDOWN, 0, 1 + hpage},
      {UI_HORZ, UI_SB_PAGEDOWN, 0, hend},     {UI_HORZ, UI_SB_LINEDOWN, 0, hend},
      {UI_HORZ, UI_SB_THUMBTRACK, 10, 10},    {UI_HORZ, UI_SB_LINEUP, 0, 9},
      {UI_HORZ, UI_SB_TOP, 0, 0},             {UI_HORZ, UI_SB_LINEUP, 0, 0},
      {UI_VERT, UI_SB_LINEDOWN, 0, 1},        {UI_VERT, UI_SB_PAGEDOWN, 0, vend},
      {UI_VERT, UI_SB_PAGEUP, 0, 0},          {UI_HORZ, UI_SB_BOTTOM, 0, hend},
  };
  for (const Step& s : steps) {
    UiTestScroll(w, s.bar, s.code, s.thumb);
    // THUMBTRACK jumps straight to the thumb value 10. TOP and LINEUP at 0 stay at 0, and BOTTOM
    // returns to hend.
    EXPECT_EQ(UiGetScroll(w, s.bar).pos, s.pos) << s.bar << " " << s.code;
  }
  // A wider window shows more: the position is kept within the new range.
  UiTestResize(w, 800, 100);
  UiClientSize(w, &cw, &ch);
  EXPECT_EQ(UiGetScroll(w, UI_HORZ).pos, 138 - cw / 8 + 1);
}

TEST_P(WindowTest, ClosingWithNoKeepsRunningAndWithYesWritesTheSettings) {
  Open();
  // No to the close question keeps the window, the listener and an unwritten TVN.ini.
  UiScriptBox(UI_IDNO);
  UiTestClose(TorvaneWindow());
  ASSERT_NE(TorvaneWindow(), nullptr);
  ASSERT_EQ(shown("box").size(), 1u);
  EXPECT_EQ(shown("box")[0].text, "終了してもよいですか");
  EXPECT_EQ(shown("box")[0].title, "終了確認");
  EXPECT_EQ(shown("box")[0].flags, UI_YESNO | UI_ICONQUESTION);
  EXPECT_TRUE(port_answers(port_));
  EXPECT_TRUE(read_file(dir_ + "/TVN.ini").empty());

  MaxThread = 12;
  UiScriptBox(UI_IDYES);
  // Yes to the question from the Exit command closes the window, ends the listener and writes
  // TVN.ini. UiRun then returns 0 because the quit is already posted.
  Command(40001);
  EXPECT_EQ(TorvaneWindow(), nullptr);
  EXPECT_EQ(UiRun(), 0);
  std::string ini = read_file(dir_ + "/TVN.ini");
  // TVN_PORT_NO is still written as 7000, because the listening port passed to the window is not
  // stored into that setting.
  EXPECT_EQ(ini.rfind("[Torvane]\nTVN_PORT_NO=7000\nMaxThread=12\n", 0), 0u) << ini;
  EXPECT_FALSE(port_answers(port_));
}

TEST_P(WindowTest, QuitFromOutsideIsAConfirmedClose) {
  Open();
  // The quit is posted from outside the window's own commands, as a signal would post it.
  UiPost([] { UiQuit(0); });
  EXPECT_EQ(TorvaneWindowRun(), 0);
  EXPECT_EQ(TorvaneWindow(), nullptr);
  EXPECT_NE(read_file(dir_ + "/TVN.ini").find("MaxThread=64\n"), std::string::npos);
  // This close writes the settings without asking anything.
  EXPECT_TRUE(shown("box").empty());
}

// Runs every test on both the Qt offscreen backend and the scripted console backend, named "qt"
// and "console".
INSTANTIATE_TEST_SUITE_P(Backends, WindowTest, ::testing::Values("qt", "console"),
                         [](const auto& info) { return info.param; });

}  // namespace
