#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QDialog;
class QFont;
class QWidget;

// Message-box flags and results, with the numeric values of the Windows
// API's message boxes (MessageBox), so that flags combine as they do there.
enum : unsigned {
  MB_OK = 0x00,
  MB_YESNOCANCEL = 0x03,
  MB_YESNO = 0x04,
  MB_ICONERROR = 0x10,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// What the file and folder pickers are asked for.
struct TFileDialogRequest {
  QString Title;      // empty: Qt's own title of the picker
  QString InitialDir; // start folder; empty or missing: Qt's choice (the working folder)
  QString FileName;   // preselected file name
  QString Filter;     // "description|pattern|description|pattern"
  QString DefaultExt; // save: extension of a name typed without one under a type that has none
  bool MultiSelect = false;
  bool NewFolderButton = false; // folder choice: a button to make a new folder
};

// Every modal exchange with the user passes through this interface, so that
// tests can answer dialogs, boxes and pickers without a screen.
class TDialogs {
public:
  virtual ~TDialogs();

  // A modal message box; returns IDOK, IDYES or IDNO, and for Yes/No/Cancel
  // also IDCANCEL (Cancel, Escape or the window closed).
  virtual int MessageBox(QWidget *owner, const QString &text, const QString &caption, unsigned flags) = 0;
  // An error message with a single OK button, captioned with the
  // application's title: how an exception is reported.
  virtual void ErrorDialog(QWidget *owner, const QString &text) = 0;
  // Open picker: the chosen files, empty when cancelled.
  virtual QStringList OpenFiles(QWidget *owner, const TFileDialogRequest &request) = 0;
  // Save picker: the chosen file, empty when cancelled. A name typed without
  // one of the filter's extensions comes back with the extension of the
  // file type chosen under it (SaveFileName).
  virtual QString SaveFile(QWidget *owner, const TFileDialogRequest &request) = 0;
  // Folder choice: the chosen folder, empty when cancelled.
  virtual QString ChooseFolder(QWidget *owner, const TFileDialogRequest &request) = 0;
  // Runs a modal form and returns its result (QDialog::Accepted / Rejected).
  virtual int ExecDialog(QDialog *dialog) = 0;
  // The font dialog (named "fontDialog", its form run through ExecDialog),
  // starting from `font`: its family, size and styles. A family that the
  // screen draws by a substitute (Arial by Liberation Sans) starts as that
  // substitute, so that its styles are there to show. On OK true, with the
  // chosen font in `font`: what the user left as it started comes back as
  // it was given (the family's own name among it); false when cancelled.
  virtual bool ChooseFont(QWidget *owner, QFont &font);
};

// The dialogs in force; by default the real Qt ones.
TDialogs &Dialogs();
// Replaces the dialogs (tests); returns the previous ones.
std::unique_ptr<TDialogs> SetDialogs(std::unique_ptr<TDialogs> dialogs);

// "Text files|*.txt|All|*" -> "Text files (*.txt);;All (*)". The pickers
// show the descriptions alone, as given ("Text files", "All").
QString FilterToQt(const QString &filter);

// The file a save picker gives for the name typed in it while the file type
// `typeIndex` (from 0) of `filter` is chosen. A name that ends in one of the
// filter's extensions (of any type, in any letter case) stays as typed;
// otherwise the chosen type's extension is added (the first of its
// patterns: "htm" of "*.htm;*.html"), also to a name with a dot of its own
// ("scan 11.12" gives "scan 11.12.txt"). A type without an extension of its
// own ("*") adds `defaultExt`, only to a name without any extension.
QString SaveFileName(const QString &typed, const QString &filter, int typeIndex, const QString &defaultExt);

// The width a window needs for its whole caption in the window manager's
// title bar, with the bar's icon and buttons, in `font` (at most the
// screen's width). The message boxes are at least this wide.
int CaptionBarWidth(const QString &caption, const QFont &font);

// The real implementation over QMessageBox and QFileDialog.
class TQtDialogs : public TDialogs {
public:
  int MessageBox(QWidget *owner, const QString &text, const QString &caption, unsigned flags) override;
  void ErrorDialog(QWidget *owner, const QString &text) override;
  QStringList OpenFiles(QWidget *owner, const TFileDialogRequest &request) override;
  QString SaveFile(QWidget *owner, const TFileDialogRequest &request) override;
  QString ChooseFolder(QWidget *owner, const TFileDialogRequest &request) override;
  int ExecDialog(QDialog *dialog) override;
};
