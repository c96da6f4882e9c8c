// The Qt backend. Compiled with a UTF-8 execution character set (Qt's headers need it); every
// text from the programs is Shift-JIS and goes through qs()/sj() at this edge.
#include "ui_qt.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <map>

#include "sjis.h"
#include "ui_backend.h"
#include "ui_qt_help.h"

namespace {

// Text crosses between the programs' Shift-JIS and Qt's UTF-16 by way of UTF-8 in both directions.
QString qs(const std::string& sjis) { return QString::fromStdString(SjisToUtf8(sjis)); }
std::string sj(const QString& s) { return Utf8ToSjis(s.toStdString()); }
// UiColor holds red in its low byte, then green, then blue: 0x0000FF is pure red.
QColor qc(UiColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A font by the programs' name, falling back on the Japanese fonts the machine has.
QFont ui_font(const std::string& family, int point_size, int pixel_size) {
  // The programs' family comes first, followed by the fallbacks in order. A positive pixel size
  // wins; otherwise the point size is used.
  QFont f;
  QStringList families;
  if (!family.empty()) families << qs(family);
  families << "IPAPGothic" << "IPAGothic" << "Noto Sans CJK JP";
  f.setFamilies(families);
  if (pixel_size > 0) f.setPixelSize(pixel_size);
  else f.setPointSize(point_size);
  return f;
}

class MainWin;

// The client area: shows the off-screen picture from the window's origin.
class Canvas : public QWidget {
 public:
  // The window record is kept raw; Forget clears it so that events arriving after the record is
  // destroyed draw only white and report nothing.
  Canvas(UiWnd w, QWidget* parent) : QWidget(parent), w_(w) {}
  void Forget() { w_ = nullptr; }
  QImage image;
  QFont font;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    // The background fills the whole widget first, so areas the picture does not cover show
    // canvas_bg. The picture is drawn shifted by the origin: with origin (100, 50), picture pixel
    // (100, 50) lands at the top-left corner.
    p.setClipRegion(e->region());
    p.fillRect(rect(), w_ ? qc(w_->canvas_bg) : Qt::white);
    if (w_) p.drawImage(-w_->origin_x, -w_->origin_y, image);
  }
  void resizeEvent(QResizeEvent*) override {
    // The size reported is the canvas's own, which leaves out the menu, the scroll bars and the
    // status bar.
    if (w_) ui_user_resized(w_, width(), height());
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (w_ && w_->events.context) w_->events.context(0, e->pos().x(), e->pos().y());
  }

 private:
  UiWnd w_;
};

class MainWin : public QMainWindow {
 public:
  // The canvas sits at grid cell (0,0), the vertical bar to its right and the horizontal bar below
  // it. Both bars stay hidden until ScrollChanged finds a range larger than a page.
  explicit MainWin(UiWnd w) : w_(w) {
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    canvas = new Canvas(w, central);
    bars[UI_HORZ] = new QScrollBar(Qt::Horizontal, central);
    bars[UI_VERT] = new QScrollBar(Qt::Vertical, central);
    grid->addWidget(canvas, 0, 0);
    grid->addWidget(bars[UI_VERT], 0, 1);
    grid->addWidget(bars[UI_HORZ], 1, 0);
    for (int b = 0; b < 2; ++b) {
      bars[b]->hide();
      // Every bar action goes through Scrolled; releasing the thumb also reports its final
      // position as a thumb-position command.
      connect(bars[b], &QAbstractSlider::actionTriggered, this, [this, b](int a) { Scrolled(b, a); });
      connect(bars[b], &QAbstractSlider::sliderReleased, this, [this, b] {
        if (w_) ui_user_scrolled(w_, b, UI_SB_THUMBPOSITION, bars[b]->sliderPosition());
      });
    }
    setCentralWidget(central);
  }
  // Called before the window is deleted, so that later events reach neither the record nor the
  // canvas's copy of it.
  void Forget() {
    w_ = nullptr;
    canvas->Forget();
  }
  UiWnd w() const { return w_; }

  Canvas* canvas;
  QScrollBar* bars[2];
  // One slot per entry of the record's menu, null where the entry has no action (submenus,
  // separators, or entries under a missing menu).
  std::vector<QAction*> actions;  // by menu index
  std::vector<QLabel*> parts;
  // Created on first use per id and kept, stopped rather than deleted when the program drops the
  // timer.
  std::map<int, QTimer*> timers;

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Qt never closes the window by itself. The program's close handler decides, or without one
    // the window is destroyed through the layer.
    e->ignore();
    if (!w_) return;
    if (w_->events.close) w_->events.close();
    else UiDestroyWindow(w_);
  }
  void changeEvent(QEvent* e) override {
    // Keeps the record's minimized flag in step with the window state.
    if (e->type() == QEvent::WindowStateChange && w_) w_->minimized = isMinimized();
    QMainWindow::changeEvent(e);
  }

