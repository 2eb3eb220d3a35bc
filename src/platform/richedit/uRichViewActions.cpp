/*
 * Provides the Qt actions that work on a rich-text editor: toggles of bold, italic, underline and
 * strike-out, paragraph alignment, a font dialog, insertion of a picture or a table, export and
 * save, print, preview, page setup and open, plus factories that make them by kind or by class
 * name. Each action runs its Execute through RunGuarded when triggered, and works on the control
 * given with SetControl or, when none is set, on the editor that last had the focus, which the
 * application's focusChanged signal records. UpdateTarget sets the enabled state, and the
 * checkable actions also take their checked state from the style at the caret. Print, preview and
 * page setup share one page layout, held by RVPageLayout, which page setup replaces.
 */
#include "uRichViewActions.h"

#include "uApplication.h"
#include "uDialogs.h"
#include "uImageFile.h"
#include "uRichViewEdit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QTextDocument>
#include <cmath>

// ---------------------------------------------------------------------------
// TrvAction

namespace {
// The rich-text editor that had the focus last. Held as an object: a widget
// announces its end before its guards are cleared, and is no editor any more
// by then, so it is looked at only through qobject_cast.
QPointer<QObject> &LastFocusedEditor() {
  // One record shared by every action; being a QPointer, it reads null once the object it points
  // to is destroyed.
  static QPointer<QObject> editor;
  return editor;
}
} // namespace

TrvAction::TrvAction(QObject *owner) : QAction(owner) {
  // Every trigger goes through RunGuarded, so the subclasses' Execute methods are never connected
  // on their own.
  connect(this, &QAction::triggered, this, [this] { RunGuarded([this] { Execute(); }); });
  // Focus is only tracked in a widget application; otherwise LastFocusedEditor is never set here,
  // and an action without a control has no target.
  if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
    connect(app, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
      // Focus moving to something that is not an editor (a toolbar, a dialog) keeps the last
      // editor, so actions still reach it.
      if (auto *edit = qobject_cast<TRichViewEdit *>(now))
        LastFocusedEditor() = edit;
      // An action bound to a control takes its state from that control alone, not from focus
      // changes.
      if (!FControl)
        UpdateTarget();
    });
  // Called from the base constructor, this reaches TrvAction's own versions of overridden members,
  // because the derived part is not built yet; a subclass that needs its own runs UpdateTarget
  // again in its constructor, as TrvActionPageSetup does.
  UpdateTarget();
}

TRichViewEdit *TrvAction::Target() const {
  // A set control always wins; otherwise the last-focused object, or null when it is gone or is no
  // editor.
  return FControl ? FControl.data() : qobject_cast<TRichViewEdit *>(LastFocusedEditor().data());
}

void TrvAction::SetControl(TRichViewEdit *control) {
  // Drops the signals of the previous control first, so a control that was replaced can no longer
  // update or clear this action.
  disconnect(FStateConnection);
  disconnect(FDestroyConnection);
  FControl = control;
  // The plain address is kept beside the guard so the destroyed handler can compare it after the
  // guard no longer works.
  FControlObject = control;
  if (control) {
    // A style change at the caret of the control refreshes the enabled and checked state.
    FStateConnection = connect(control, &TRichViewEdit::CurrentStyleChanged, this, &TrvAction::UpdateTarget);
    // A widget announces its end before its guards are cleared, and is no
    // editor any more by then: only its address is compared.
    FDestroyConnection = connect(control, &QObject::destroyed, this, [this](QObject *gone) {
      // Clears only if the object that went is still the bound control.
      if (FControlObject == gone) {
        FControl.clear();
        FControlObject = nullptr;
      }
      // After the control is gone the action falls back to the focused editor, or is disabled if
      // it needs a control.
      UpdateTarget();
    });
  }
  UpdateTarget();
}

// Example: an action for which NeedsControl is true, with no control and no focused editor, is
// disabled; one that needs none stays enabled.
void TrvAction::UpdateTarget() { setEnabled(!NeedsControl() || Target()); }

// Copies what a design-time action shows and its dynamic properties; a null design leaves
// everything as it is. The checkable and enabled states and the connections are not copied.
void TrvAction::AssignFrom(const QAction *design) {
  if (!design)
    return;
  setObjectName(design->objectName());
  setText(design->text());
  setIconText(design->iconText());
  setToolTip(design->toolTip());
  setStatusTip(design->statusTip());
  setIcon(design->icon());
  setShortcuts(design->shortcuts());
  setShortcutContext(design->shortcutContext());
  // A dynamic property of the same name already on this action is overwritten.
  for (const QByteArray &name : design->dynamicPropertyNames())
    setProperty(name.constData(), design->property(name.constData()));
}

