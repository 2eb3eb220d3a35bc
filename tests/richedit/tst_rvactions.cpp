/*
 * Qt Test cases for the rich-text editor's actions: font style, alignment, font dialog, picture
 * and table insertion, export, save, open, print, preview and page setup. Each case builds a
 * TRichViewEdit, creates an action (mostly through CreateRVAction), binds it with SetControl, then
 * fires it with trigger or Execute. A TDialogsScope in each dialog test records every dialog call
 * and answers it from queued answers or from hooks such as OnForm and OnFont. The tests then read
 * the result back through item styles, text styles, block formats and files written under the
 * temporary directories.
 */
#include "uRichViewActions.h"
#include "uRichViewEdit.h"
#include "uTestDialogs.h"

#include <QFile>
#include <QFontDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QtTest>
#include <poppler-qt6.h>

namespace {

// Puts the anchor at from and the caret at to, so a reversed pair such as (9, 0) leaves the caret
// at the start of the selection.
void Select(TRichViewEdit &edit, int from, int to) {
  QTextCursor c(edit.document());
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  edit.setTextCursor(c);
}

// Maps a style flag to the matching field of the text style; a value outside the four cases gives
// false.
bool Has(const TFontInfo &info, TrvActionFontStyle::TFontStyle style) {
  switch (style) {
  case TrvActionFontStyle::fsBold:
    return info.Bold;
  case TrvActionFontStyle::fsItalic:
    return info.Italic;
  case TrvActionFontStyle::fsUnderline:
    return info.Underline;
  case TrvActionFontStyle::fsStrikeOut:
    return info.StrikeOut;
  }
  return false;
}

// Looks up the text style that the item at index item uses, in the editor's style table.
const TFontInfo &ItemFont(const TRichViewEdit &edit, int item) {
  return edit.Style()->TextStyles().at(edit.GetItemStyle(item));
}

// The text style of the character before a position.
const TFontInfo &FontBefore(const TRichViewEdit &edit, int pos) {
  // QTextCursor::charFormat gives the format of the character just before the position, so pos 2
  // in "boldplain" reads the "bold" run.
  QTextCursor c(edit.document());
  c.setPosition(pos);
  return edit.Style()->TextStyle(c.charFormat().intProperty(PropStyleNo));
}

// Adds the counts of text and paragraph styles to the HTML, so an action that only adds a style,
// without changing the text, still changes the result.
QString DocumentState(const TRichViewEdit &edit) {
  return edit.document()->toHtml() + QString::number(edit.Style()->TextStyles().size()) +
         QString::number(edit.Style()->ParaStyles().size());
}

// Returns the path, so a call can both write a solid-colour picture and pass its name inline to a
// dialog answer or QImage.
QString SavePng(const QString &path, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  image.save(path);
  return path;
}

} // namespace

