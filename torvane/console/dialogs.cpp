/*
 * Builds Torvane's modal settings dialogs from control tables and applies them to the shared
 * settings. In each dialog, init copies the current settings into the controls and the OK command
 * reads the controls into locals. The settings change only after UiDialogBox returns UI_IDOK, so
 * Cancel leaves everything as it was. Some dialogs check the new values first, and the mode dialog
 * orders the junk switch around loading and freeing the block list.
 */
#include "dialogs.h"

#include <climits>
#include <string>

#include "dirs.h"
#include "format.h"
#include "paths.h"
#include "settings.h"
#include "textfile.h"
#include "window.h"
#include "window_images.h"
#include "../control/blocklist.h"

namespace {

// Every dialog made through dialog(), and PICSDLG, uses this face at point size 9.
const char* const kFont = "ＭＳ Ｐゴシック";

// OK and Cancel share one 80×26 size; only OK is the default button.
constexpr UiControl ok_button(int x, int y, const char* text = "OK") {
  return {.kind = UI_BUTTON, .id = UI_IDOK, .text = text, .x = x, .y = y, .w = 80, .h = 26, .style = UI_DEFBUTTON};
}
constexpr UiControl cancel_button(int x, int y, const char* text = "ｷｬﾝｾﾙ") {
  return {.kind = UI_BUTTON, .id = UI_IDCANCEL, .text = text, .x = x, .y = y, .w = 80, .h = 26};
}

// N, the length of the control array, becomes the control count, so it cannot differ from the
// table.
template <size_t N>
UiDialogSpec dialog(const char* name, const char* caption, int w, int h, const UiControl (&controls)[N]) {
  return {name, caption, w, h, controls, static_cast<int>(N), kFont, 9};
}

// A number typed into a digits-only edit, taken from its first `chars` characters; false when
// it does not fit the setting.
bool edit_number(UiWnd d, int id, size_t chars, int* out) {
  // Only the first `chars` characters count, matching the edit's limit. A value above INT_MAX is
  // refused so the cast cannot overflow.
  long n = ReadNumber(UiGetItemText(d, id).substr(0, chars).c_str());
  if (n > INT_MAX) return false;
  *out = static_cast<int>(n);
  return true;
}

// PROXYSET and LBHOST: a host and a port.
constexpr int kHostEdit = 60002, kPortEdit = 60003;

// The new host and port are held in locals until the dialog returns OK. A port that does not fit
// an int keeps the current port. When `sw` is given it is set to 1 on every confirmed change.
bool host_dialog(UiWnd owner, const char* name, const char* caption, const char* host_label, int host_limit,
                 SharedText& host, std::atomic<int>& port, std::atomic<int>* sw) {
  const UiControl controls[] = {
      {.kind = UI_LABEL, .text = host_label, .x = 14, .y = 14, .w = 240, .h = 18},
      {.kind = UI_EDIT, .id = kHostEdit, .x = 14, .y = 34, .w = 250, .h = 24, .limit = host_limit},
      {.kind = UI_LABEL, .text = "ポート番号", .x = 278, .y = 14, .w = 90, .h = 18},
      {.kind = UI_EDIT, .id = kPortEdit, .x = 278, .y = 34, .w = 90, .h = 24, .style = UI_DIGITS, .limit = 11},
      ok_button(104, 80),
      cancel_button(198, 80),
  };
  std::string new_host;
  int new_port = port;
  UiDialogEvents ev;
  ev.init = [&](UiWnd d) {
    UiSetItemText(d, kHostEdit, host.get().c_str());
    UiSetItemText(d, kPortEdit, std::to_string(port.load()).c_str());
  };
  ev.command = [&](UiWnd d, int id) {
    if (id != UI_IDOK) return false;
    // The host is cut to the edit's limit, 255 for the proxy and 319 for the label bureau.
    new_host = UiGetItemText(d, kHostEdit).substr(0, host_limit);
    if (!edit_number(d, kPortEdit, 11, &new_port)) new_port = port;
    UiEndDialog(d, UI_IDOK);
    return true;
  };
  if (UiDialogBox(owner, dialog(name, caption, 382, 120, controls), ev) != UI_IDOK) return false;
  host.set(new_host);
  port = new_port;
  if (sw) *sw = 1;
  return true;
}

}  // namespace

bool ProxySetDialog(UiWnd owner) {
  return host_dialog(owner, "PROXYSET", "プロキシサーバの設定", "HTTPプロキシサーバのアドレス", 255, ProxyDomainName,
                     ProxyServerPortNo, &ProxySwitch);
}

bool LBHostDialog(UiWnd owner) {
  return host_dialog(owner, "LBHOST", "ラベルビューロの変更", "ラベルビューロのアドレス", 319, LBDomainName, LBPortNo,
                     nullptr);
}