// ---------------------------------------------------------------------------
// Font styles

TrvActionFontStyle::TrvActionFontStyle(TFontStyle style, QObject *owner) : TrvAction(owner), FFontStyle(style) {
  setCheckable(true);
}

// Reads the one flag of TFontInfo that this action's style stands for.
bool TrvActionFontStyle::StyleOf(const TFontInfo &info) const {
  switch (FFontStyle) {
  case fsBold:
    return info.Bold;
  case fsItalic:
    return info.Italic;
  case fsUnderline:
    return info.Underline;
  case fsStrikeOut:
    return info.StrikeOut;
  }
  // Reached only for a value outside the four styles.
  return false;
}

void TrvActionFontStyle::Execute() {
  TRichViewEdit *edit = Target();
  if (!edit)
    return;
  // The toggle follows the style at the caret, not the whole selection: with the caret in bold
  // text, on is false, and bold is cleared on every run of the selection.
  const bool on = !StyleOf(edit->Style()->TextStyle(edit->CurTextStyleNo()));
  // Copied to locals so that the conversion captures values, not this.
  const TFontStyle style = FFontStyle;
  edit->ApplyStyleConversion([style, on](TFontInfo &info) {
    switch (style) {
    case fsBold:
      info.Bold = on;
      break;
    case fsItalic:
      info.Italic = on;
      break;
    case fsUnderline:
      info.Underline = on;
      break;
    case fsStrikeOut:
      info.StrikeOut = on;
      break;
    }
  });
  // Brings the checked state in line with the style just applied.
  UpdateTarget();
}

void TrvActionFontStyle::UpdateTarget() {
  TrvAction::UpdateTarget();
  TRichViewEdit *edit = Target();
  // Unchecked when there is no editor.
  setChecked(edit && StyleOf(edit->Style()->TextStyle(edit->CurTextStyleNo())));
}

TrvActionFontBold::TrvActionFontBold(QObject *owner) : TrvActionFontStyle(fsBold, owner) {
  setText(QStringLiteral("&Bold"));
  setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
}

TrvActionFontItalic::TrvActionFontItalic(QObject *owner) : TrvActionFontStyle(fsItalic, owner) {
  setText(QStringLiteral("&Italic"));
  setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
}

TrvActionFontUnderline::TrvActionFontUnderline(QObject *owner) : TrvActionFontStyle(fsUnderline, owner) {
  setText(QStringLiteral("&Underline"));
  setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
}

TrvActionFontStrikeout::TrvActionFontStrikeout(QObject *owner) : TrvActionFontStyle(fsStrikeOut, owner) {
  setText(QStringLiteral("&Strikeout"));
}

// ---------------------------------------------------------------------------
// Alignment

TrvActionAlign::TrvActionAlign(TRVAlignment alignment, QObject *owner) : TrvAction(owner), FAlignment(alignment) {
  setCheckable(true);
}

void TrvActionAlign::Execute() {
  TRichViewEdit *edit = Target();
  if (!edit)
    return;
  const TRVAlignment alignment = FAlignment;
  // Every paragraph the conversion reaches gets this one alignment.
  edit->ApplyParaConversion([alignment](TParaInfo &info) { info.Alignment = alignment; });
  UpdateTarget();
}

void TrvActionAlign::UpdateTarget() {
  TrvAction::UpdateTarget();
  TRichViewEdit *edit = Target();
  // Checked only when the paragraph at the caret has exactly this alignment.
  setChecked(edit && edit->Style()->ParaStyle(edit->CurParaStyleNo()).Alignment == FAlignment);
}

TrvActionAlignLeft::TrvActionAlignLeft(QObject *owner) : TrvActionAlign(TRVAlignment::rvaLeft, owner) {
  setText(QStringLiteral("Align &Left"));
}

TrvActionAlignRight::TrvActionAlignRight(QObject *owner) : TrvActionAlign(TRVAlignment::rvaRight, owner) {
  setText(QStringLiteral("Align &Right"));
}

TrvActionAlignCenter::TrvActionAlignCenter(QObject *owner) : TrvActionAlign(TRVAlignment::rvaCenter, owner) {
  setText(QStringLiteral("&Center"));
}

