/*
 * Brings the proxy up and takes it down around one file-static Listener. TorvaneStartup loads the
 * settings, then checks the trace, cache, HTTP home and log directories, recording notices in
 * DirNotices. It loads the block list when JunkSW is on, opens the listener with a backlog of 5
 * and starts the first server thread. TorvaneEnd saves the settings and shuts the listener and
 * every tracked socket so that threads fall out of accept or their connection. It waits for
 * nClientID to reach zero before closing the listener and freeing the lists.
 */
#include "startup.h"

#include <unistd.h>

#include <cstdio>

#include "clock.h"
#include "dirs.h"
#include "engine.h"
#include "net.h"
#include "paths.h"
#include "robot.h"
#include "server.h"
#include "textfile.h"
#include "ui.h"
#include "../console/settings.h"
#include "../console/trace.h"
#include "../control/blocklist.h"

// Only indexes 1 to 4 are written in this file, matching the kind numbers passed to check_dir and
// the trace check.
std::string DirNotices[5];

namespace {

Listener listener;

void dir_trace_sink(unsigned id, const char* text) { TraceWriteHeld(id, "%s", text); }

// CheckSpecifiedDir may rewrite the path; the setting is updated only when it returns true.
void check_dir(SharedText& setting, const char* label, int kind) {
  std::string p = setting.get();
  if (CheckSpecifiedDir(0, p, label, &DirNotices[kind])) setting.set(p);
}

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// A relative file name is taken from the start-up directory.
std::string start_relative(const std::string& name) {
  // An absolute or empty mapped path is kept as it is. A relative one is joined to StartDir, so
  // "block.txt" becomes StartDir followed by "block.txt".
  std::string p = MapPath(name);
  return ResolvePath(p.empty() || p[0] == '/' ? p : StartDir + p);
}

}  // namespace

int TorvaneStartup(unsigned short port) {
  char cwd[4096];
  SetDefaultSettings(getcwd(cwd, sizeof cwd) ? cwd : ".");
  ReadSettings();
  block_list_free();
  dir_trace = dir_trace_sink;

  if (tracesw == 1) {
    // This takes the directory part of tracefile up to its last slash or backslash, so
    // "logs/trace.txt" gives "logs". A bare file name gives an empty string and skips the check.
    std::string dir = tracefile.substr(0, tracefile.find_last_of("/\\") == std::string::npos ? 0 : tracefile.find_last_of("/\\"));
    tracesw = 0;  // the directory check itself is not traced
    if (!dir.empty()) CheckSpecifiedDir(0, dir, "トレースディレクトリ", &DirNotices[4]);
    tracesw = 1;
    TraceStartup("\n\n\n%s\n\n", std::string(71, '-').c_str());
    TraceStartup("\nmain-CreateSemaphore時の同期用セマフォの番号は %lx です%x \n", 1ul, 0u);
  }

  // Trailing blanks and tabs are cut before the cache directory is traced and checked.
  CacheBaseDir.set(trim_right(CacheBaseDir.get()));
  TraceWrite(0, "CacheBaseDir=%s\n", CacheBaseDir.get().c_str());
  check_dir(CacheBaseDir, "キャッシュディレクトリ", 1);
  check_dir(HttpHomeDir, "HTTPホームディレクトリ", 2);
  if (LogSettings.LoggingMode != 0) check_dir(LogSettings.LogBaseDir, "ログディレクトリ", 3);

  if (JunkSW == 1) {
    std::string name = blocklistfile.get();
    // Only the text before the first space names the block list file.
    name = name.substr(0, name.find(' '));
    // When the block list file is missing, the warning is shown and JunkSW is switched off and
    // saved, so the next start runs without the list. This start returns 1.
    if (!OpenFile(start_relative(name), "r")) {
      TraceWrite(0, "blocklistfile doesn'texist !!!\n");
      char text[1024];
      std::snprintf(text, sizeof text, "ブロックリストファイル(%s)が見つかりません。\nこのファイルの指定を変更して下さい。",
                    name.c_str());
      UiMessageBox(text, "Torvane 警告", UI_OK | UI_ICONWARNING);
      JunkSW = 0;
      WriteSettings();
      return 1;
    }
    block_list_load(start_relative(name));
  }

  const char* step = "";
  // On failure, step names the call that failed ("socket", "bind" or otherwise listen), which
  // picks the printed message.
  if (int err = listener.Open(port, 5, &step)) {
    if (std::string(step) == "socket") std::printf("\nエラー(エラー番号=%d)\n", err);
    else if (std::string(step) == "bind") std::printf("\nBINDエラー(エラー番号=%d) \n", err);
    else std::printf("\nLISTENエラー(エラー番号=%d) \n", err);
    TraceWrite(0, "\n(%x)Listener-ソケット番号 %x をクローズしました。\n", 0u, 0u);
    std::fflush(stdout);
    return 3;
  }
  // Both outcomes count as no listener: 0 when MaxThread leaves no slot, and -1 when the thread
  // could not be created.
  if (StartServerThread(listener.fd()) <= 0) {
    TraceStartup("\nmain-サーバスレッドを生成できませんでした\n");
    listener.Close();
    return 3;
  }
  TraceStartup("\n main-CreateThread時のクライアント用ソケット番号は %lx :%lx です \n",
               static_cast<unsigned long>(listener.fd()), 0ul);
  return 0;
}

void TorvaneEnd() {
  WriteSettings();
  listener.Shutdown();
  ShutdownTrackedSockets();
  // Every thread sees its accept fail or its connection end; wait until all have gone.
  for (int i = 0; i < 1000 && nClientID > 0; ++i) SleepMs(10);
  listener.Close();
  block_list_free();
  // The SyncSemaphore mutex is held while the communication paths are freed.
  std::lock_guard<std::mutex> g(SyncSemaphore);
  commpath_free();
}