// The count must lie between 1 and 64 and be confirmed before MaxThread changes.
bool MaxThreadDialog(UiWnd owner) {
  constexpr int kEdit = 1001;
  static const UiControl controls[] = {
      {.kind = UI_LABEL, .text = "最大同時処理数を", .x = 14, .y = 20, .w = 120, .h = 18},
      {.kind = UI_EDIT, .id = kEdit, .x = 136, .y = 16, .w = 60, .h = 24, .style = UI_DIGITS},
      {.kind = UI_LABEL, .text = "にします", .x = 202, .y = 20, .w = 70, .h = 18},
      ok_button(46, 60),
      cancel_button(140, 60),
  };
  int n = 0;
  UiDialogEvents ev;
  // kEdit is a constexpr local, so the lambda can use it without capturing.
  ev.init = [](UiWnd d) { UiSetItemText(d, kEdit, std::to_string(MaxThread.load()).c_str()); };
  ev.command = [&](UiWnd d, int id) {
    if (id != UI_IDOK) return false;
    // A value too large for an int becomes INT_MAX, which the check for 65 and above then refuses.
    if (!edit_number(d, kEdit, 6, &n)) n = INT_MAX;
    UiEndDialog(d, UI_IDOK);
    return true;
  };
  if (UiDialogBox(owner, dialog("MAXTHREADNUM", "最大同時処理数の設定", 270, 100, controls), ev) != UI_IDOK) return false;
  if (n == 0) {
    UiMessageBox("最大スレッド数に０は指定できません", "失敗", UI_OK);
    return false;
  }
  if (n >= 65) {
    UiMessageBox("最大スレッド数に６５以上を指定できません", "失敗", UI_OK);
    return false;
  }
  if (UiMessageBox(Format("最大スレッド数を%dにします。", n).c_str(), "最大スレッド数変更確認", UI_YESNO | UI_ICONQUESTION) !=
      UI_IDYES)
    return false;
  MaxThread = n;
  return true;
}

bool ModeSetDialog(UiWnd owner) {
  struct Box {
    int id;
    std::atomic<int>* sw;
  };
  // The order of this table is the order of on[]; index 2 is JunkSW.
  static const Box boxes[] = {{1002, &SiteCopyMode}, {1003, &FilterSW}, {1004, &JunkSW}, {1005, &PrivacySW}, {1006, &CGICacheMode}};
  static const UiControl controls[] = {
      {.kind = UI_CHECK, .id = 1002, .text = "サイト複写モード", .x = 20, .y = 14, .w = 250, .h = 22},
      {.kind = UI_CHECK, .id = 1003, .text = "フィルタリングモード", .x = 20, .y = 40, .w = 250, .h = 22},
      {.kind = UI_CHECK, .id = 1004, .text = "不要情報除去モード", .x = 20, .y = 66, .w = 250, .h = 22},
      {.kind = UI_CHECK, .id = 1005, .text = "プライバシー保護モード", .x = 20, .y = 92, .w = 250, .h = 22},
      {.kind = UI_CHECK, .id = 1006, .text = "CGIデータのキャシュモード", .x = 20, .y = 118, .w = 250, .h = 22},
      ok_button(50, 156),
      cancel_button(144, 156),
  };
  bool on[5] = {};
  UiDialogEvents ev;
  ev.init = [](UiWnd d) {
    for (const Box& b : boxes) UiSetCheck(d, b.id, *b.sw == 1);
  };
  ev.command = [&](UiWnd d, int id) {
    if (id != UI_IDOK) return false;
    for (int i = 0; i < 5; ++i) on[i] = UiIsChecked(d, boxes[i].id);
    UiEndDialog(d, UI_IDOK);
    return true;
  };
  if (UiDialogBox(owner, dialog("MODESET", "動作モードの設定", 280, 196, controls), ev) != UI_IDOK) return false;
  for (int i = 0; i < 5; ++i) {
    // JunkSW is left to the steps below, which order it around the block list.
    if (boxes[i].sw == &JunkSW) continue;
    *boxes[i].sw = on[i] ? 1 : 0;
  }
  // The block list: loaded whole before the switch turns on, freed after it turns off, so a
  // client never sees the switch on with a list being built.
  if (on[2] && JunkSW == 0) {
    std::string name = blocklistfile.get();
    // Only the part of the setting before its first space is used as the file name.
    block_list_load(name.substr(0, name.find(' ')));
    JunkSW = 1;
  } else if (!on[2] && JunkSW == 1) {
    JunkSW = 0;
    block_list_free();
  }
  return true;
}

