#include "uDialogs.h"

#include "uApplication.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>

TDialogs::~TDialogs() = default;

namespace {
std::unique_ptr<TDialogs> &current() {
  static std::unique_ptr<TDialogs> dialogs = std::make_unique<TQtDialogs>();
  return dialogs;
}

QWidget *ownerOr(QWidget *owner) { return owner ? owner : QApplication::activeWindow(); }

// A message box at least as wide as its caption needs in the window manager's
// title bar: the caption in bold and the room of the bar's icon and buttons,
// so that a box with a short text does not cut its caption short.
class TMessageBox : public QMessageBox {
public:
  using QMessageBox::QMessageBox;

protected:
  void showEvent(QShowEvent *event) override {
    // The box sizes itself to its layout's minimum width, so a row as wide
    // as the caption needs keeps it from getting narrower.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()); grid && !FCaptionRow) {
      const QMargins m = contentsMargins() + grid->contentsMargins();
      FCaptionRow = new QSpacerItem(std::max(0, CaptionBarWidth(windowTitle(), font()) - m.left() - m.right()), 0,
                                    QSizePolicy::Fixed, QSizePolicy::Minimum);
      grid->addItem(FCaptionRow, grid->rowCount(), 0, 1, grid->columnCount());
    }
    QMessageBox::showEvent(event);
  }

private:
  QSpacerItem *FCaptionRow = nullptr;
};

// The pickers show each filter's description as given: the patterns that
// Qt's filter form adds to it stay out of sight.
void showFiltersAsGiven(QFileDialog &dlg) { dlg.setOption(QFileDialog::HideNameFilterDetails, true); }

// The extensions that a filter's patterns name ("*.htm;*.html": "htm",
// "html"); a pattern of no single extension ("*", "*.*", "page?.txt") names
// none.
QStringList patternExtensions(const QString &patterns) {
  QStringList out;
  static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
  static const QRegularExpression wildcards(QStringLiteral("[*?\\[\\]]"));
  for (const QString &pattern : patterns.split(separators, Qt::SkipEmptyParts)) {
    if (!pattern.startsWith(QLatin1String("*.")))
      continue;
    const QString ext = pattern.mid(2);
    if (!ext.isEmpty() && !ext.contains(wildcards))
      out.append(ext);
  }
  return out;
}

// The save picker: the name typed in it takes the extension of the file type
// chosen before the picker accepts it, so that what it then does with an
// existing file of that name (and what it returns) concerns the file that
// is written.
class TSaveFileDialog : public QFileDialog {
public:
  TSaveFileDialog(QWidget *owner, const TFileDialogRequest &request)
      : QFileDialog(owner, request.Title, request.InitialDir, FilterToQt(request.Filter)), FRequest(request) {}

  // The chosen file as it is written; empty while none is chosen.
  QString ChosenFile() const {
    const QStringList files = selectedFiles();
    if (files.size() != 1 || files.constFirst().isEmpty())
      return {};
    return SaveFileName(files.constFirst(), FRequest.Filter, ChosenType(), FRequest.DefaultExt);
  }

  // The file type chosen, from 0; -1 when none is.
  int ChosenType() const {
    // The filter as Qt makes it, or, with its patterns hidden, the
    // description alone.
    const QString selected = selectedNameFilter();
    if (const qsizetype i = nameFilters().indexOf(selected); i >= 0)
      return int(i);
    const QStringList parts = FRequest.Filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
      if (parts.at(i) == selected)
        return int(i / 2);
    return -1;
  }

  void accept() override {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && !QFileInfo(files.constFirst()).isDir()) {
      const QString chosen = ChosenFile();
      if (!chosen.isEmpty() && chosen != files.constFirst())
        selectFile(chosen);
    }
    QFileDialog::accept();
  }

private:
  TFileDialogRequest FRequest;
};
} // namespace

QString SaveFileName(const QString &typed, const QString &filter, int typeIndex, const QString &defaultExt) {
  const QString name = QFileInfo(typed).fileName();
  if (name.isEmpty())
    return typed;
  const QStringList parts = filter.split(u'|');
  QStringList known;
  QString chosen;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QStringList exts = patternExtensions(parts.at(i + 1));
    known += exts;
    if (i / 2 == typeIndex && !exts.isEmpty())
      chosen = exts.constFirst();
  }
  for (const QString &ext : known)
    if (name.size() > ext.size() + 1 && name.endsWith(u'.' + ext, Qt::CaseInsensitive))
      return typed;
  QString ext = chosen;
  if (ext.isEmpty()) {
    if (!QFileInfo(typed).suffix().isEmpty())
      return typed;
    ext = defaultExt.startsWith(u'.') ? defaultExt.mid(1) : defaultExt;
    if (ext.isEmpty())
      return typed;
  }
  // "name." has no extension yet: the dot it ends in is the extension's.
  return typed.endsWith(u'.') ? typed + ext : typed + u'.' + ext;
}

