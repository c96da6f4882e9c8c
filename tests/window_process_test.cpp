// The real torvane program choosing between its window and the console: the window on Qt's
// offscreen platform ends in order on a signal; without a display, or with --headless, the
// console's message box goes to standard error in the locale's encoding.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Literals are Shift-JIS in this build; u8 literals give the UTF-8 side.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// torvane in `dir` with `args`, DISPLAY and friends removed, then `env` ("NAME=value") set.
pid_t spawn(const harness::TempDir& dir, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    setenv("DRIVE_ROOT", (dir / "drives").c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(v);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> a = {TORVANE_BIN};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(TORVANE_BIN, argv.data());
    _exit(127);
  }
  return pid;
}

int wait_exit(pid_t pid, int timeout_ms) {
  for (int i = 0; i < timeout_ms / 10; ++i) {
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

bool wait_port(unsigned short port, pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    int fd = harness::Connect(port);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    usleep(10000);
  }
  return false;
}

TEST(WindowProcess, SignalClosesTheWindowInOrder) {
  for (int sig : {SIGTERM, SIGINT}) {
    harness::TempDir dir;
    unsigned short port = harness::FreePort();
    pid_t pid = spawn(dir, {"--port", std::to_string(port)}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(wait_port(port, pid)) << harness::ReadFile(dir / "stderr.txt");
    kill(pid, sig);
    EXPECT_EQ(wait_exit(pid, 20000), 0) << sig;
    std::string ini = harness::ReadFile(dir / "TVN.ini");
    EXPECT_EQ(ini.rfind("[Torvane]\nTVN_PORT_NO=7000\nMaxThread=64\n", 0), 0u) << ini;
    EXPECT_EQ(harness::Connect(port), -1);
  }
}

TEST(WindowProcess, WithoutAWindowTheMissingBlockListIsToldOnStandardError) {
  struct Run {
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  const Run runs[] = {
      {{"--headless"}, {"QT_QPA_PLATFORM=offscreen"}},  // a display, but no window asked for
      {{}, {}},                                         // no display at all
      {{}, {"LANG=C"}},                                 // a locale without an encoding: UTF-8
  };
  for (const Run& r : runs) {
    harness::TempDir dir;
    harness::WriteFile(dir / "TVN.ini", "[Torvane]\nJunkSW=1\nblocklistfile=nothere.txt\n");
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"--port", std::to_string(harness::FreePort())});
    pid_t pid = spawn(dir, args, r.env);
    EXPECT_EQ(wait_exit(pid, 20000), 1);
    EXPECT_EQ(harness::ReadFile(dir / "stderr.txt"),
              utf8(u8"[Torvane 警告] ブロックリストファイル(nothere.txt)が見つかりません。\nこのファイルの指定を変更して下さい。\n"));
    EXPECT_NE(harness::ReadFile(dir / "TVN.ini").find("\nJunkSW=0\n"), std::string::npos);
  }
}

}  // namespace