void PrivacyDialog(UiWnd owner) {
  struct Box {
    int id;
    std::atomic<int>* sw;
  };
  // The positions here index on[] below; each id ties a check box to its switch.
  static const Box boxes[] = {{1006, &CookieCut}, {1010, &RefererOff}, {1012, &PutProhibit}, {1013, &CgiProhibit}};
  static const UiControl controls[] = {
      {.kind = UI_LABEL, .text = "プライバシー保護機能で何を行うか指定して下さい。", .x = 14, .y = 12, .w = 340, .h = 18},
      {.kind = UI_CHECK, .id = 1006, .text = "クッキー送出の防止", .x = 24, .y = 40, .w = 320, .h = 22},
      {.kind = UI_CHECK, .id = 1010, .text = "リファラーの隠蔽", .x = 24, .y = 66, .w = 320, .h = 22},
      {.kind = UI_CHECK, .id = 1012, .text = "POSTメソッドとPUTメソッドとを禁止", .x = 24, .y = 92, .w = 320, .h = 22},
      {.kind = UI_CHECK, .id = 1013, .text = "CGI によるデータ渡しを禁止", .x = 24, .y = 118, .w = 320, .h = 22},
      ok_button(90, 156),
      cancel_button(184, 156),
  };
  bool on[4] = {};
  UiDialogEvents ev;
  ev.init = [](UiWnd d) {
    for (const Box& b : boxes) UiSetCheck(d, b.id, *b.sw == 1);
  };
  ev.command = [&](UiWnd d, int id) {
    if (id != UI_IDOK) return false;
    for (int i = 0; i < 4; ++i) on[i] = UiIsChecked(d, boxes[i].id);
    UiEndDialog(d, UI_IDOK);
    return true;
  };
  if (UiDialogBox(owner, dialog("PRIVACYDLG", "プライバシー保護機能の詳細設定", 370, 196, controls), ev) != UI_IDOK) return;
  for (int i = 0; i < 4; ++i) *boxes[i].sw = on[i] ? 1 : 0;
}

namespace {

// PICSDLG: one column per category, a vertical bar with level 5 at the top and its labels.
struct PicsColumn {
  // id is the trackbar control of this category.
  int id;
  const char* name;
  std::atomic<int>* level;
  const char* labels[6];  // level 5 first
};

// The bars run 0 to 50 in ticks of 10 with level 5 at the top. Position is 50 - 10 × level, so
// level 3 sits at 20, and (50 - 20) / 10 reads back as 3.
const PicsColumn kPicsColumns[] = {
    {4464, "ヌード", &NudeLevel,
     {"5.制限無し", "4.性器の露出まで可", "3.全裸まで可", "2.部分的ヌードまで可", "1.露出的服装まで可",
      "0.上記に該当しないもののみ可"}},
    {4465, "セックス", &SexLevel,
     {"5.制限無し", "4.赤裸々な性行為まで可", "3.性行為まで可", "2.着衣での性的接触まで可", "1.卑猥なキッスまで可",
      "0.上記に該当しないもののみ可"}},
    {4466, "暴力", &ViolenceLevel,
     {"5.制限無し", "4.残虐描写まで可", "3.殺人描写まで可", "2.殺傷描写まで可", "1.闘争描写まで可",
      "0.上記に該当しないもののみ可"}},
    {4467, "用語", &LanguageLevel,
     {"5.制限無し", "4.誹謗中傷記述まで可", "3.猥褻表現まで可", "2.悪口、雑言まで可", "1.穏健な悪口まで可",
      "0.上記に該当しないもののみ可"}},
    {4468, "日本特有", &EtcLevel,
     {"5.制限無し", "4.反社会的な内容まで可", "3.違法な内容まで可", "2.公序良俗に反する内容まで可",
      "1.要注意の内容まで可", "0.上記に該当しないもののみ可"}},
};

struct PicsMethod {
  int id;
  const char* text;
  int method;
};

const PicsMethod kPicsMethods[] = {
    {1004, "0. 取得済みのデータを使い無い場合ラベルビューロに問い合わせる", 0},
    {1003, "1. 常にラベルビューロに問い合わせてフィルタリングを実施", 1},
    {1002, "2. 取得済みのデータ（キャッシュ）のみでフィルタリングを実施", 2},
};

// Each of the six labels starts kLevelStep below the last, beside its tick of the bar.
constexpr int kColumnW = 214, kBarTop = 34, kBarH = 170, kLevelStep = 30;

// Five columns, each with a name, a bar and six level labels. Below them sit the method group with
// three radios, a bitmap and the two buttons.
std::vector<UiControl> pics_controls() {
  std::vector<UiControl> c;
  for (int i = 0; i < 5; ++i) {
    const PicsColumn& col = kPicsColumns[i];
    int x = 12 + i * kColumnW;
    c.push_back({.kind = UI_LABEL, .text = col.name, .x = x, .y = 10, .w = kColumnW - 10, .h = 18});
    c.push_back({.kind = UI_TRACKBAR, .id = col.id, .x = x, .y = kBarTop, .w = 30, .h = kBarH, .style = UI_VERTICAL,
                 .lo = 0, .hi = 50, .tick = 10});
    for (int k = 0; k < 6; ++k)
      c.push_back({.kind = UI_LABEL, .text = col.labels[k], .x = x + 32, .y = kBarTop + k * kLevelStep, .w = kColumnW - 38,
                   .h = 28});
  }
  int gy = kBarTop + kBarH + 14;
  c.push_back({.kind = UI_GROUP, .text = "フィルタリング方式", .x = 12, .y = gy, .w = 600, .h = 110});
  for (int k = 0; k < 3; ++k)
    c.push_back({.kind = UI_RADIO, .id = kPicsMethods[k].id, .text = kPicsMethods[k].text, .x = 26, .y = gy + 24 + k * 26,
                 .w = 576, .h = 22, .style = k == 0 ? static_cast<unsigned>(UI_NEWGROUP) : 0u});
  c.push_back({.kind = UI_BITMAP, .text = "", .x = 700, .y = gy + 8, .w = 64, .h = 64, .image = kPicsBitmap});
  c.push_back(ok_button(870, gy + 80, "設定"));
  c.push_back(cancel_button(964, gy + 80, "取り消し"));
  return c;
}

}  // namespace