 private:
  // The program moves the bar itself (UiSetScroll): Qt's own move is taken back first.
  void Scrolled(int b, int action) {
    if (!w_) return;
    int code;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: code = UI_SB_LINEDOWN; break;
      case QAbstractSlider::SliderSingleStepSub: code = UI_SB_LINEUP; break;
      case QAbstractSlider::SliderPageStepAdd: code = UI_SB_PAGEDOWN; break;
      case QAbstractSlider::SliderPageStepSub: code = UI_SB_PAGEUP; break;
      case QAbstractSlider::SliderToMinimum: code = UI_SB_TOP; break;
      case QAbstractSlider::SliderToMaximum: code = UI_SB_BOTTOM; break;
      case QAbstractSlider::SliderMove: code = UI_SB_THUMBTRACK; break;
      // Actions not in the table above do nothing.
      default: return;
    }
    // Qt has already moved the slider position when it reports the action. The new position is
    // kept as the thumb value, the bar is put back to the record's position with signals blocked,
    // and only then is the command reported. For example, at pos 10 a line down is reported as
    // LINEDOWN with thumb 11 while the bar still shows 10, until the program moves it.
    int thumb = bars[b]->sliderPosition();
    {
      QSignalBlocker block(bars[b]);
      bars[b]->setSliderPosition(w_->scroll[b].pos);
    }
    ui_user_scrolled(w_, b, code, thumb);
  }

  UiWnd w_;
};

class Dlg : public QDialog {
 public:
  Dlg(UiWnd d, QWidget* parent) : QDialog(parent), d_(d) {}
  void Forget() { d_ = nullptr; }

 protected:
  // Escape and the close box are button 2, as the programs expect.
  void reject() override {
    // Cancel goes through the dialog's button logic, so the program's handler may refuse it. Only
    // a dialog whose record is gone falls back to Qt's own reject; a dialog that has already ended
    // does nothing.
    if (d_ && d_->open) ui_dialog_command(d_, UI_IDCANCEL);
    else if (!d_) QDialog::reject();
  }

 private:
  UiWnd d_;
};

// Both return null for a null record. main_of also returns null for a dialog, so window-only
// operations skip dialogs.
MainWin* main_of(UiWnd w) { return w && !w->dialog ? static_cast<MainWin*>(w->native) : nullptr; }
QWidget* widget_of(UiWnd w) { return static_cast<QWidget*>(w ? w->native : nullptr); }

// Runs the script's answers on a shown dialog; then, while scripting, its default.
void drive_dialog(UiWnd d) {
  // The same order of steps as the console backend's RunModal: script answers, then the default
  // button, then button 2.
  while (d->open && ui_script_drive(d)) {
  }
  if (d->open) ui_dialog_command(d, ui_default_button(d));
  if (d->open) UiEndDialog(d, UI_IDCANCEL);
}

class QtBackend : public UiBackend {
 public:
  explicit QtBackend(QApplication* app) : app_(app) {}