// Test object run by QTEST_MAIN; tmp is one temporary directory that the cases share for the
// pictures and files they write.
class TestRVActions : public QObject {
  Q_OBJECT
  QTemporaryDir tmp;

private slots:
  void fontStyleActions_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("style");
    QTest::addColumn<QKeySequence>("shortcut");
    // Each row gives an action kind, the style flag it should set, and its expected shortcut;
    // strikeout has an empty shortcut.
    QTest::newRow("bold") << int(TrvActionKind::FontBold) << int(TrvActionFontStyle::fsBold)
                          << QKeySequence(Qt::CTRL | Qt::Key_B);
    QTest::newRow("italic") << int(TrvActionKind::FontItalic) << int(TrvActionFontStyle::fsItalic)
                            << QKeySequence(Qt::CTRL | Qt::Key_I);
    QTest::newRow("underline") << int(TrvActionKind::FontUnderline) << int(TrvActionFontStyle::fsUnderline)
                               << QKeySequence(Qt::CTRL | Qt::Key_U);
    QTest::newRow("strikeout") << int(TrvActionKind::FontStrikeout) << int(TrvActionFontStyle::fsStrikeOut)
                               << QKeySequence();
  }
  // Trace on "hello world": styling 0..5 splits it into "hello" (styled) and " world" (style 0).
  // Styling 0..11 with the caret in the plain word joins everything into one styled item. Styling
  // 2..4 then removes the style and leaves three items.
  void fontStyleActions() {
    QFETCH(int, kind);
    QFETCH(int, style);
    QFETCH(QKeySequence, shortcut);
    const auto fs = TrvActionFontStyle::TFontStyle(style);
    TRichViewEdit edit;
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind(kind)));
    QCOMPARE(action->shortcut(), shortcut);
    QVERIFY(action->isCheckable());
    action->SetControl(&edit);
    QVERIFY(action->isEnabled());
    edit.AddText("hello world", 0);
    Select(edit, 0, 5);
    QVERIFY(!action->isChecked());
    action->trigger();
    QCOMPARE(edit.ItemCount(), 2);
    QCOMPARE(edit.GetItemTextW(0), QStringLiteral("hello"));
    QVERIFY(Has(ItemFont(edit, 0), fs));
    // SizeDouble stays at the default style's 32, so the action changes only its own flag.
    QCOMPARE(ItemFont(edit, 0).SizeDouble, 32);
    QCOMPARE(edit.GetItemStyle(1), 0);
    QVERIFY(action->isChecked());
    // The check follows the caret.
    edit.moveCursor(QTextCursor::End);
    QVERIFY(!action->isChecked());
    Select(edit, 1, 3);
    QVERIFY(action->isChecked());
    // Again over the whole text: the caret's text has the style, so it goes.
    Select(edit, 0, 11);
    // With the selection from 0 to 11, the caret sits at 11 inside " world", which is plain, so
    // the action shows unchecked.
    QVERIFY(!action->isChecked()); // the caret stands in the plain word
    action->trigger();
    QCOMPARE(edit.ItemCount(), 1);
    QVERIFY(Has(ItemFont(edit, 0), fs));
    Select(edit, 2, 4);
    action->trigger();
    // The action is checked over 2..4, so triggering removes the style there, and the middle of
    // three items goes back to style 0.
    QCOMPARE(edit.ItemCount(), 3);
    QCOMPARE(edit.GetItemStyle(1), 0);
  }

  // Takes every kind from FontBold through Open, counting on the enum's order, except PageSetup,
  // which stays enabled without an editor.
  void withoutAnEditorNothingHappens_data() {
    QTest::addColumn<int>("kind");
    for (int k = int(TrvActionKind::FontBold); k <= int(TrvActionKind::Open); ++k)
      if (TrvActionKind(k) != TrvActionKind::PageSetup)
        QTest::newRow(qPrintable(QString::number(k))) << k;
  }
  void withoutAnEditorNothingHappens() {
    QFETCH(int, kind);
    TDialogsScope dialogs;
    // The answers are set up so that any dialog that did open would be accepted and would write a
    // file; the checks below show that none opened.
    dialogs->OpenAnswers = {{SavePng(tmp.filePath("unused.png"), 2, 2)}};
    dialogs->SaveAnswers = {tmp.filePath("unused.htm")};
    dialogs->OnForm = [](QDialog *) { return int(QDialog::Accepted); };
    TRichViewEdit edit;
    edit.AddText("hello world", 0);
    Select(edit, 0, 5);
    const QString before = DocumentState(edit);
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind(kind)));
    QVERIFY(!action->Control());
    QVERIFY(!action->isEnabled());
    action->trigger();
    // Both trigger and a direct Execute are called, and neither may touch the document when no
    // editor is bound.
    action->Execute();
    QCOMPARE(DocumentState(edit), before);
    QVERIFY(dialogs->Calls.isEmpty());
    QVERIFY(!QFile::exists(tmp.filePath("unused.htm")));
    // Bound and unbound again.
    action->SetControl(&edit);
    QVERIFY(action->isEnabled());
    action->SetControl(nullptr);
    QVERIFY(!action->isEnabled());
  }

  // After the bound editor is destroyed, the action must drop it: Control becomes null, the action
  // is disabled, and Execute does nothing.
  void destroyedEditorUnbinds() {
    auto edit = std::make_unique<TRichViewEdit>();
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind::FontBold));
    action->SetControl(edit.get());
    edit.reset();
    QVERIFY(!action->Control());
    QVERIFY(!action->isEnabled());
    action->Execute();
  }

  void alignActions_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("alignment");
    QTest::newRow("left") << int(TrvActionKind::AlignLeft) << int(TRVAlignment::rvaLeft);
    QTest::newRow("right") << int(TrvActionKind::AlignRight) << int(TRVAlignment::rvaRight);
    QTest::newRow("center") << int(TrvActionKind::AlignCenter) << int(TRVAlignment::rvaCenter);
    QTest::newRow("justify") << int(TrvActionKind::AlignJustify) << int(TRVAlignment::rvaJustify);
  }
  void alignActions() {
    QFETCH(int, kind);
    QFETCH(int, alignment);
    const auto align = TRVAlignment(alignment);
    TRichViewEdit edit;
    // Positions: "one" is 0..3, "two" is 4..7, "three" is 8..13, so a selection from 5 to 9
    // touches only the second and third blocks.
    edit.AddText("one\ntwo\nthree", 0);
    edit.moveCursor(QTextCursor::Start);
    // The caret is at the start, so paragraph style 1 goes to the first block only; the checks
    // below expect it to be centred.
    edit.ApplyParaStyle(1); // the first paragraph: centred
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind(kind)));
    action->SetControl(&edit);
    Select(edit, 5, 9); // the second and third paragraphs
    action->trigger();
    const QTextBlock first = edit.document()->firstBlock();
    QCOMPARE(edit.Style()->ParaStyles().at(first.blockFormat().property(PropParaNo).toInt()).Alignment,
             TRVAlignment::rvaCenter);
    // Each touched block is checked in both the style table and Qt's own block alignment, so the
    // two must agree.
    for (QTextBlock b = first.next(); b.isValid(); b = b.next()) {
      const int paraNo = b.blockFormat().property(PropParaNo).toInt();
      QCOMPARE(edit.Style()->ParaStyles().at(paraNo).Alignment, align);
      QCOMPARE(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask,
               TParaInfo::QtAlignment(align) & Qt::AlignHorizontal_Mask);
      // Centre and left reuse the existing paragraph styles 1 and 0 rather than adding equal
      // copies.
      if (align == TRVAlignment::rvaCenter)
        QCOMPARE(paraNo, 1); // "Centered"
      if (align == TRVAlignment::rvaLeft)
        QCOMPARE(paraNo, 0);
    }
    QVERIFY(action->isChecked());
    edit.moveCursor(QTextCursor::Start);
    // At the start the caret is in the centred first paragraph, so only the centre action shows
    // checked there.
    QCOMPARE(action->isChecked(), align == TRVAlignment::rvaCenter);
  }

  void fontDialogSetsTheSelectionsFont() {
    TDialogsScope dialogs;
    TRichViewEdit edit;
    edit.AddText("hello world", 0);
    Select(edit, 6, 11);
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind::Fonts));
    action->SetControl(&edit);
    QString initialFamily;
    // OnForm gets the real QFontDialog before it shows. It records the family it started from and
    // then picks a 20-point italic font.
    dialogs->OnForm = [&](QDialog *d) {
      auto *fd = qobject_cast<QFontDialog *>(d);
      if (!fd)
        return int(QDialog::Rejected);
      initialFamily = fd->currentFont().family();
      QFont f("Liberation Serif");
      f.setPointSize(20);
      f.setItalic(true);
      fd->setCurrentFont(f);
      return int(QDialog::Accepted);
    };
    action->trigger();
    // One call is recorded as "font" and one as "form" for the same dialog.
    QCOMPARE(dialogs->OfKind("font").size(), 1);
    QCOMPARE(dialogs->OfKind("form").size(), 1);
    QCOMPARE(dialogs->OfKind("form").first().Text, QStringLiteral("fontDialog"));
    // The dialog starts from the family that the screen resolves Arial to, not from the literal
    // name.
    QCOMPARE(initialFamily, QFontInfo(QFont("Arial")).family()); // as the screen draws Arial
    QCOMPARE(edit.ItemCount(), 2);
    const TFontInfo &font = ItemFont(edit, 1);
    QCOMPARE(font.FontName, QStringLiteral("Liberation Serif"));
    // 20 points gives 40, so SizeDouble holds twice the point size.
    QCOMPARE(font.SizeDouble, 40);
    QVERIFY(font.Italic);
    QVERIFY(!font.Bold);
    // Only "world" (6..11) changed; "hello " keeps style 0.
    QCOMPARE(edit.GetItemStyle(0), 0);
    // Cancelled: nothing changes.
    const QString before = DocumentState(edit);
    dialogs->OnForm = [](QDialog *) { return int(QDialog::Rejected); };
    Select(edit, 0, 5);
    action->trigger();
    QCOMPARE(DocumentState(edit), before);
  }

  // The real dialog opened on text of a style: it shows that style, also
  // for a family that the screen draws by a substitute, and OK after only
  // the size was changed keeps everything else, the family's name included.
  void fontDialogStartsFromTheSelectionsFont_data() {
    // Each row gives the run's family and flags, and the style name the dialog should show in one
    // of its fields; underline never appears in that name.
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QString>("shownStyle");
    QTest::newRow("Arial, bold") << "Arial" << true << false << false << "Bold";
    QTest::newRow("Arial, bold italic underlined") << "Arial" << true << true << true << "Bold Italic";
    QTest::newRow("Arial, italic") << "Arial" << false << true << false << "Italic";
    QTest::newRow("Arial, plain") << "Arial" << false << false << false << "Regular";
    QTest::newRow("DejaVu Sans, bold") << "DejaVu Sans" << true << false << false << "Bold";
  }
  void fontDialogStartsFromTheSelectionsFont() {
    QFETCH(QString, family);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(QString, shownStyle);
    TDialogsScope dialogs;
    TRichViewEdit edit;
    // Starts from style 0 and changes only family, size and flags, so the new style differs from
    // the default in just those fields.
    TFontInfo info = edit.Style()->TextStyle(0);
    info.FontName = family;
    info.SizeDouble = 32;
    info.Bold = bold;
    info.Italic = italic;
    info.Underline = underline;
    edit.AddText("plain ", 0);
    edit.AddText("styled", edit.Style()->FindOrAddTextStyle(info));
    Select(edit, 6, 12);
    TrvActionFonts action;
    action.SetControl(&edit);
    QFont shown;
    QStringList fields;
    // Collects the text of every line edit in the dialog. It finds the editable one that shows
    // "16", which is the size for SizeDouble 32, and types 20 into it. Without that field the
    // dialog is rejected, and the size checks below fail.
    dialogs->OnForm = [&](QDialog *d) {
      auto *fd = qobject_cast<QFontDialog *>(d);
      if (!fd)
        return int(QDialog::Rejected);
      shown = fd->currentFont();
      QLineEdit *size = nullptr;
      for (QLineEdit *e : fd->findChildren<QLineEdit *>()) {
        fields << e->text();
        if (!e->isReadOnly() && e->text() == u"16")
          size = e;
      }
      if (!size)
        return int(QDialog::Rejected);
      size->selectAll();
      QTest::keyClicks(size, QStringLiteral("20"));
      return int(QDialog::Accepted);
    };
    action.trigger();
    QVERIFY2(fields.contains(shownStyle), qPrintable(fields.join(u'|')));
    QCOMPARE(shown.bold(), bold);
    QCOMPARE(shown.italic(), italic);
    QCOMPARE(shown.underline(), underline);
    QCOMPARE(shown.pointSize(), 16);
    QCOMPARE(edit.ItemCount(), 2);
    const TFontInfo &font = ItemFont(edit, 1);
    // The stored name stays the family that was asked for, even when the screen draws a substitute
    // such as for DejaVu Sans.
    QCOMPARE(font.FontName, family);
    QCOMPARE(font.SizeDouble, 40);
    QCOMPARE(font.Bold, bold);
    QCOMPARE(font.Italic, italic);
    QCOMPARE(font.Underline, underline);
    QVERIFY(!font.StrikeOut);
    QCOMPARE(edit.GetItemStyle(0), 0);
  }

  // What the dialog changes goes to every run of the selection; what it
  // leaves alone stays each run's own. `change`: what the dialog changes.
  void fontDialogChangesOnlyWhatWasChanged_data() {
    // Rows: size 14 points becomes SizeDouble 28 on both runs; bold off clears bold on both;
    // italic on sets it on both; nothing keeps each run as it was.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("sizeDouble");
    QTest::addColumn<bool>("boldRunBold");
    QTest::addColumn<bool>("plainRunBold");
    QTest::addColumn<bool>("italic");
    QTest::newRow("size") << "size" << 28 << true << false << false;
    QTest::newRow("bold off") << "bold" << 32 << false << false << false;
    QTest::newRow("italic on") << "italic" << 32 << true << false << true;
    QTest::newRow("nothing") << "" << 32 << true << false << false;
  }
  void fontDialogChangesOnlyWhatWasChanged() {
    QFETCH(QString, change);
    QFETCH(int, sizeDouble);
    QFETCH(bool, boldRunBold);
    QFETCH(bool, plainRunBold);
    QFETCH(bool, italic);
    TDialogsScope dialogs;
    TRichViewEdit edit;
    TFontInfo boldInfo = edit.Style()->TextStyle(0);
    boldInfo.SizeDouble = 32;
    boldInfo.Bold = true;
    TFontInfo plainInfo = boldInfo;
    plainInfo.Bold = false;
    edit.AddText("bold", edit.Style()->FindOrAddTextStyle(boldInfo));
    edit.AddText("plain", edit.Style()->FindOrAddTextStyle(plainInfo));
    // Selected from the end back to the start: the caret stands in the bold
    // word, which the dialog starts from.
    Select(edit, 9, 0);
    QVERIFY(edit.Style()->TextStyle(edit.CurTextStyleNo()).Bold);
    TrvActionFonts action;
    action.SetControl(&edit);
    // OnFont edits the font the dialog would return, without a form, which is why no "form" call
    // is expected.
    dialogs->OnFont = [&](QFont &f) {
      if (change == u"size")
        f.setPointSize(14);
      else if (change == u"bold")
        f.setBold(false);
      else if (change == u"italic")
        f.setItalic(true);
      return true;
    };
    action.trigger();
    const QList<TDialogCall> fonts = dialogs->OfKind("font");
    QCOMPARE(fonts.size(), 1);
    QCOMPARE(fonts.first().Font.family(), QStringLiteral("Arial"));
    // The dialog starts from the bold run at the caret: Arial at 16 points, which is half of 32.
    QCOMPARE(fonts.first().Font.pointSize(), 16);
    QVERIFY(dialogs->OfKind("form").isEmpty());
    QCOMPARE(edit.toPlainText(), QStringLiteral("boldplain"));
    // Position 2 is inside "bold" (0..4) and position 7 is inside "plain" (4..9); each run is read
    // separately.
    for (const auto &[pos, expectBold] : {std::pair{2, boldRunBold}, std::pair{7, plainRunBold}}) {
      const TFontInfo &font = FontBefore(edit, pos);
      QCOMPARE(font.Bold, expectBold);
      QCOMPARE(font.SizeDouble, sizeDouble);
      QCOMPARE(font.Italic, italic);
      QCOMPARE(font.FontName, QStringLiteral("Arial"));
    }
  }

  void insertPictureAtTheCaret() {
    TDialogsScope dialogs;
    TRichViewEdit edit;
    edit.AddText("ab", 0);
    // An empty selection at 1 puts the caret between "a" and "b".
    Select(edit, 1, 1);
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind::InsertPicture));
    action->SetControl(&edit);
    // Two queued answers: the picture for the first trigger, and an empty answer that acts as a
    // cancel for the second.
    dialogs->OpenAnswers = {{SavePng(tmp.filePath("pic.png"), 9, 6)}, {}};
    action->trigger();
    const QList<TDialogCall> opens = dialogs->OfKind("open");
    QCOMPARE(opens.size(), 1);
    QCOMPARE(opens.first().Request.DefaultExt, QStringLiteral("bmp"));
    QVERIFY(opens.first().Request.Filter.contains("*.png"));
    // The insertion splits "ab" into "a", the picture and "b".
    QCOMPARE(edit.ItemCount(), 3);
    QCOMPARE(edit.GetItem(1).Kind, TRVItemKind::Picture);
    QCOMPARE(edit.GetItem(1).Image.size(), QSize(9, 6));
    QTextCursor c(edit.document());
    // Position 2 is just after the picture's character, so charFormat reads the picture's own
    // format.
    c.setPosition(2);
    QCOMPARE(c.charFormat().verticalAlignment(), QTextCharFormat::AlignBaseline);
    // Cancelled: nothing more.
    action->trigger();
    QCOMPARE(edit.ItemCount(), 3);
  }

  void insertPictureOfABadFileRaises() {
    TDialogsScope dialogs;
    QFile bad(tmp.filePath("bad.png"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // Text bytes with a .png name, which cannot be read as an image.
    bad.write("not a picture");
    bad.close();
    dialogs->OpenAnswers = {{bad.fileName()}};
    TRichViewEdit edit;
    TrvActionInsertPicture action;
    action.SetControl(&edit);
    // Execute is called directly so that the ERichViewError reaches the check, and the editor
    // stays empty.
    QVERIFY_THROWS_EXCEPTION(ERichViewError, action.Execute());
    QCOMPARE(edit.ItemCount(), 0);
  }

  void insertTableOfTheChosenSize() {
    TDialogsScope dialogs;
    TRichViewEdit edit;
    edit.AddText("before", 0);
    edit.moveCursor(QTextCursor::End);
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind::InsertTable));
    action->SetControl(&edit);
    // Sets the table size through the form's spin boxes, which are found by the object names
    // seRows and seColumns.
    dialogs->OnForm = [](QDialog *d) {
      auto *form = qobject_cast<TrvTableSizeDialog *>(d);
      if (!form)
        return int(QDialog::Rejected);
      form->findChild<QSpinBox *>("seRows")->setValue(3);
      form->findChild<QSpinBox *>("seColumns")->setValue(4);
      return int(QDialog::Accepted);
    };
    action->trigger();
    QCOMPARE(dialogs->Calls.first().Text, QStringLiteral("rvInsertTableDialog"));
    QCOMPARE(edit.GetItem(1).Kind, TRVItemKind::Table);
    // The table is the first child frame of the document's root frame, after the "before" text.
    auto *table = qobject_cast<QTextTable *>(edit.document()->rootFrame()->childFrames().first());
    QVERIFY(table);
    QCOMPARE(table->rows(), 3);
    QCOMPARE(table->columns(), 4);
  }

  void exportWritesTheChosenFormat_data() {
    // The name typed, the file type chosen under it (none: the first), the
    // file written and how it starts.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    // An extension that is typed decides the format; without one, the chosen type adds its
    // extension; "scan 11.12" counts as having no extension; typed "export.HTML" stays HTML even
    // though plain text is chosen.
    QTest::newRow("HTML") << "export.htm"
                          << ""
                          << "export.htm" << QByteArray("<!DOCTYPE");
    QTest::newRow("ODF") << "export.odt"
                         << ""
                         << "export.odt" << QByteArray("PK");
    QTest::newRow("text") << "export.txt"
                          << ""
                          << "export.txt" << QByteArray("Result text");
    QTest::newRow("Markdown") << "export.md"
                              << ""
                              << "export.md" << QByteArray("Result text");
    QTest::newRow("no extension, HTML chosen") << "export"
                                               << "HTML"
                                               << "export.htm" << QByteArray("<!DOCTYPE");
    QTest::newRow("no extension, ODF chosen") << "export"
                                              << "OpenDocument text"
                                              << "export.odt" << QByteArray("PK");
    QTest::newRow("no extension, text chosen") << "export"
                                               << "Plain text"
                                               << "export.txt" << QByteArray("Result");
    QTest::newRow("no extension, Markdown chosen") << "export"
                                                   << "Markdown"
                                                   << "export.md" << QByteArray("Result");
    QTest::newRow("a dot of its own, Markdown chosen") << "scan 11.12"
                                                       << "Markdown"
                                                       << "scan 11.12.md" << QByteArray("Result text");
    QTest::newRow("extension typed, text chosen") << "export.HTML"
                                                  << "Plain text"
                                                  << "export.HTML" << QByteArray("<!DOC");
  }
  void exportWritesTheChosenFormat() {
    QFETCH(QString, typed);
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    QTemporaryDir dir;
    TDialogsScope dialogs;
    dialogs->SaveAnswers = {dir.filePath(typed)};
    dialogs->SaveTypeAnswers = {type};
    TRichViewEdit edit;
    edit.AddText("Result text", 0);
    // The picture lets the test see which formats write it to a separate img1.png.
    edit.AddPicture(QImage(SavePng(tmp.filePath("e.png"), 4, 4)));
    QVERIFY(edit.document()->isModified());
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind::Export));
    action->SetControl(&edit);
    action->trigger();
    QCOMPARE(dialogs->OfKind("save").size(), 1);
    QVERIFY(dialogs->Calls.first().Request.Filter.contains("*.odt"));
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith(start));
    // Only the HTML and Markdown outputs are expected to write the picture beside the document.
    const bool pictureFile =
        name.endsWith(".htm", Qt::CaseInsensitive) || name.endsWith(".md") || name.endsWith(".HTML");
    QCOMPARE(QFile::exists(dir.filePath("img1.png")), pictureFile);
    // That file alone: no file of another format beside it.
    QStringList written = QDir(dir.path()).entryList(QDir::Files);
    written.removeAll(QStringLiteral("img1.png"));
    QCOMPARE(written, QStringList{name});
    // Written, it is kept: no longer modified.
    QVERIFY(!edit.document()->isModified());
  }

  void saveAsMarksTheDocumentSaved() {
    QTemporaryDir dir;
    TDialogsScope dialogs;
    // The empty second answer cancels the second trigger, yet both calls still count as save
    // dialogs.
    dialogs->SaveAnswers = {dir.filePath("saved.html"), {}};
    TRichViewEdit edit;
    edit.textCursor().insertText("typed");
    QVERIFY(edit.document()->isModified());
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind::SaveAs));
    action->SetControl(&edit);
    action->trigger();
    QVERIFY(QFile::exists(dir.filePath("saved.html")));
    QVERIFY(!edit.document()->isModified());
    action->trigger(); // cancelled
    QCOMPARE(dialogs->OfKind("save").size(), 2);
  }

  void openReplacesTheDocument() {
    const QString path = tmp.filePath("open.html");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<p>opened <b>file</b></p>");
    f.close();
    TDialogsScope dialogs;
    dialogs->OpenAnswers = {{path}};
    TRichViewEdit edit;
    // Adds a checkpoint and old text so the test can show that opening a file clears both.
    edit.AddNamedCheckpoint("x");
    edit.AddText("old", 0);
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind::Open));
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    action->SetControl(&edit);
    action->trigger();
    QCOMPARE(edit.toPlainText(), QStringLiteral("opened file"));
    QCOMPARE(edit.CheckpointCount(), 0);
    // Item 1 is "file", which comes from the <b> element, so the HTML formatting reaches the text
    // styles.
    QVERIFY(ItemFont(edit, 1).Bold);
  }

  void printWritesTheDocumentToThePrinter() {
    const QString pdf = tmp.filePath("printed.pdf");
    TDialogsScope dialogs;
    // Sends the printer's output to a PDF file, so Poppler can read back the printed text.
    dialogs->OnForm = [&](QDialog *d) {
      auto *pd = qobject_cast<QPrintDialog *>(d);
      if (!pd)
        return int(QDialog::Rejected);
      pd->printer()->setOutputFormat(QPrinter::PdfFormat);
      pd->printer()->setOutputFileName(pdf);
      return int(QDialog::Accepted);
    };
    TRichViewEdit edit;
    edit.AddText("Printed words", 0);
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind::Print));
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    action->SetControl(&edit);
    action->trigger();
    QCOMPARE(dialogs->Calls.first().Text, QStringLiteral("rvPrintDialog"));
    auto doc = Poppler::Document::load(pdf);
    QVERIFY(doc);
    // An empty QRectF asks Poppler for the whole page's text.
    QCOMPARE(doc->page(0)->text(QRectF()).simplified(), QStringLiteral("Printed words"));
  }

  void printCancelledPrintsNothing() {
    const QString pdf = tmp.filePath("never.pdf");
    TDialogsScope dialogs;
    dialogs->OnForm = [&](QDialog *d) {
      // A file name is set before the rejection, so a missing file shows that nothing was printed.
      if (auto *pd = qobject_cast<QPrintDialog *>(d))
        pd->printer()->setOutputFileName(pdf);
      return int(QDialog::Rejected);
    };
    TRichViewEdit edit;
    edit.AddText("x", 0);
    TrvActionPrint action;
    action.SetControl(&edit);
    action.trigger();
    QVERIFY(!QFile::exists(pdf));
  }

  void printPreviewShowsTheDocumentsPages() {
    TDialogsScope dialogs;
    int pages = -1;
    dialogs->OnForm = [&](QDialog *d) {
      if (qobject_cast<QPrintPreviewDialog *>(d)) {
        auto *preview = d->findChild<QPrintPreviewWidget *>();
        // updatePreview lays the pages out before pageCount is read.
        preview->updatePreview();
        pages = preview->pageCount();
      }
      return int(QDialog::Rejected);
    };
    TRichViewEdit edit;
    QString text;
    // 200 lines are enough to need more than one page.
    for (int i = 0; i < 200; ++i)
      text += QStringLiteral("line %1\n").arg(i);
    edit.AddText(text, 0);
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind::PrintPreview));
    action->SetControl(&edit);
    action->trigger();
    QCOMPARE(dialogs->Calls.first().Text, QStringLiteral("rvPrintPreview"));
    QVERIFY2(pages > 1, qPrintable(QString::number(pages)));
  }

  void pageSetupNeedsNoEditorAndIsShared() {
    TDialogsScope dialogs;
    // RVPageLayout returns a shared, assignable layout, copied here so it can be restored at the
    // end; it starts as A4 portrait.
    const QPageLayout saved = RVPageLayout();
    QCOMPARE(saved.pageSize().id(), QPageSize::A4);
    QCOMPARE(saved.orientation(), QPageLayout::Portrait);
    dialogs->OnForm = [](QDialog *d) {
      auto *ps = qobject_cast<QPageSetupDialog *>(d);
      if (!ps)
        return int(QDialog::Rejected);
      ps->printer()->setPageOrientation(QPageLayout::Landscape);
      return int(QDialog::Accepted);
    };
    std::unique_ptr<TrvAction> action(CreateRVAction(TrvActionKind::PageSetup));
    // Page setup is enabled without a bound editor, unlike the other kinds.
    QVERIFY(action->isEnabled());
    action->trigger();
    QCOMPARE(dialogs->Calls.first().Text, QStringLiteral("rvPageSetupDialog"));
    QCOMPARE(RVPageLayout().orientation(), QPageLayout::Landscape);
    // Print uses it.
    QPageLayout::Orientation seen = QPageLayout::Portrait;
    // A new print action's dialog shows the landscape layout, so page setup and print share the
    // same layout.
    dialogs->OnForm = [&](QDialog *d) {
      if (auto *pd = qobject_cast<QPrintDialog *>(d))
        seen = pd->printer()->pageLayout().orientation();
      return int(QDialog::Rejected);
    };
    TRichViewEdit edit;
    TrvActionPrint print;
    print.SetControl(&edit);
    print.trigger();
    QCOMPARE(seen, QPageLayout::Landscape);
    // Restores the shared layout so later cases see A4 portrait again.
    RVPageLayout() = saved;
  }

  void factoryByClassName() {
    const QStringList names{"TrvActionFontBold",      "TrvActionFontItalic",   "TrvActionFontUnderline",
                            "TrvActionFontStrikeout", "TrvActionAlignLeft",    "TrvActionAlignRight",
                            "TrvActionAlignCenter",   "TrvActionAlignJustify", "TrvActionFonts",
                            "TrvActionInsertPicture", "TrvActionInsertTable",  "TrvActionExport",
                            "TrvActionSaveAs",        "TrvActionPrintPreview", "TrvActionPrint",
                            "TrvActionPageSetup",     "TrvActionOpen"};
    QObject owner;
    for (const QString &name : names) {
      // Each class name must make an action of exactly that class, parented to owner, which
      // deletes them, with an empty object name.
      TrvAction *action = CreateRVAction(name, &owner);
      QVERIFY2(action, qPrintable(name));
      QCOMPARE(QString::fromLatin1(action->metaObject()->className()), name);
      QCOMPARE(action->parent(), &owner);
      QVERIFY(action->objectName().isEmpty());
    }
    // An unknown name gives a null pointer rather than an action.
    QVERIFY(!CreateRVAction(QStringLiteral("TrvActionNothing")));
  }

  // AssignFrom copies the object name, text and dynamic properties of a plain QAction: "Tag"
  // becomes Tag(), and "ImageIndex" stays a property.
  void assignFromADesignedAction() {
    QAction design;
    design.setObjectName("RVETextrvActionFontBold1");
    design.setText("Bold text");
    design.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    design.setProperty("Tag", 111);
    design.setProperty("ImageIndex", 20);
    TrvActionFontBold action;
    action.AssignFrom(&design);
    QCOMPARE(action.objectName(), QStringLiteral("RVETextrvActionFontBold1"));
    QCOMPARE(action.text(), QStringLiteral("Bold text"));
    QCOMPARE(action.Tag(), 111);
    QCOMPARE(action.property("ImageIndex").toInt(), 20);
  }
};

// The .moc include compiles the Q_OBJECT class that is declared in this .cpp file.
QTEST_MAIN(TestRVActions)
#include "tst_rvactions.moc"
