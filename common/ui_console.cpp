// The console backend: no window. Message boxes are printed on standard error in the locale's
// encoding and answered with their default (or the script's answer); dialogs are answered by the
// script or by pressing their default button; the message loop runs posted work and timers.
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "clock.h"
#include "sjis.h"
#include "ui_backend.h"

namespace {

class ConsoleBackend : public UiBackend {
 public:
  // The title is printed in brackets before the text, converted to the locale's encoding as one
  // string. A scripted answer of 0 or more is returned as it is, even when the box has no such
  // button; only -1 falls back to the flags' default.
  int MessageBox(const std::string& text, const std::string& title, unsigned flags, int scripted) override {
    std::string out = ToLocale("[" + title + "] " + text + "\n");
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    return scripted >= 0 ? scripted : ui_box_default(flags);
  }

  void CreateWindow(UiWnd) override {}
  void ShowWindow(UiWnd w) override {
    // A width or height of 0 or less becomes 640 or 480, and the size is reported as a resize so
    // the program learns its client area as soon as the window is shown.
    int cw = w->spec.width > 0 ? w->spec.width : 640, ch = w->spec.height > 0 ? w->spec.height : 480;
    ui_user_resized(w, cw, ch);
  }
  void DestroyWindow(UiWnd w) override {
    std::lock_guard<std::mutex> g(m_);
    // The window's timers leave the schedule so Run never fires one for a record that is gone.
    std::erase_if(timers_, [w](const Timer& t) { return t.w == w; });
  }
  void MoveWindow(UiWnd w, int, int, int width, int height) override { ui_user_resized(w, width, height); }

  int Run() override {
    // Remembered so Send can tell whether it is already on the loop's thread.
    gui_ = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(m_);
    while (!quit_) {
      // Posted work runs before any timer, one item per pass, with the lock released so the work
      // may itself Post, Quit or change timers.
      if (!posted_.empty()) {
        auto fn = std::move(posted_.front());
        posted_.pop_front();
        lk.unlock();
        fn();
        lk.lock();
        continue;
      }
      // Only the first due timer fires per pass. Its next due time counts from now, not from the
      // old due time: period 100, due 1000, now 1030 gives 1130, so a late loop never fires a
      // burst of catch-up ticks. The scan then breaks, because the callback may have changed
      // timers_.
      long long now = MonotonicMs(), next = -1;
      for (auto& t : timers_) {
        if (t.due <= now) {
          t.due = now + t.period;
          UiWnd w = t.w;
          int id = t.id;
          lk.unlock();
          if (w->events.timer) w->events.timer(id);
          lk.lock();
          next = 0;
          break;
        }
        if (next < 0 || t.due < next) next = t.due;
      }
      // A timer fired: scan again from the start.
      if (next == 0) continue;
      // No timers at all: sleep until Post, Quit or TimerChanged notifies. Otherwise sleep only
      // until the earliest due time.
      if (next < 0) cv_.wait(lk);
      else cv_.wait_for(lk, std::chrono::milliseconds(next - now));
    }
    // Cleared so a later Run loops again instead of returning at once.
    quit_ = false;
    return code_;
  }
  void Quit(int code) override {
    std::lock_guard<std::mutex> g(m_);
    quit_ = true;
    code_ = code;
    cv_.notify_all();
  }
  void Post(std::function<void()> fn) override {
    std::lock_guard<std::mutex> g(m_);
    posted_.push_back(std::move(fn));
    cv_.notify_all();
  }
  void Send(std::function<void()> fn) override {
    // On the loop's own thread, or before any Run has started, nothing else would run the posted
    // work, so waiting would never end: the work runs here instead.
    if (std::this_thread::get_id() == gui_ || gui_ == std::thread::id()) return fn();
    std::mutex done_m;
    std::condition_variable done_cv;
    bool done = false;
    // The lambda refers to this call's locals by reference; they stay alive because the call does
    // not return until done is set.
    Post([&] {
      fn();
      std::lock_guard<std::mutex> g(done_m);
      done = true;
      done_cv.notify_all();
    });
    std::unique_lock<std::mutex> lk(done_m);
    done_cv.wait(lk, [&] { return done; });
  }