void PicsDialog(UiWnd owner) {
  // The control table is built once and kept for every later opening.
  static const std::vector<UiControl> controls = pics_controls();
  // method starts at the current setting, so it stays unchanged when no radio is checked.
  int levels[5] = {}, method = FilteringMethod;
  UiDialogEvents ev;
  ev.init = [](UiWnd d) {
    for (const PicsColumn& col : kPicsColumns) UiSetTrackPos(d, col.id, 50 - 10 * col.level->load());
    for (const PicsMethod& m : kPicsMethods)
      if (m.method == FilteringMethod) UiSetCheck(d, m.id, true);
  };
  ev.command = [&](UiWnd d, int id) {
    if (id != UI_IDOK) return false;
    for (int i = 0; i < 5; ++i) levels[i] = (50 - UiGetTrackPos(d, kPicsColumns[i].id)) / 10;
    for (const PicsMethod& m : kPicsMethods)
      if (UiIsChecked(d, m.id)) method = m.method;
    UiEndDialog(d, UI_IDOK);
    return true;
  };
  // Any change in the dialog repaints the main window, if there is one.
  ev.changed = [](UiWnd, int) {
    if (UiWnd w = TorvaneWindow()) UiInvalidate(w);
  };
  // The size follows the layout: 12 + 5 × 214 = 1082 wide, and 34 + 170 + 14 + 122 = 340 high,
  // which holds the group ending at 218 + 110 = 328.
  UiDialogSpec spec = {"PICSDLG", "フィルタリングレベルと方式の設定", 12 + 5 * kColumnW, kBarTop + kBarH + 14 + 122,
                       controls.data(), static_cast<int>(controls.size()), kFont, 9};
  if (UiDialogBox(owner, spec, ev) != UI_IDOK) return;
  for (int i = 0; i < 5; ++i) *kPicsColumns[i].level = levels[i];
  FilteringMethod = method;
}

// The user picks a file, and its directory becomes the base. The dialog starts in the current base
// when it can be entered, else in StartDir. The change needs a Yes and a directory that can be
// entered.
bool SelectBaseDir(UiWnd owner) {
  std::string base = CacheBaseDir.get();
  UiFileDialogSpec spec;
  spec.title = "ベースディレクトリの選択";
  spec.filter_name = "All Files(*.*)";
  spec.filter_pattern = "*.*";
  std::string initial = CanEnterDir(base) ? base : StartDir;
  spec.initial_dir = initial.c_str();
  spec.file_name = "cache.dir.set";
  spec.default_ext = "*";
  std::string path;
  if (!UiOpenFileDialog(owner, spec, &path)) return false;
  path = SlashPath(path);
  // Slashes are normalized first so the cut at the last '/' drops the file name; a path without
  // '/' is kept whole.
  std::string dir = UnmapPath(path.substr(0, path.find_last_of('/')));
  if (UiMessageBox(Format("キャッシュベースディレクトリを%sにします。", dir.c_str()).c_str(),
                   "キャッシュベースディレクトリの変更確認", UI_YESNO | UI_ICONQUESTION) != UI_IDYES)
    return false;
  if (!CanEnterDir(dir)) return false;
  CacheBaseDir.set(dir);
  return true;
}