int CaptionBarWidth(const QString &caption, const QFont &font) {
  QFont bold = font;
  bold.setBold(true);
  const QFontMetrics fm(bold);
  const int button = fm.height() + 8; // the bar's icon and buttons are about as wide as it is high
  int width = fm.horizontalAdvance(caption) + 5 * button;
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    width = std::min(width, screen->availableGeometry().width());
  return width;
}

TDialogs &Dialogs() { return *current(); }

std::unique_ptr<TDialogs> SetDialogs(std::unique_ptr<TDialogs> dialogs) {
  std::unique_ptr<TDialogs> previous = std::move(current());
  current() = dialogs ? std::move(dialogs) : std::make_unique<TQtDialogs>();
  return previous;
}

QString FilterToQt(const QString &filter) {
  const QStringList parts = filter.split(u'|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts.at(i + 1);
    pattern.replace(u';', u' ');
    out.append(QStringLiteral("%1 (%2)").arg(parts.at(i), pattern.simplified()));
  }
  return out.join(QStringLiteral(";;"));
}

int TQtDialogs::MessageBox(QWidget *owner, const QString &text, const QString &caption, unsigned flags) {
  TMessageBox box(ownerOr(owner));
  box.setWindowTitle(caption);
  box.setText(text);
  switch (flags & 0xF0u) {
  case MB_ICONERROR:
    box.setIcon(QMessageBox::Critical);
    break;
  case MB_ICONWARNING:
    box.setIcon(QMessageBox::Warning);
    break;
  case MB_ICONINFORMATION:
    box.setIcon(QMessageBox::Information);
    break;
  default:
    break;
  }
  if ((flags & 0x0Fu) == MB_YESNOCANCEL) {
    QPushButton *yes = box.addButton(QMessageBox::Yes);
    QPushButton *no = box.addButton(QMessageBox::No);
    box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    return box.clickedButton() == yes ? IDYES : box.clickedButton() == no ? IDNO : IDCANCEL;
  }
  if ((flags & 0x0Fu) == MB_YESNO) {
    QPushButton *yes = box.addButton(QMessageBox::Yes);
    box.addButton(QMessageBox::No);
    box.setEscapeButton(nullptr);
    box.exec();
    return box.clickedButton() == yes ? IDYES : IDNO;
  }
  box.addButton(QMessageBox::Ok);
  box.exec();
  return IDOK;
}

void TQtDialogs::ErrorDialog(QWidget *owner, const QString &text) {
  TMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, ownerOr(owner));
  box.exec();
}

QStringList TQtDialogs::OpenFiles(QWidget *owner, const TFileDialogRequest &request) {
  QFileDialog dlg(ownerOr(owner), request.Title, request.InitialDir, FilterToQt(request.Filter));
  showFiltersAsGiven(dlg);
  dlg.setFileMode(request.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  if (!request.FileName.isEmpty())
    dlg.selectFile(request.FileName);
  if (dlg.exec() != QDialog::Accepted)
    return {};
  return dlg.selectedFiles();
}

QString TQtDialogs::SaveFile(QWidget *owner, const TFileDialogRequest &request) {
  TSaveFileDialog dlg(ownerOr(owner), request);
  showFiltersAsGiven(dlg);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!request.FileName.isEmpty())
    dlg.selectFile(request.FileName);
  if (dlg.exec() != QDialog::Accepted)
    return {};
  // Again after the picker has closed: a picker of the desktop's own may
  // have kept the name as typed.
  return dlg.ChosenFile();
}

QString TQtDialogs::ChooseFolder(QWidget *owner, const TFileDialogRequest &request) {
  const QString start = QFileInfo(request.InitialDir).isDir() ? request.InitialDir : QString();
  QFileDialog dlg(ownerOr(owner), request.Title, start);
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (!request.NewFolderButton)
    dlg.setOption(QFileDialog::ReadOnly, true); // no "new folder" button
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
    return {};
  return QDir::cleanPath(dlg.selectedFiles().constFirst());
}

int TQtDialogs::ExecDialog(QDialog *dialog) { return dialog->exec(); }

bool TDialogs::ChooseFont(QWidget *owner, QFont &font) {
  // The dialog lists the installed families only: one that it does not know
  // would start as the application's default family, in whatever style that
  // one lists first.
  QFont shown = font;
  shown.setFamilies({QFontInfo(font).family()});
  QFontDialog dialog(ownerOr(owner));
  dialog.setObjectName(QStringLiteral("fontDialog"));
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  dialog.setCurrentFont(shown);
  const QFont start = dialog.currentFont();
  if (ExecDialog(&dialog) != QDialog::Accepted)
    return false;
  const QFont chosen = dialog.currentFont();
  if (chosen.family() != start.family())
    font.setFamilies({chosen.family()});
  if (chosen.pointSizeF() != start.pointSizeF() && chosen.pointSizeF() > 0)
    font.setPointSizeF(chosen.pointSizeF());
  if (chosen.weight() != start.weight())
    font.setWeight(chosen.weight());
  if (chosen.style() != start.style())
    font.setStyle(chosen.style());
  if (chosen.underline() != start.underline())
    font.setUnderline(chosen.underline());
  if (chosen.strikeOut() != start.strikeOut())
    font.setStrikeOut(chosen.strikeOut());
  return true;
}