  void MenuChanged(UiWnd, int) override {}
  int PopupMenu(UiWnd, const std::vector<UiMenuState>&, int, int, int scripted) override {
    // Nothing is shown: a positive scripted id is the choice, anything else is 0, nothing chosen.
    return scripted > 0 ? scripted : 0;
  }
  void CanvasChanged(UiWnd, bool) override {}
  void Invalidate(UiWnd) override {}
  void StatusChanged(UiWnd) override {}
  int StatusHeight(UiWnd) override { return 0; }
  void ScrollChanged(UiWnd, int) override {}
  void TimerChanged(UiWnd w, int id) override {
    std::lock_guard<std::mutex> g(m_);
    // Each change replaces the timer's entry. An id still in the record's map is scheduled afresh
    // one period from now; an id missing from it stays removed, which stops the timer.
    std::erase_if(timers_, [&](const Timer& t) { return t.w == w && t.id == id; });
    auto it = w->timers.find(id);
    if (it != w->timers.end()) timers_.push_back({w, id, it->second, MonotonicMs() + it->second});
    cv_.notify_all();
  }

  void CreateDialog(UiWnd, UiWnd) override {}
  void RunModal(UiWnd d) override {
    // Queued script answers are applied while any remain and the dialog stays open. Then the
    // default button is pressed, and a dialog still open after that is ended with button 2.
    while (d->open && ui_script_drive(d)) {
    }
    if (d->open) ui_dialog_command(d, ui_default_button(d));
    if (d->open) UiEndDialog(d, UI_IDCANCEL);  // the default did not end it: nobody can
  }
  void EndDialog(UiWnd) override {}
  void DestroyDialog(UiWnd) override {}
  void ControlAdded(UiWnd, UiCtl&) override {}
  void ControlChanged(UiWnd, UiCtl&) override {}

  bool FileDialog(UiWnd, const UiFileDialogSpec&, const std::string&, std::string* path, int scripted) override {
    // Only a scripted answer of 1 with a non-empty path succeeds, leaving *path as the script gave
    // it; everything else counts as cancelled.
    return scripted == 1 && !path->empty();
  }
  bool FolderDialog(UiWnd, const std::string&, const std::string&, std::string* path, int scripted) override {
    return scripted == 1 && !path->empty();
  }
  // Nothing is shown; the page is told when it exists.
  std::string Help(const std::string& folder, const std::string& page, const std::string&, bool) override {
    struct stat st;
    // Any fragment after '#' is left out of the file test but kept in the returned page:
    // "a/b.htm#x" checks folder/a/b.htm and returns "a/b.htm#x".
    std::string file = folder + "/" + page.substr(0, page.find('#'));
    return !page.empty() && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? page : "";
  }

  void TestMenu(UiWnd w, int id) override {
    if (w->events.command) w->events.command(id);
  }
  void TestClose(UiWnd w) override {
    // A window without a close handler is destroyed, as a real close would do.
    if (w->events.close) w->events.close();
    else UiDestroyWindow(w);
  }
  void TestScroll(UiWnd w, int bar, int code, int thumb) override { ui_user_scrolled(w, bar, code, thumb); }
  void TestType(UiWnd d, UiCtl& c, const std::string& text) override { ui_user_typed(d, c, text); }
  void TestClick(UiWnd d, UiCtl& c) override { ui_user_clicked(d, c); }
  void TestSlide(UiWnd d, UiCtl& c, int pos) override { ui_user_slid(d, c, pos); }
  void TestResize(UiWnd w, int width, int height) override { ui_user_resized(w, width, height); }
  std::string TestMenuText(UiWnd w, int id) override {
    // The first menu entry with that id wins; the text comes from the record because there is no
    // widget.
    for (auto& m : w->menu)
      if (m.id == id) return m.text;
    return "";
  }
  bool TestMinimized(UiWnd w) override { return w->minimized; }
  std::vector<std::string> TestControls(UiWnd w) override {
    std::vector<std::string> out;
    for (auto& c : w->ctls) out.push_back(ui_describe_control(c.def, c.text, c.checked, c.pos));
    return out;
  }
  // No picture exists to save.
  bool TestGrab(UiWnd, const std::string&) override { return false; }

 private:
  // One scheduled timer: its window, its id, its period in milliseconds, and the monotonic time in
  // milliseconds when it next fires.
  struct Timer {
    UiWnd w;
    int id;
    int period;
    long long due;
  };
  // Guards posted_, timers_, quit_ and code_ between Run and callers on other threads.
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
  std::vector<Timer> timers_;
  std::thread::id gui_;
  bool quit_ = false;
  int code_ = 0;
};

}  // namespace

UiBackend* ui_console_backend() {
  // A single instance for the whole process, built on first use.
  static ConsoleBackend b;
  return &b;
}