TrvActionAlignJustify::TrvActionAlignJustify(QObject *owner) : TrvActionAlign(TRVAlignment::rvaJustify, owner) {
  setText(QStringLiteral("&Justify"));
}

// ---------------------------------------------------------------------------
// Font dialog

TrvActionFonts::TrvActionFonts(QObject *owner) : TrvAction(owner) { setText(QStringLiteral("&Font...")); }

void TrvActionFonts::Execute() {
  TRichViewEdit *edit = Target();
  if (!edit)
    return;
  // The dialog starts from the selection's style (SelTextStyleNo), whereas the toggles read the
  // style at the caret.
  const TFontInfo current = edit->Style()->TextStyle(edit->SelTextStyleNo());
  QFont initial(current.FontName);
  initial.setPointSizeF(current.Size());
  initial.setBold(current.Bold);
  initial.setItalic(current.Italic);
  initial.setUnderline(current.Underline);
  initial.setStrikeOut(current.StrikeOut);
  QFont font = initial;
  if (!Dialogs().ChooseFont(edit->window(), font))
    return;
  // Only what the user changed goes to the selection: each of its runs keeps
  // the rest of its own font (a bold word stays bold when only the size was
  // changed, a mixed selection keeps its mix).
  const bool family = font.family() != initial.family();
  // A size the dialog reports as zero or less counts as unchanged.
  const bool size = font.pointSizeF() != initial.pointSizeF() && font.pointSizeF() > 0;
  const bool bold = font.bold() != initial.bold();
  const bool italic = font.italic() != initial.italic();
  const bool underline = font.underline() != initial.underline();
  const bool strikeOut = font.strikeOut() != initial.strikeOut();
  // When the dialog returns what it started with, no conversion is applied to the text.
  if (!(family || size || bold || italic || underline || strikeOut))
    return;
  edit->ApplyStyleConversion([&](TFontInfo &info) {
    if (family)
      info.FontName = font.family();
    if (size)
      info.SizeDouble = static_cast<int>(std::lround(font.pointSizeF() * 2));
    if (bold)
      info.Bold = font.bold();
    if (italic)
      info.Italic = font.italic();
    if (underline)
      info.Underline = font.underline();
    if (strikeOut)
      info.StrikeOut = font.strikeOut();
  });
  UpdateTarget();
}

// ---------------------------------------------------------------------------
// Insertions

TrvActionInsertPicture::TrvActionInsertPicture(QObject *owner) : TrvAction(owner) {
  setText(QStringLiteral("&Picture..."));
  // The formats that the picture files of the program are read in.
  Filter = ImageOpenFilter() + QStringLiteral("|All files|*");
}

void TrvActionInsertPicture::Execute() {
  TRichViewEdit *edit = Target();
  if (!edit)
    return;
  TFileDialogRequest request;
  request.Filter = Filter;
  request.DefaultExt = DefaultExt;
  const QStringList files = Dialogs().OpenFiles(edit->window(), request);
  // A cancelled dialog returns no file; when several files are picked, only the first is inserted.
  if (files.isEmpty())
    return;
  // Read as every picture file of the program is: only a regular file, its
  // header first, within the picture limit; shown the way it was taken.
  QImage image;
  try {
    image = ReadImageFile(files.first(), nullptr, TImageOrientation::Upright);
  } catch (const EPlatformError &e) {
    // Read errors reach the caller as ERichViewError with the same message.
    throw ERichViewError(e.Message());
  }
  edit->InsertPicture(image, VAlign);
}

TrvTableSizeDialog::TrvTableSizeDialog(QWidget *parent)
    : QDialog(parent), FRows(new QSpinBox(this)), FColumns(new QSpinBox(this)) {
  setObjectName(QStringLiteral("rvInsertTableDialog"));
  setWindowTitle(QStringLiteral("Insert Table"));
  FRows->setObjectName(QStringLiteral("seRows"));
  // The dialog accepts 1 to 1000 rows and 1 to 100 columns, so InsertTable is never asked for an
  // empty table.
  FRows->setRange(1, 1000);
  FColumns->setObjectName(QStringLiteral("seColumns"));
  FColumns->setRange(1, 100);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *layout = new QFormLayout(this);
  layout->addRow(QStringLiteral("&Rows:"), FRows);
  layout->addRow(QStringLiteral("&Columns:"), FColumns);
  layout->addRow(buttons);
}

