#include "uTestDialogs.h"

#include <QDialog>

int TTestDialogs::MessageBox(QWidget *, const QString &text, const QString &caption, unsigned flags) {
  Calls.append({QStringLiteral("box"), text, caption, flags, {}});
  // The low four bits of flags choose the buttons. A yes/no/cancel box with no queued answer gets
  // IDCANCEL.
  if ((flags & 0x0Fu) == MB_YESNOCANCEL)
    return BoxAnswers.isEmpty() ? IDCANCEL : BoxAnswers.takeFirst();
  // Any other button set, such as OK only, returns IDOK and leaves the answer queue untouched.
  if ((flags & 0x0Fu) != MB_YESNO)
    return IDOK;
  return BoxAnswers.isEmpty() ? IDNO : BoxAnswers.takeFirst();
}

void TTestDialogs::ErrorDialog(QWidget *, const QString &text) {
  Calls.append({QStringLiteral("error-dialog"), text, {}, 0, {}});
}

QStringList TTestDialogs::OpenFiles(QWidget *, const TFileDialogRequest &request) {
  Calls.append({QStringLiteral("open"), {}, request.Title, 0, request});
  return OpenAnswers.isEmpty() ? QStringList() : OpenAnswers.takeFirst();
}

QString TTestDialogs::SaveFile(QWidget *, const TFileDialogRequest &request) {
  Calls.append({QStringLiteral("save"), {}, request.Title, 0, request});
  // Both queues are consumed on every call, even on cancel, so the nth name always pairs with the
  // nth type.
  const QString typed = SaveAnswers.isEmpty() ? QString() : SaveAnswers.takeFirst();
  const QString type = SaveTypeAnswers.isEmpty() ? QString() : SaveTypeAnswers.takeFirst();
  if (typed.isEmpty())
    return {};
  // The filter alternates description and pattern. For "Plain text|*.txt|All files|*.*" and type
  // "All files", the match is at i = 2, giving index 1; an empty type selects index 0.
  const QStringList parts = request.Filter.split(u'|');
  int index = type.isEmpty() ? 0 : -1;
  for (qsizetype i = 0; i + 1 < parts.size() && index < 0; i += 2)
    if (parts.at(i) == type)
      index = int(i / 2);
  // An unmatched description ends the whole test run with a fatal message.
  if (index < 0) // a script that chooses what the picker does not offer
    qFatal("The save picker offers no file type \"%s\"", qPrintable(type));
  // The typed name, the filter, the chosen type's index and the default extension decide the
  // returned name.
  return SaveFileName(typed, request.Filter, index, request.DefaultExt);
}

QString TTestDialogs::ChooseFolder(QWidget *, const TFileDialogRequest &request) {
  Calls.append({QStringLiteral("folder"), {}, request.Title, 0, request});
  return FolderAnswers.isEmpty() ? QString() : FolderAnswers.takeFirst();
}

int TTestDialogs::ExecDialog(QDialog *dialog) {
  Calls.append({QStringLiteral("form"), dialog->objectName(), dialog->windowTitle(), 0, {}});
  // Without a handler, every form counts as rejected. The form's object name is recorded as Text
  // and its title as Caption.
  return OnForm ? OnForm(dialog) : QDialog::Rejected;
}

bool TTestDialogs::ChooseFont(QWidget *owner, QFont &font) {
  TDialogCall call{QStringLiteral("font"), font.family(), {}, 0, {}};
  call.Font = font;
  Calls.append(call);
  // Without OnFont, the base class's font dialog runs.
  return OnFont ? OnFont(font) : TDialogs::ChooseFont(owner, font);
}

QList<TDialogCall> TTestDialogs::OfKind(const QString &kind) const {
  QList<TDialogCall> out;
  for (const TDialogCall &c : Calls)
    if (c.Kind == kind)
      out.append(c);
  return out;
}

TDialogsScope::TDialogsScope() : FDialogs(new TTestDialogs) {
  // Ownership of the new object passes to SetDialogs, and whatever it returns is kept to restore
  // later. FDialogs only serves to reach the installed object.
  FPrevious = SetDialogs(std::unique_ptr<TDialogs>(FDialogs));
}

TDialogsScope::~TDialogsScope() { SetDialogs(std::move(FPrevious)); }

TDesktopScope::TDesktopScope() : FDesktop(new TTestDesktop) {
  FPrevious = SetDesktop(std::unique_ptr<TDesktop>(FDesktop));
}

TDesktopScope::~TDesktopScope() { SetDesktop(std::move(FPrevious)); }
