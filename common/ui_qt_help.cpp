/*
 * Builds and reuses one help window for each help folder: a splitter holding a tab widget (a
 * contents tree read from contents.txt and a keyword list read from index.txt) beside a text
 * browser. Picking an item in either tab calls Show. Show loads the item's page, which is a path
 * relative to the folder with an optional "#anchor", and records it. UiQtShowHelp keeps the
 * windows in a static map and calls Open on the folder's window. Open clears the recorded page,
 * picks a tab, types the keyword and shows the given page. UiQtShowHelp then returns whatever page
 * was recorded.
 */
#include "ui_qt_help.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "ui_backend.h"

namespace {

class HelpWin : public QWidget {
 public:
  explicit HelpWin(const std::string& folder) : folder_(QString::fromStdString(folder)) {
    resize(860, 560);
    auto* split = new QSplitter(this);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(split);
    tabs_ = new QTabWidget(split);
    view_ = new QTextBrowser(split);
    view_->setOpenLinks(true);
    split->setStretchFactor(1, 3);

    toc_ = new QTreeWidget;
    toc_->setHeaderHidden(true);
    std::vector<QTreeWidgetItem*> parents;
    for (const auto& e : ui_help_list(folder + "/contents.txt")) {
      // parents holds the chain of open ancestors, and truncating it to the entry's depth makes
      // the last survivor the parent. For example, depths 0, 1, 1 give one top-level item with two
      // children, because the second depth-1 entry cuts the chain back to one item.
      parents.resize(std::min<size_t>(parents.size(), e.depth));
      auto* item = parents.empty() ? new QTreeWidgetItem(toc_) : new QTreeWidgetItem(parents.back());
      item->setText(0, QString::fromStdString(e.title));
      item->setData(0, Qt::UserRole, QString::fromStdString(e.page));
      parents.push_back(item);
    }
    toc_->expandAll();
    // The signal passes null when the current item is cleared, so only a real item loads a page.
    connect(toc_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* it) {
      if (it) Show(it->data(0, Qt::UserRole).toString());
    });
    tabs_->addTab(toc_, QString::fromUtf8("目次"));

    auto* keys = new QWidget;
    auto* col = new QVBoxLayout(keys);
    key_ = new QLineEdit(keys);
    index_ = new QListWidget(keys);
    col->addWidget(key_);
    col->addWidget(index_);
    for (const auto& e : ui_help_list(folder + "/index.txt")) {
      auto* item = new QListWidgetItem(QString::fromStdString(e.title), index_);
      item->setData(Qt::UserRole, QString::fromStdString(e.page));
    }
    connect(key_, &QLineEdit::textChanged, this, [this](const QString& k) {
      // Selects the first entry whose title starts with the typed text, ignoring case. Typing "BE"
      // selects "beta". When nothing matches, the current row stays as it was, so no page is
      // shown.
      for (int i = 0; i < index_->count(); ++i)
        if (index_->item(i)->text().startsWith(k, Qt::CaseInsensitive)) return index_->setCurrentRow(i);
    });
    connect(index_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* it) {
      if (it) Show(it->data(Qt::UserRole).toString());
    });
    tabs_->addTab(keys, QString::fromUtf8("キーワード"));
  }

  void Open(const QString& page, const QString& keyword, bool index) {
    // Cleared first, so Shown reports a page only if this call loaded one. Show can run here
    // through the keyword list's selection as well as through the page argument.
    shown_.clear();
    // The keyword tab is the second one added, at index 1.
    tabs_->setCurrentIndex(index ? 1 : 0);
    if (index) key_->setText(keyword);
    if (!page.isEmpty()) Show(page);
    show();
    raise();
  }

  // The page this call showed ("" when it showed none).
  QString Shown() const { return shown_; }

 private:
  void Show(const QString& page) {
    // "help/b.html#two" splits into the file "help/b.html" and the anchor "two". Without a '#',
    // the anchor is empty.
    QString file = page.section('#', 0, 0), anchor = page.section('#', 1);
    QUrl url = QUrl::fromLocalFile(folder_ + "/" + file);
    if (!anchor.isEmpty()) url.setFragment(anchor);
    view_->setSource(url);
    // A page that loads nothing leaves the document empty, so the call reports "" rather than the
    // requested page.
    shown_ = view_->document()->isEmpty() ? QString() : page;
    setWindowTitle(view_->documentTitle());
  }

  QString folder_;
  QTabWidget* tabs_;
  QTreeWidget* toc_;
  QLineEdit* key_;
  QListWidget* index_;
  QTextBrowser* view_;
  QString shown_;
};

}  // namespace

std::string UiQtShowHelp(const std::string& folder, const std::string& page, const std::string& keyword_utf8,
                         bool index) {
  // Windows live for the whole run and are reused per folder. The reference binds to the map slot,
  // so storing the new window fills the map.
  static std::map<std::string, HelpWin*> windows;
  HelpWin*& w = windows[folder];
  if (!w) w = new HelpWin(folder);
  w->Open(QString::fromStdString(page), QString::fromStdString(keyword_utf8), index);
  return w->Shown().toStdString();
}