int TrvTableSizeDialog::Rows() const { return FRows->value(); }
int TrvTableSizeDialog::Columns() const { return FColumns->value(); }
void TrvTableSizeDialog::SetRows(int rows) { FRows->setValue(rows); }
void TrvTableSizeDialog::SetColumns(int columns) { FColumns->setValue(columns); }

TrvActionInsertTable::TrvActionInsertTable(QObject *owner) : TrvAction(owner) { setText(QStringLiteral("&Table...")); }

void TrvActionInsertTable::Execute() {
  TRichViewEdit *edit = Target();
  if (!edit)
    return;
  TrvTableSizeDialog dialog(edit->window());
  // The dialog starts from the sizes chosen last time, which RowCount and ColCount keep between
  // runs.
  dialog.SetRows(RowCount);
  dialog.SetColumns(ColCount);
  // On cancel the remembered sizes stay as they were.
  if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
    return;
  // Stored before inserting, so the next run offers the same size.
  RowCount = dialog.Rows();
  ColCount = dialog.Columns();
  edit->InsertTable(RowCount, ColCount);
}

// ---------------------------------------------------------------------------
// Files

static const QString SaveFilter = QStringLiteral("HTML|*.htm;*.html|OpenDocument text|*.odt|Plain text|*.txt|"
                                                 "Markdown|*.md");

TrvActionExport::TrvActionExport(QObject *owner) : TrvAction(owner), Filter(SaveFilter) {
  setText(QStringLiteral("&Export..."));
}

void TrvActionExport::Execute() {
  TRichViewEdit *edit = Target();
  if (!edit)
    return;
  TFileDialogRequest request;
  request.Filter = Filter;
  request.DefaultExt = DefaultExt;
  const QString file = Dialogs().SaveFile(edit->window(), request);
  if (file.isEmpty())
    return;
  // The format is chosen from the file name the user gave; ImagePrefix is passed on for the
  // pictures of the text.
  edit->SaveToFile(file, TRichViewEdit::FileFormatOf(file), ImagePrefix);
  // What is written is kept: only a change after it is unsaved again.
  edit->document()->setModified(false);
}

// Save As shares Export's filter and Execute; only the caption differs.
TrvActionSaveAs::TrvActionSaveAs(QObject *owner) : TrvActionExport(owner) { setText(QStringLiteral("Save &As...")); }

// One layout for the whole process, A4 portrait with 10 mm margins until page setup replaces it.
QPageLayout &RVPageLayout() {
  static QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                            QPageLayout::Millimeter);
  return layout;
}

TrvActionPrintPreview::TrvActionPrintPreview(QObject *owner) : TrvAction(owner) {
  setText(QStringLiteral("Print Pre&view..."));
}

void TrvActionPrintPreview::Execute() {
  TRichViewEdit *edit = Target();
  if (!edit)
    return;
  // Each print or preview starts from the shared layout, so a change made in one dialog is not
  // kept unless page setup made it.
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(RVPageLayout());
  QPrintPreviewDialog dialog(&printer, edit->window());
  dialog.setObjectName(QStringLiteral("rvPrintPreview"));
  // The editor is the connection's context, so the connection is dropped if the editor is
  // destroyed while the preview is open.
  connect(&dialog, &QPrintPreviewDialog::paintRequested, edit, [edit](QPrinter *target) { edit->Print(target); });
  Dialogs().ExecDialog(&dialog);
}

TrvActionPrint::TrvActionPrint(QObject *owner) : TrvAction(owner) {
  setText(QStringLiteral("&Print..."));
  setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
}

void TrvActionPrint::Execute() {
  TRichViewEdit *edit = Target();
  if (!edit)
    return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(RVPageLayout());
  QPrintDialog dialog(&printer, edit->window());
  dialog.setObjectName(QStringLiteral("rvPrintDialog"));
  if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
    return;
  edit->Print(&printer);
}

TrvActionPageSetup::TrvActionPageSetup(QObject *owner) : TrvAction(owner) {
  setText(QStringLiteral("Page Set&up..."));
  UpdateTarget();
}

// Works without any editor: the dialog then has no parent window.
void TrvActionPageSetup::Execute() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(RVPageLayout());
  QPageSetupDialog dialog(&printer, Target() ? Target()->window() : nullptr);
  dialog.setObjectName(QStringLiteral("rvPageSetupDialog"));
  if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
    return;
  // The accepted layout replaces the shared one, and the next print or preview starts from it.
  RVPageLayout() = printer.pageLayout();
}