  int MessageBox(const std::string& text, const std::string& title, unsigned flags, int scripted) override {
    // A box asked for from another thread is shown on the GUI thread through a blocking Send. r
    // keeps UI_IDOK only if the work never runs.
    if (QThread::currentThread() != app_->thread()) {
      int r = UI_IDOK;
      Send([&] { r = MessageBox(text, title, flags, scripted); });
      return r;
    }
    static const QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Critical, QMessageBox::Question,
                                              QMessageBox::Warning, QMessageBox::Information};
    // The icon comes from bits 4 to 7 of the flags, capped at 4: 0x30 picks Warning, and any value
    // from 4 up picks Information.
    QMessageBox box(icons[std::min(4u, (flags >> 4) & 0xF)], qs(title), qs(text));
    box.setWindowModality(Qt::ApplicationModal);
    std::map<QAbstractButton*, int> ids;
    auto add = [&](const char* label, QMessageBox::ButtonRole role, int id) {
      ids[box.addButton(QString::fromUtf8(label), role)] = id;
    };
    // The low four bits choose the buttons: Yes/No for both yes-no kinds, otherwise OK, plus
    // Cancel for the two kinds that name it.
    unsigned kind = flags & 0xF;
    if (kind == UI_YESNO || kind == UI_YESNOCANCEL) {
      add("はい(&Y)", QMessageBox::YesRole, UI_IDYES);
      add("いいえ(&N)", QMessageBox::NoRole, UI_IDNO);
    } else {
      add("OK", QMessageBox::AcceptRole, UI_IDOK);
    }
    if (kind == UI_OKCANCEL || kind == UI_YESNOCANCEL) add("キャンセル", QMessageBox::RejectRole, UI_IDCANCEL);
    for (auto& [b, id] : ids)
      if (id == ui_box_default(flags)) box.setDefaultButton(static_cast<QPushButton*>(b));
    if (scripted >= 0) {
      // The zero timer fires inside the box's own exec loop, after the box is shown. A scripted id
      // the box lacks closes the box without a clicked button, which leads to the fallback answer
      // below.
      QTimer::singleShot(0, &box, [&] {
        for (auto& [b, id] : ids)
          if (id == scripted) return b->click();
        box.done(0);  // an answer this box does not have
      });
    }
    box.exec();
    auto it = ids.find(box.clickedButton());
    if (it != ids.end()) return it->second;
    // Ended without an answer (the program is quitting): the answer that changes nothing.
    return kind == UI_YESNO ? UI_IDNO : kind == UI_OK ? UI_IDOK : UI_IDCANCEL;
  }

  void CreateWindow(UiWnd w) override {
    // The menu is built before the first show. The size falls back to 640×480, and the position is
    // applied only when the spec gives one.
    auto* m = new MainWin(w);
    w->native = m;
    m->setWindowTitle(qs(w->spec.title));
    if (w->spec.icon) m->setWindowIcon(QIcon(QPixmap(w->spec.icon)));
    BuildMenu(m, w);
    int width = w->spec.width > 0 ? w->spec.width : 640, height = w->spec.height > 0 ? w->spec.height : 480;
    m->resize(width, height);
    if (w->spec.x != UI_DEFAULT_POS) m->move(w->spec.x, w->spec.y);
  }
  void ShowWindow(UiWnd w) override {
    MainWin* m = main_of(w);
    switch (w->spec.show) {
      case UI_SHOW_MINIMIZED: m->showMinimized(); break;
      case UI_SHOW_MAXIMIZED: m->showMaximized(); break;
      default: m->show(); break;
    }
    // Laying out at once gives the canvas its size, so the resize has already been reported when
    // ShowWindow returns.
    Settle(m);
  }
  void DestroyWindow(UiWnd w) override {
    MainWin* m = main_of(w);
    if (!m) return;
    // The order matters: the record is forgotten and the control signals cut first, so nothing
    // during teardown reaches the record. The timers stop, and the widget is deleted later because
    // this call may come from one of the window's own event handlers.
    m->Forget();
    Unhook(w);
    for (auto& [id, t] : m->timers) t->stop();
    m->hide();
    m->deleteLater();
    w->native = nullptr;
  }
  void MoveWindow(UiWnd w, int x, int y, int width, int height) override {
    if (MainWin* m = main_of(w)) {
      m->move(x, y);
      m->resize(width, height);
      Settle(m);
    }
  }

  int Run() override {
    // A Quit that came before Run makes Run return its code at once, without entering Qt's loop.
    if (!quit_) {
      running_ = true;
      code_ = app_->exec();
      running_ = false;
    }
    quit_ = false;
    return code_;
  }
  // Qt remembers an exit asked for outside its loop and would end every later modal loop at
  // once; outside the loop the quit waits for the next Run.
  void Quit(int code) override {
    quit_ = true;
    code_ = code;
    // Qt's exit is called only while its loop runs; otherwise quit_ carries the request to the
    // next Run.
    if (running_) app_->exit(code);
  }
  void Post(std::function<void()> fn) override { QMetaObject::invokeMethod(app_, std::move(fn), Qt::QueuedConnection); }
  void Send(std::function<void()> fn) override {
    // Called on the GUI thread, a blocking queued call would wait for itself, so the work runs
    // directly.
    if (QThread::currentThread() == app_->thread()) return fn();
    QMetaObject::invokeMethod(app_, std::move(fn), Qt::BlockingQueuedConnection);
  }

  void MenuChanged(UiWnd w, int index) override {
    MainWin* m = main_of(w);
    // Entries without an action (submenus, separators) have nothing to update.
    if (!m || !m->actions[index]) return;
    const UiMenuState& s = w->menu[index];
    // An action becomes checkable the first time it is checked and stays checkable, so it can
    // later show an unchecked mark.
    m->actions[index]->setCheckable(m->actions[index]->isCheckable() || s.checked);
    m->actions[index]->setChecked(s.checked);
    m->actions[index]->setEnabled(s.enabled);
  }
  int PopupMenu(UiWnd w, const std::vector<UiMenuState>& items, int x, int y, int scripted) override {
    QMenu menu(widget_of(w));
    std::map<QAction*, int> ids;
    std::vector<QMenu*> stack{&menu};
    for (const auto& it : items) {
      // The stack keeps depth+1 menus at most and never drops the root. An entry deeper than the
      // open submenus goes into the innermost one: with [root, sub] open, a depth-0 entry goes
      // into root and a depth-5 entry into sub.
      stack.resize(std::max<size_t>(1, std::min<size_t>(stack.size(), it.depth + 1)));
      QMenu* into = stack.back();
      // A negative id is a separator, 0 opens a submenu taking the entries that follow, and a
      // positive id is a choosable item.
      if (it.id < 0) into->addSeparator();
      else if (it.id == 0) stack.push_back(into->addMenu(qs(it.text)));
      else ids[into->addAction(qs(it.text))] = it.id;
    }
    // A scripted choice never shows the menu: the id is returned if some item has it, else 0. A
    // scripted 0 also returns 0.
    if (scripted >= 0) {
      for (auto& [a, id] : ids)
        if (id == scripted) return id;
      return 0;
    }
    MainWin* m = main_of(w);
    // The program's coordinates are relative to the canvas; without a main window they are used as
    // screen coordinates.
    QPoint at = m ? m->canvas->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    QAction* chosen = menu.exec(at);
    return chosen ? ids[chosen] : 0;
  }

  void CanvasChanged(UiWnd w, bool reset) override {
    MainWin* m = main_of(w);
    if (!m) return;
    Canvas* c = m->canvas;
    if (reset) {
      // A reset builds a new picture of at least 1×1, fills it with the background, and replays
      // every run in order with the new font. Any other change draws only the newest run onto the
      // existing picture. Neither case repaints the widget; Invalidate does that.
      c->image = QImage(std::max(1, w->canvas_w), std::max(1, w->canvas_h), QImage::Format_RGB32);
      c->image.fill(qc(w->canvas_bg));
      c->font = ui_font(w->canvas_font, 0, w->canvas_font_px);
      for (const auto& r : w->runs) Draw(c, r);
    } else if (!w->runs.empty()) {
      Draw(c, w->runs.back());
    }
  }
  void Invalidate(UiWnd w) override {
    if (MainWin* m = main_of(w)) m->canvas->update();
  }
  void StatusChanged(UiWnd w) override {
    MainWin* m = main_of(w);
    if (!m) return;
    QStatusBar* bar = m->statusBar();
    // Labels are removed or added until there is exactly one per edge in the record.
    while (m->parts.size() > w->status_edges.size()) {
      delete m->parts.back();
      m->parts.pop_back();
    }
    while (m->parts.size() < w->status_edges.size()) {
      auto* l = new QLabel(bar);
      l->setFrameShape(QFrame::Panel);
      l->setFrameShadow(QFrame::Sunken);
      bar->addWidget(l);
      m->parts.push_back(l);
    }
    int left = 0;
    for (size_t i = 0; i < m->parts.size(); ++i) {
      // A non-negative edge is the right edge of its part in pixels, so the part's width is the
      // distance from the previous edge: edges {100, 250, -1} give widths 100 and 150, and the
      // last part stretches. A stretching part is added again with stretch 1 and shown again,
      // because removing it hid it.
      int edge = w->status_edges[i];
      if (edge >= 0) {
        m->parts[i]->setFixedWidth(std::max(0, edge - left));
        left = edge;
      } else {
        m->parts[i]->setMinimumWidth(0);
        m->parts[i]->setMaximumWidth(QWIDGETSIZE_MAX);
        bar->removeWidget(m->parts[i]);
        bar->addWidget(m->parts[i], 1);
        m->parts[i]->show();
      }
      m->parts[i]->setText(qs(w->status_texts[i]));
    }
    Settle(m);
  }
  int StatusHeight(UiWnd w) override {
    MainWin* m = main_of(w);
    // Without parts the status bar counts as zero height, even though Qt may have created it.
    return m && !m->parts.empty() ? m->statusBar()->sizeHint().height() : 0;
  }
  void ScrollChanged(UiWnd w, int b) override {
    MainWin* m = main_of(w);
    if (!m) return;
    const UiScrollInfo& s = w->scroll[b];
    QScrollBar* bar = m->bars[b];
    QSignalBlocker block(bar);
    // The record uses the range of the whole content and Qt the range of the thumb's start. min 0,
    // max 99, page 10 gives Qt a range of 0..90 with a page step of 10. The bar shows only when
    // the content (100) exceeds a page (10). Signals are blocked so these settings are not
    // reported as scrolling.
    int page = std::max(s.page, 1);
    bar->setRange(s.min, std::max(s.min, s.max - page + 1));
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setValue(s.pos);
    bool shown = s.max - s.min + 1 > page;
    // The layout is redone only when the bar appears or disappears, since that changes the canvas
    // size.
    if (bar->isVisibleTo(m) != shown) {
      bar->setVisible(shown);
      Settle(m);
    }
  }
  void TimerChanged(UiWnd w, int id) override {
    MainWin* m = main_of(w);
    if (!m) return;
    // The reference creates a null slot for a new id. A missing id in the record stops the timer;
    // otherwise the timer is created once, owned by the window, and restarted with the current
    // period.
    QTimer*& t = m->timers[id];
    auto it = w->timers.find(id);
    if (it == w->timers.end()) {
      if (t) t->stop();
      return;
    }
    if (!t) {
      t = new QTimer(m);
      QObject::connect(t, &QTimer::timeout, m, [m, id] {
        // Checks the record at every tick, so a forgotten window never reaches the program.
        if (m->w() && m->w()->events.timer) m->w()->events.timer(id);
      });
    }
    t->start(it->second);
  }

  void CreateDialog(UiWnd d, UiWnd owner) override {
    // The dialog is owned by its owner's widget, has the fixed client size from the record, and
    // gets widgets for the controls already in the record. A modeless dialog is shown and painted
    // at once; a modal one waits for RunModal.
    auto* q = new Dlg(d, widget_of(owner));
    d->native = q;
    q->setWindowTitle(qs(d->title));
    q->setFont(ui_font(d->font, d->dspec.point_size, 0));
    q->setFixedSize(d->client_w, d->client_h);
    for (auto& c : d->ctls) ControlAdded(d, c);
    if (!d->modal) {
      q->show();
      q->repaint();
    }
  }
  void RunModal(UiWnd d) override {
    auto* q = static_cast<Dlg*>(d->native);
    // Scripted answers are driven from inside the dialog's own exec loop, once it is running.
    if (ui_scripting()) QTimer::singleShot(0, q, [d] { drive_dialog(d); });
    q->exec();
    // An exec that ended while the record was still open was not ended by the layer, so the record
    // is closed as cancelled.
    if (d->open) {  // ended from outside (the program is quitting)
      d->open = false;
      d->result = UI_IDCANCEL;
    }
  }
  void EndDialog(UiWnd d) override {
    auto* q = static_cast<Dlg*>(d->native);
    // A modal dialog leaves its exec with the record's result; a modeless one is only hidden.
    if (d->modal) q->done(d->result);
    else q->hide();
  }
  void DestroyDialog(UiWnd d) override {
    auto* q = static_cast<Dlg*>(d->native);
    q->Forget();
    Unhook(d);
    q->hide();
    q->deleteLater();
  }

  void ControlAdded(UiWnd w, UiCtl& c) override {
    // Controls of a main window are children of the canvas, so their coordinates are relative to
    // the client area.
    QWidget* parent = w->dialog ? widget_of(w) : static_cast<QWidget*>(main_of(w)->canvas);
    QWidget* x = nullptr;
    // The lambdas keep this pointer; it stays valid because the record's controls never move.
    UiCtl* cp = &c;
    switch (c.def.kind) {
      case UI_LABEL: {
        auto* l = new QLabel(parent);
        l->setWordWrap(true);
        l->setAlignment((c.def.style & UI_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        x = l;
        break;
      }
      case UI_EDIT: {
        auto* e = new QLineEdit(parent);
        if (c.def.limit > 0) e->setMaxLength(c.def.limit);
        if (c.def.style & UI_DIGITS) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        // textEdited fires only for the user's edits, not for setText. The layer stores the value;
        // if it kept something else, for example text cut at the limit, the widget is set back to
        // what the record holds.
        QObject::connect(e, &QLineEdit::textEdited, e, [w, cp, e](const QString& t) {
          ui_user_typed(w, *cp, sj(t));
          if (qs(cp->text) != e->text()) e->setText(qs(cp->text));  // what the limit kept
        });
        x = e;
        break;
      }
      case UI_CHECK:
      case UI_RADIO: {
        QAbstractButton* b = c.def.kind == UI_CHECK ? static_cast<QAbstractButton*>(new QCheckBox(parent))
                                                    : new QRadioButton(parent);
        // Clicking an on radio button unchecks it under this setting.
        b->setAutoExclusive(false);  // the layer keeps the groups
        QObject::connect(b, &QAbstractButton::clicked, b, [w, cp, b](bool on) {
          // A check box is reported only when its state differs from the record, a radio button
          // only when it was turned on. Either way the widget is then set, with signals blocked,
          // to whatever the layer stored.
          if (cp->def.kind == UI_CHECK ? on != cp->checked : on) ui_user_clicked(w, *cp);
          QSignalBlocker block(b);
          b->setChecked(cp->checked);
        });
        x = b;
        break;
      }
      case UI_TRACKBAR: {
        auto* s = new QSlider(c.def.style & UI_VERTICAL ? Qt::Vertical : Qt::Horizontal, parent);
        s->setRange(c.def.lo, c.def.hi);
        s->setTickInterval(c.def.tick);
        s->setSingleStep(1);
        s->setPageStep(std::max(1, c.def.tick));
        s->setTickPosition(c.def.tick > 0 ? QSlider::TicksBothSides : QSlider::NoTicks);
        // Windows' vertical track bars have their minimum at the top.
        if (c.def.style & UI_VERTICAL) s->setInvertedAppearance(true);
        // The comparison with the record skips value changes that only echo the stored position.
        QObject::connect(s, &QSlider::valueChanged, s, [w, cp](int v) {
          if (v != cp->pos) ui_user_slid(w, *cp, v);
        });
        x = s;
        break;
      }
      case UI_GROUP:
        x = new QGroupBox(parent);
        break;
      case UI_BUTTON: {
        auto* b = new QPushButton(parent);
        // The default mark comes only from the style; auto-default is off so that focus never
        // moves the default to another button.
        b->setDefault(c.def.style & UI_DEFBUTTON);
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, b, [w, cp] { ui_user_clicked(w, *cp); });
        x = b;
        break;
      }
      case UI_BITMAP: {
        auto* l = new QLabel(parent);
        if (c.def.image) l->setPixmap(QPixmap(c.def.image));
        x = l;
        break;
      }
      case UI_FRAME: {
        auto* f = new QFrame(parent);
        f->setFrameShape(QFrame::Box);
        // The frame is only drawn and lets clicks through to the controls beneath it.
        f->setAttribute(Qt::WA_TransparentForMouseEvents);
        x = f;
        break;
      }
    }
    c.native = x;
    x->setProperty("ui_id", c.def.id);
    // Geometry and value come from the record. A group box is then lowered beneath its sibling
    // widgets so it does not cover controls made before it.
    ControlChanged(w, c);
    if (c.def.kind == UI_GROUP) x->lower();
    x->show();
  }

  void ControlChanged(UiWnd, UiCtl& c) override {
    auto* x = static_cast<QWidget*>(c.native);
    if (!x) return;
    // Signals are blocked so that showing the record's value is never reported back as a user
    // action.
    QSignalBlocker block(x);
    x->setGeometry(c.def.x, c.def.y, c.def.w, c.def.h);
    QString t = qs(c.text);
    switch (c.def.kind) {
      case UI_LABEL: static_cast<QLabel*>(x)->setText(t); break;
      case UI_EDIT:
        // Setting an edit's text only when it differs keeps the cursor where the user left it.
        if (static_cast<QLineEdit*>(x)->text() != t) static_cast<QLineEdit*>(x)->setText(t);
        break;
      case UI_CHECK:
      case UI_RADIO:
      case UI_BUTTON:
        static_cast<QAbstractButton*>(x)->setText(t);
        static_cast<QAbstractButton*>(x)->setChecked(c.checked);
        break;
      case UI_TRACKBAR: static_cast<QSlider*>(x)->setValue(c.pos); break;
      case UI_GROUP: static_cast<QGroupBox*>(x)->setTitle(t); break;
      default: break;
    }
  }

  bool FileDialog(UiWnd owner, const UiFileDialogSpec& spec, const std::string& initial, std::string* path,
                  int scripted) override {
    QFileDialog dlg(widget_of(owner), qs(spec.title), qs(initial));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(spec.must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // "*.*" means every file, as on Windows.
    std::string pattern = std::string(spec.filter_pattern) == "*.*" ? "*" : spec.filter_pattern;
    dlg.setNameFilter(qs(spec.filter_name) + " (" + qs(pattern) + ")");
    std::string ext = spec.default_ext;
    // A default suffix is set unless it is empty or "*"; a preset file name is selected when it is
    // not empty.
    if (!ext.empty() && ext != "*") dlg.setDefaultSuffix(qs(ext));
    if (*spec.file_name) dlg.selectFile(qs(spec.file_name));
    return RunFileDialog(dlg, path, scripted);
  }
  bool FolderDialog(UiWnd owner, const std::string& title, const std::string& initial, std::string* path,
                    int scripted) override {
    QFileDialog dlg(widget_of(owner), qs(title), qs(initial));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::Directory);
    return RunFileDialog(dlg, path, scripted);
  }
  std::string Help(const std::string& folder, const std::string& page, const std::string& keyword,
                   bool index) override {
    return UiQtShowHelp(folder, page, SjisToUtf8(keyword), index);
  }

  void TestMenu(UiWnd w, int id) override {
    MainWin* m = main_of(w);
    // Triggering the action runs the same slot as a user's choice, including putting the check
    // mark back.
    for (size_t i = 0; m && i < w->menu.size(); ++i)
      if (w->menu[i].id == id && m->actions[i]) return m->actions[i]->trigger();
  }
  void TestClose(UiWnd w) override {
    // Goes through closeEvent, so the program's close handler runs as for a real close.
    if (MainWin* m = main_of(w)) m->close();
  }
  void TestScroll(UiWnd w, int b, int code, int thumb) override {
    MainWin* m = main_of(w);
    if (!m) return;
    // Any bar number other than 0 or 1 is folded onto one of the two bars.
    QScrollBar* bar = m->bars[b & 1];
    switch (code) {
      case UI_SB_LINEUP: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
      case UI_SB_LINEDOWN: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
      case UI_SB_PAGEUP: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
      case UI_SB_PAGEDOWN: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
      case UI_SB_TOP: bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
      case UI_SB_BOTTOM: bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
      // Every code without a case above is treated as a thumb drag; the slider is pressed and
      // released around the move, as the user would.
      default:  // a drag of the thumb to `thumb`, then its release
        bar->setSliderDown(true);
        bar->setSliderPosition(thumb);
        bar->setSliderDown(false);
        break;
    }
  }
  void TestType(UiWnd, UiCtl& c, const std::string& text) override {
    auto* e = static_cast<QLineEdit*>(c.native);
    // Selecting everything and pressing Delete empties the field. Each character is then sent as
    // its own key press, so textEdited fires per character and the limit and digits validator act
    // as they do for a user.
    e->setFocus();
    e->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(e, &del);
    for (QChar ch : qs(text)) {  // one key at a time, as typed
      QKeyEvent type(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(e, &type);
    }
  }
  void TestClick(UiWnd, UiCtl& c) override {
    // Only buttons are clicked; a click on any other control does nothing.
    if (auto* b = qobject_cast<QAbstractButton*>(static_cast<QWidget*>(c.native))) b->click();
  }
  void TestSlide(UiWnd, UiCtl& c, int pos) override {
    auto* s = static_cast<QSlider*>(c.native);
    // Pressing and releasing around the move makes Qt treat it as a drag of the handle.
    s->setSliderDown(true);
    s->setSliderPosition(pos);
    s->setSliderDown(false);
  }
  void TestResize(UiWnd w, int width, int height) override {
    MainWin* m = main_of(w);
    if (!m) return;
    // The size given is the canvas's. The difference between window and canvas covers the menu,
    // bars and status bar, so it is added back.
    QSize extra = m->size() - m->canvas->size();
    m->resize(width + extra.width(), height + extra.height());
    Settle(m);
  }
  std::string TestMenuText(UiWnd w, int id) override {
    MainWin* m = main_of(w);
    for (size_t i = 0; m && i < w->menu.size(); ++i)
      if (w->menu[i].id == id && m->actions[i]) return sj(m->actions[i]->text());
    return "";
  }
  bool TestMinimized(UiWnd w) override {
    MainWin* m = main_of(w);
    return m && m->isMinimized();
  }
  std::vector<std::string> TestControls(UiWnd w) override {
    std::vector<std::string> out;
    for (auto& c : w->ctls) {
      auto* x = static_cast<QWidget*>(c.native);
      UiControl def = c.def;
      std::string text;
      bool on = false;
      int pos = 0;
      if (auto* l = qobject_cast<QLabel*>(x)) text = sj(l->text());
      if (auto* e = qobject_cast<QLineEdit*>(x)) {
        text = sj(e->text());
        // Qt's default maximum length of 32767 is reported as no limit, and the style is rebuilt
        // only from what the widget shows.
        def.limit = e->maxLength() == 32767 ? 0 : e->maxLength();
        def.style = e->validator() ? static_cast<unsigned>(UI_DIGITS) : 0u;
      }
      if (auto* b = qobject_cast<QAbstractButton*>(x)) {
        text = sj(b->text());
        on = b->isChecked();
      }
      if (auto* g = qobject_cast<QGroupBox*>(x)) text = sj(g->title());
      if (auto* s = qobject_cast<QSlider*>(x)) {
        def.lo = s->minimum();
        def.hi = s->maximum();
        def.tick = s->tickInterval();
        // A slider counts as vertical only when it is both vertical and inverted, as ControlAdded
        // makes the vertical ones.
        def.style = s->orientation() == Qt::Vertical && s->invertedAppearance() ? static_cast<unsigned>(UI_VERTICAL) : 0u;
        pos = s->value();
      }
      out.push_back(ui_describe_control(def, text, on, pos));
    }
    return out;
  }
  bool TestGrab(UiWnd w, const std::string& path) override {
    QWidget* x = widget_of(w);
    // Renders the window's widget, dialog or main window, into a picture saved as PNG.
    return x && x->grab().save(QString::fromStdString(path), "PNG");
  }

 private:
  static void Draw(Canvas* c, const UiTextRun& r) {
    QPainter p(&c->image);
    p.setFont(c->font);
    p.setPen(qc(r.color));
    // The text is drawn from the run's point, aligned top-left and clipped at the picture's
    // bottom-right corner.
    p.drawText(QRect(r.x, r.y, c->image.width() - r.x, c->image.height() - r.y), Qt::AlignLeft | Qt::AlignTop,
               qs(r.text));
  }

  // The record goes now, the widgets a little later: nothing may reach the record meanwhile.
  static void Unhook(UiWnd w) {
    // Every signal of each control widget is cut, so no pending edit or click can run a lambda
    // that holds a pointer into the record.
    for (auto& c : w->ctls)
      if (c.native) static_cast<QObject*>(c.native)->disconnect();
  }

  // Lays the window out now, so sizes are known without waiting for the event loop.
  static void Settle(MainWin* m) {
    // Both the window's layout and the central grid are activated, in that order.
    if (m->layout()) m->layout()->activate();
    if (m->centralWidget()->layout()) m->centralWidget()->layout()->activate();
  }

  void BuildMenu(MainWin* m, UiWnd w) {
    std::vector<QMenu*> stack;
    // Each entry at depth d goes into the menu at stack[d-1]. Depth-0 entries go on the menu bar,
    // where a separator is ignored. Entries under a menu that does not exist are skipped.
    m->actions.assign(w->menu.size(), nullptr);
    for (size_t i = 0; i < w->menu.size(); ++i) {
      const UiMenuState& it = w->menu[i];
      stack.resize(std::min<size_t>(stack.size(), it.depth));
      if (it.depth == 0) {
        if (it.id == 0) stack.push_back(m->menuBar()->addMenu(qs(it.text)));
        else if (it.id > 0) m->actions[i] = m->menuBar()->addAction(qs(it.text));
        continue;
      }
      if (stack.empty()) continue;
      QMenu* into = stack.back();
      if (it.id < 0) into->addSeparator();
      else if (it.id == 0) stack.push_back(into->addMenu(qs(it.text)));
      else m->actions[i] = into->addAction(qs(it.text));
    }
    for (size_t i = 0; i < m->actions.size(); ++i) {
      QAction* a = m->actions[i];
      if (!a) continue;
      int id = w->menu[i].id;
      // The program sets check marks itself; Qt's own toggling is taken back.
      QObject::connect(a, &QAction::triggered, m, [m, a, i, id] {
        UiWnd w = m->w();
        if (!w) return;
        a->setChecked(w->menu[i].checked);
        if (w->events.command) w->events.command(id);
      });
    }
  }

  static bool RunFileDialog(QFileDialog& dlg, std::string* path, int scripted) {
    // A scripted cancel returns at once without showing the dialog.
    if (scripted == 0) return false;
    if (scripted == 1) {
      QString chosen = QString::fromStdString(SjisToUtf8(*path));
      // After exec starts, the script's path is selected and accepted through QFileDialog's own
      // accept, so a path it rejects leaves the dialog open.
      QTimer::singleShot(0, &dlg, [&dlg, chosen] {
        dlg.selectFile(chosen);
        static_cast<QDialog&>(dlg).accept();  // QFileDialog's own accept, which checks the choice
      });
    }
    // Without a scripted answer (-1) the user chooses. Only an accepted dialog with a selection
    // changes *path.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    *path = sj(dlg.selectedFiles().first());
    return true;
  }

  // running_ is true only while Qt's loop runs; quit_ and code_ hold a Quit until Run returns it.
  QApplication* app_;
  bool running_ = false;
  bool quit_ = false;
  int code_ = 0;
};

}  // namespace

// The module's entry, found by name after dlopen.
extern "C" void tvn_ui_qt_open(int* argc, char** argv) { UiQtOpen(argc, argv); }

void UiQtOpen(int* argc, char** argv) {
  // One QApplication for the process. It does not quit when the last window closes, since closing
  // is left to the programs.
  static QApplication* app = nullptr;
  if (!app) {
    app = new QApplication(*argc, argv);
    app->setQuitOnLastWindowClosed(false);
  }
  // The backend is also created once; opening again only installs it again.
  static QtBackend backend(app);
  ui_install_backend(&backend);
}

// Under LeakSanitizer: fontconfig, which Qt uses, keeps some of its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