static const QString OpenFilter = QStringLiteral("Documents|*.htm;*.html;*.md;*.markdown;*.txt|HTML|*.htm;*.html|"
                                                 "Markdown|*.md;*.markdown|Plain text|*.txt|All files|*");

TrvActionOpen::TrvActionOpen(QObject *owner) : TrvAction(owner), Filter(OpenFilter) {
  setText(QStringLiteral("&Open..."));
  setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
}

void TrvActionOpen::Execute() {
  TRichViewEdit *edit = Target();
  if (!edit)
    return;
  // A query that returns false stops the action before any file dialog is shown.
  if (OnReplaceQuery && !OnReplaceQuery(edit))
    return;
  TFileDialogRequest request;
  request.Filter = Filter;
  const QStringList files = Dialogs().OpenFiles(edit->window(), request);
  if (files.isEmpty())
    return;
  // Only the first chosen file is loaded.
  edit->LoadFromFile(files.first());
}

// ---------------------------------------------------------------------------
// Factory

TrvAction *CreateRVAction(TrvActionKind kind, QObject *owner) {
  // Each kind has its own class; the caller gets the action owned by owner.
  switch (kind) {
  case TrvActionKind::FontBold:
    return new TrvActionFontBold(owner);
  case TrvActionKind::FontItalic:
    return new TrvActionFontItalic(owner);
  case TrvActionKind::FontUnderline:
    return new TrvActionFontUnderline(owner);
  case TrvActionKind::FontStrikeout:
    return new TrvActionFontStrikeout(owner);
  case TrvActionKind::AlignLeft:
    return new TrvActionAlignLeft(owner);
  case TrvActionKind::AlignRight:
    return new TrvActionAlignRight(owner);
  case TrvActionKind::AlignCenter:
    return new TrvActionAlignCenter(owner);
  case TrvActionKind::AlignJustify:
    return new TrvActionAlignJustify(owner);
  case TrvActionKind::Fonts:
    return new TrvActionFonts(owner);
  case TrvActionKind::InsertPicture:
    return new TrvActionInsertPicture(owner);
  case TrvActionKind::InsertTable:
    return new TrvActionInsertTable(owner);
  case TrvActionKind::Export:
    return new TrvActionExport(owner);
  case TrvActionKind::SaveAs:
    return new TrvActionSaveAs(owner);
  case TrvActionKind::PrintPreview:
    return new TrvActionPrintPreview(owner);
  case TrvActionKind::Print:
    return new TrvActionPrint(owner);
  case TrvActionKind::PageSetup:
    return new TrvActionPageSetup(owner);
  case TrvActionKind::Open:
    return new TrvActionOpen(owner);
  }
  // Reached only for a value outside TrvActionKind.
  return nullptr;
}

// Makes an action from its class name, compared exactly and with case; an unknown name gives null.
TrvAction *CreateRVAction(const QString &className, QObject *owner) {
  static const struct {
    const char *Name;
    TrvActionKind Kind;
  } classes[] = {
      {"TrvActionFontBold", TrvActionKind::FontBold},
      {"TrvActionFontItalic", TrvActionKind::FontItalic},
      {"TrvActionFontUnderline", TrvActionKind::FontUnderline},
      {"TrvActionFontStrikeout", TrvActionKind::FontStrikeout},
      {"TrvActionAlignLeft", TrvActionKind::AlignLeft},
      {"TrvActionAlignRight", TrvActionKind::AlignRight},
      {"TrvActionAlignCenter", TrvActionKind::AlignCenter},
      {"TrvActionAlignJustify", TrvActionKind::AlignJustify},
      {"TrvActionFonts", TrvActionKind::Fonts},
      {"TrvActionInsertPicture", TrvActionKind::InsertPicture},
      {"TrvActionInsertTable", TrvActionKind::InsertTable},
      {"TrvActionExport", TrvActionKind::Export},
      {"TrvActionSaveAs", TrvActionKind::SaveAs},
      {"TrvActionPrintPreview", TrvActionKind::PrintPreview},
      {"TrvActionPrint", TrvActionKind::Print},
      {"TrvActionPageSetup", TrvActionKind::PageSetup},
      {"TrvActionOpen", TrvActionKind::Open},
  };
  // A linear search of the table; the first matching name is used.
  for (const auto &c : classes)
    if (className == QLatin1String(c.Name))
      return CreateRVAction(c.Kind, owner);
  return nullptr;
}
