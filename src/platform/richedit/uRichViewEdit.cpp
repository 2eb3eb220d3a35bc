/*
 * Keeps the whole document in the editor's QTextDocument and marks each character and block format
 * with a style number (PropStyleNo, PropParaNo) that indexes the style sheet; unmarked formats are
 * matched to a style, or given a new one, on demand. Normalize writes those numbers into formats
 * that come from pasting or loading. A list of items (text runs, pictures, list markers, rules,
 * tables) is built from the document only when asked for, and every content change drops it. Runs
 * are cut at checkpoint positions. The building calls append at the end and clear the undo
 * history, while ReplaceAllText stays undoable and hands its checkpoints to an undo item. Saving
 * writes the file atomically, with HTML and Markdown pictures written beside it as PNG files;
 * loading replaces the document, reads pictures from the file's folder, and leaves the document
 * unmodified.
 */
#include "uRichViewEdit.h"

#include "uAtomicFile.h"
#include "uImageFile.h"
#include "uTextFile.h"

#include <QAbstractTextDocumentLayout>
#include <QAbstractUndoItem>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QPagedPaintDevice>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>

// Holds the item list built by Rebuild; FItems is dropped on every content change, style change or
// checkpoint change, and Items() builds it again the next time it is read.
struct TRichViewEdit::TItems {
  std::vector<TRVItemInfo> List;
};

namespace {

// Characters that would change the document's structure if stored as text.
QString Sanitized(const QString &s) {
  QString out = s;
  // Each character is replaced in place, so the string keeps its length.
  for (QChar &c : out) {
    const char16_t u = c.unicode();
    if (u == 0xFFFC || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1)
      c = QChar(0xFFFD);
  }
  return out;
}

QStringList SplitAtBreaks(const QString &s) {
  // Static, so the pattern is compiled only once. "\r\n" is tried first, so a CRLF pair counts as
  // one break: "a\r\nb" gives ["a", "b"], while "a\n" gives ["a", ""], which becomes a trailing
  // empty paragraph.
  static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
  return s.split(breaks);
}

QString WriteError(const QString &fileName, const QString &reason) {
  return QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(fileName), reason);
}

void WriteOrRaise(const QString &fileName, const QByteArray &bytes) {
  QString error;
  if (!WriteFileAtomically(fileName, bytes, &error))
    throw ERichViewError(WriteError(fileName, error));
}

// Tells whether a stored style number still fits the current sheet: false when the property is
// absent or not a number, and false for 3 when count is 3.
bool IsValidIndex(const QVariant &value, qsizetype count) {
  if (!value.isValid())
    return false;
  bool ok = false;
  const int n = value.toInt(&ok);
  return ok && n >= 0 && n < count;
}

} // namespace

// Both the caret moving and a format change raise CurrentStyleChanged, which the actions use to
// refresh their state. ResetEmptyDocument runs last, so the first paragraph starts out in style 0.
TRichViewEdit::TRichViewEdit(QWidget *parent) : QTextEdit(parent), FOwnStyle(new TRVStyle(this)) {
  setAcceptRichText(true);
  connect(document(), &QTextDocument::contentsChange, this, [this] { FItems.reset(); });
  connect(this, &QTextEdit::cursorPositionChanged, this, &TRichViewEdit::CurrentStyleChanged);
  connect(this, &QTextEdit::currentCharFormatChanged, this, &TRichViewEdit::CurrentStyleChanged);
  ResetEmptyDocument();
}

TRichViewEdit::~TRichViewEdit() {
  // The document outlives this part of the object; nothing may reach the
  // members from its signals any more.
  disconnect(document(), nullptr, this, nullptr);
}

// Item numbers refer to the sheet, so the cache is dropped. Text already in the document keeps its
// stored numbers; only an empty document is given style 0 formats again.
void TRichViewEdit::SetStyle(TRVStyle *style) {
  FStyle = style;
  FItems.reset();
  ResetEmptyDocument();
}

// ---------------------------------------------------------------------------
// Styles of formats

QTextCharFormat TRichViewEdit::StyleFormat(int styleNo) const {
  // An out-of-range number falls back to 0 rather than throwing. The number is stored in the
  // format so that TextStyleNoOf can read it back without a search.
  if (styleNo < 0 || styleNo >= Style()->TextStyles().size())
    styleNo = 0;
  QTextCharFormat format = Style()->TextStyle(styleNo).CharFormat();
  format.setProperty(PropStyleNo, styleNo);
  return format;
}

QTextBlockFormat TRichViewEdit::ParaFormat(int paraNo) const {
  if (paraNo < 0 || paraNo >= Style()->ParaStyles().size())
    paraNo = 0;
  QTextBlockFormat format = Style()->ParaStyle(paraNo).BlockFormat();
  format.setProperty(PropParaNo, paraNo);
  return format;
}

int TRichViewEdit::TextStyleNoOf(const QTextCharFormat &format) const {
  const QVariant value = format.property(PropStyleNo);
  if (IsValidIndex(value, Style()->TextStyles().size()))
    return value.toInt();
  // An unmarked format is read on top of style 0 with the document's default font. SizeDouble
  // holds half-points, so a 10.5 pt default gives 21. The sheet may gain a style here even though
  // the method is const.
  TFontInfo defaults = Style()->TextStyle(0);
  const QFont font = document()->defaultFont();
  defaults.FontName = font.family();
  if (font.pointSizeF() > 0)
    defaults.SizeDouble = static_cast<int>(std::lround(font.pointSizeF() * 2));
  return Style()->FindOrAddTextStyle(TFontInfo::FromCharFormat(format, defaults));
}

int TRichViewEdit::ParaStyleNoOf(const QTextBlockFormat &format) const {
  const QVariant value = format.property(PropParaNo);
  if (IsValidIndex(value, Style()->ParaStyles().size()))
    return value.toInt();
  // Only the alignment is taken from an unmarked block format; every other paragraph property
  // comes from paragraph style 0.
  TParaInfo info = Style()->ParaStyle(0);
  info.Alignment = TParaInfo::FromQtAlignment(format.alignment());
  return Style()->FindOrAddParaStyle(info);
}

void TRichViewEdit::ResetEmptyDocument() {
  // The default font is always taken from style 0. The rest applies only to an empty document: the
  // caret's block and the typing format are set to style 0, and the undo history and the modified
  // flag are reset, so this setup is not a user edit.
  const TFontInfo &normal = Style()->TextStyle(0);
  QFont font(normal.FontName);
  font.setPointSizeF(normal.Size());
  document()->setDefaultFont(font);
  if (document()->isEmpty()) {
    QTextCursor c(document());
    c.setBlockFormat(ParaFormat(0));
    c.setBlockCharFormat(StyleFormat(0));
    setCurrentCharFormat(StyleFormat(0));
    document()->clearUndoRedoStacks();
    document()->setModified(false);
  }
}

// Gives every run and paragraph of a range its style number, adding styles
// for formats the sheet lacks; the look stays as it is.
void TRichViewEdit::Normalize(int from, int to) {
  QTextDocument *doc = document();
  struct TRun {
    int Start, End, StyleNo;
  };
  std::vector<TRun> runs;
  std::vector<std::pair<int, int>> paras;      // block position, style
  std::vector<std::pair<int, int>> emptyParas; // block position, style
  // Covers every block from the one holding `from` to the one holding `to`. All positions are
  // gathered first and edited afterwards, so the scan runs over an unchanged document.
  for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
    if (!IsValidIndex(b.blockFormat().property(PropParaNo), Style()->ParaStyles().size()))
      paras.emplace_back(b.position(), ParaStyleNoOf(b.blockFormat()));
    // A block of length 1 holds only its separator and has no fragments; its style is stored in
    // the block's char format.
    if (b.length() == 1 && !IsValidIndex(b.charFormat().property(PropStyleNo), Style()->TextStyles().size()))
      emptyParas.emplace_back(b.position(), TextStyleNoOf(b.charFormat()));
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      // Pictures have no text style and are left unmarked.
      if (!frag.isValid() || frag.charFormat().isImageFormat())
        continue;
      if (IsValidIndex(frag.charFormat().property(PropStyleNo), Style()->TextStyles().size()))
        continue;
      runs.push_back({frag.position(), frag.position() + frag.length(), TextStyleNoOf(frag.charFormat())});
    }
  }
  if (runs.empty() && paras.empty() && emptyParas.empty())
    return;
  QTextCursor c(doc);
  // One edit block, so all the marking is undone as a single step. The merge calls add only the
  // number property and leave every other format property unchanged.
  c.beginEditBlock();
  for (const auto &[pos, paraNo] : paras) {
    c.setPosition(pos);
    QTextBlockFormat mark;
    mark.setProperty(PropParaNo, paraNo);
    c.mergeBlockFormat(mark);
  }
  for (const auto &[pos, styleNo] : emptyParas) {
    c.setPosition(pos);
    QTextCharFormat mark;
    mark.setProperty(PropStyleNo, styleNo);
    c.mergeBlockCharFormat(mark);
  }
  for (const TRun &run : runs) {
    c.setPosition(run.Start);
    c.setPosition(run.End, QTextCursor::KeepAnchor);
    QTextCharFormat mark;
    mark.setProperty(PropStyleNo, run.StyleNo);
    c.mergeCharFormat(mark);
  }
  c.endEditBlock();
}

// ---------------------------------------------------------------------------
// Items

void TRichViewEdit::Rebuild() const {
  auto items = std::make_unique<TItems>();
  QTextDocument *doc = document();
  // An empty document gives no items at all, not a single empty text item.
  if (doc->isEmpty()) {
    FItems = std::move(items);
    return;
  }
  std::vector<int> cps;
  // The checkpoint positions are sorted for the binary search and for the in-order cutting of runs
  // below.
  for (const auto &cp : FCheckpoints)
    cps.push_back(cp->Cursor.position());
  std::sort(cps.begin(), cps.end());
  auto isCheckpoint = [&](int pos) { return std::binary_search(cps.begin(), cps.end(), pos); };
  std::vector<TRVItemInfo> &list = items->List;

  // Every item of a block gets the block's paragraph number; only the first item gets
  // NewParagraph.
  auto addBlock = [&](const QTextBlock &block) {
    const int paraNo = ParaStyleNoOf(block.blockFormat());
    bool first = true;
    auto push = [&](TRVItemInfo item) {
      item.ParaNo = paraNo;
      item.NewParagraph = first;
      first = false;
      list.push_back(std::move(item));
    };
    // A block that carries a horizontal rule becomes a single break item spanning its text;
    // nothing else in it is listed.
    if (block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
      TRVItemInfo rule;
      rule.StyleNo = rvsBreak;
      rule.Position = block.position();
      rule.Length = block.length() - 1;
      push(rule);
      return;
    }
    if (block.textList()) {
      TRVItemInfo marker;
      marker.StyleNo = rvsListMarker;
      marker.Position = block.position();
      push(marker);
    }
    bool any = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid())
        continue;
      any = true;
      const QTextCharFormat format = frag.charFormat();
      const int start = frag.position();
      const QString text = frag.text();
      // One item per character of the fragment: three pictures in a row with the same format give
      // items at start, start+1 and start+2. An anchor format makes them hot pictures.
      if (format.isImageFormat()) {
        const bool hot = format.isAnchor();
        const QImage image = PictureImage(format.toImageFormat().name());
        for (qsizetype k = 0; k < text.size(); ++k) {
          TRVItemInfo picture;
          picture.Kind = hot ? TRVItemKind::HotPicture : TRVItemKind::Picture;
          picture.StyleNo = hot ? rvsHotPicture : rvsPicture;
          picture.Image = image;
          picture.Position = start + static_cast<int>(k);
          picture.Length = 1;
          push(picture);
        }
        continue;
      }
      const int styleNo = TextStyleNoOf(format);
      // Soft line breaks become '\n' in Text, while Length still counts the document characters. A
      // run joins the previous item when the style matches and the two touch, unless it starts the
      // paragraph or a checkpoint sits where they meet; adjacent fragments with the same style
      // number therefore become one item.
      auto addRun = [&](int from, int to) {
        const int pos = start + from;
        QString part = text.mid(from, to - from);
        part.replace(QChar::LineSeparator, u'\n');
        if (!first && !list.empty() && list.back().Kind == TRVItemKind::Text && list.back().StyleNo == styleNo &&
            list.back().Position + list.back().Length == pos && !isCheckpoint(pos)) {
          list.back().Text += part;
          list.back().Length += to - from;
          return;
        }
        TRVItemInfo run;
        run.Kind = TRVItemKind::Text;
        run.StyleNo = styleNo;
        run.Text = part;
        run.Position = pos;
        run.Length = to - from;
        push(run);
      };
      // Cuts the fragment at the checkpoints inside it. For a fragment at 10 of length 8 with
      // checkpoints 12 and 18: 12 gives the run [0,2), 18 is not inside, and the rest is [2,8), so
      // the items are 10+2 and 12+6. A checkpoint at 10 itself only prevents the join with the
      // previous item.
      int segment = 0;
      const int length = static_cast<int>(text.size());
      for (int cp : cps)
        if (cp > start + segment && cp < start + length) {
          addRun(segment, cp - start);
          segment = cp - start;
        }
      addRun(segment, length);
    }
    // A paragraph without fragments still gives one empty text item, styled from the block's char
    // format.
    if (!any) {
      TRVItemInfo empty;
      empty.Kind = TRVItemKind::Text;
      empty.StyleNo = TextStyleNoOf(block.charFormat());
      empty.Position = block.position();
      push(empty);
    }
  };

  // Tables are listed as a single item, and their cells are not itemized. For firstPosition 5 and
  // lastPosition 9, the item spans Position 4 with Length 6. Other frames are walked into.
  std::function<void(QTextFrame *)> walk = [&](QTextFrame *frame) {
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
      if (QTextFrame *child = it.currentFrame()) {
        if (QTextTable *table = qobject_cast<QTextTable *>(child)) {
          TRVItemInfo item;
          item.Kind = TRVItemKind::Table;
          item.StyleNo = rvsTable;
          item.NewParagraph = true;
          item.Position = table->firstPosition() - 1;
          item.Length = table->lastPosition() - table->firstPosition() + 2;
          list.push_back(item);
        } else {
          walk(child);
        }
      } else if (it.currentBlock().isValid()) {
        addBlock(it.currentBlock());
      }
    }
  };
  walk(doc->rootFrame());
  FItems = std::move(items);
}

const TRichViewEdit::TItems &TRichViewEdit::Items() const {
  if (!FItems)
    Rebuild();
  return *FItems;
}

// Throws for an index out of range. The returned reference stays valid only until the next change
// drops the cache; GetItem returns a copy.
const TRVItemInfo &TRichViewEdit::ItemAt(int itemNo) const {
  const TItems &items = Items();
  if (itemNo < 0 || static_cast<size_t>(itemNo) >= items.List.size())
    throw ERichViewError(QStringLiteral("List index out of bounds (%1)").arg(itemNo));
  return items.List[static_cast<size_t>(itemNo)];
}

int TRichViewEdit::ItemCount() const { return static_cast<int>(Items().List.size()); }

TRVItemInfo TRichViewEdit::GetItem(int itemNo) const { return ItemAt(itemNo); }

int TRichViewEdit::GetItemStyle(int itemNo) const { return ItemAt(itemNo).StyleNo; }

QString TRichViewEdit::GetItemTextW(int itemNo) const { return ItemAt(itemNo).Text; }

QImage TRichViewEdit::PictureImage(const QString &name) const {
  if (name.isEmpty())
    return {};
  // Names the document has not cached yet may be fetched through loadResource. An image, a pixmap
  // or encoded bytes give the picture; any other resource gives a null image.
  const QVariant resource = document()->resource(QTextDocument::ImageResource, QUrl(name));
  switch (resource.typeId()) {
  case QMetaType::QImage:
    return resource.value<QImage>();
  case QMetaType::QPixmap:
    return resource.value<QPixmap>().toImage();
  case QMetaType::QByteArray:
    return QImage::fromData(resource.toByteArray());
  default:
    return {};
  }
}

// ---------------------------------------------------------------------------
// Building

void TRichViewEdit::AddText(const QString &s, int StyleNo) { AddTextNL(s, StyleNo, -1, 0); }

// Appends at the end of the document. The first line uses ParaNo and later lines use OtherParaNo;
// a negative number for the first line continues the last paragraph. Example: "a\nb" with -1, 0 on
// a non-empty document adds "a" to the last paragraph and "b" as a new paragraph in style 0. On an
// empty document the first block is restyled, so no empty paragraph is left in front.
void TRichViewEdit::AddTextNL(const QString &s, int StyleNo, int ParaNo, int OtherParaNo) {
  if (StyleNo < 0 || StyleNo >= Style()->TextStyles().size())
    throw ERichViewError(QStringLiteral("Invalid text style number %1").arg(StyleNo));
  const QStringList lines = SplitAtBreaks(Sanitized(s));
  const QTextCharFormat format = StyleFormat(StyleNo);
  const bool emptyDocument = document()->isEmpty();
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  c.beginEditBlock();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int para = i == 0 ? ParaNo : OtherParaNo;
    if (i > 0 || (para >= 0 && !emptyDocument))
      c.insertBlock(ParaFormat(para), format);
    else if (para >= 0)
      c.setBlockFormat(ParaFormat(para));
    // An empty paragraph keeps the style through its block char format, since it has no text to
    // carry one.
    if (c.block().length() == 1)
      c.setBlockCharFormat(format);
    if (!lines.at(i).isEmpty())
      c.insertText(lines.at(i), format);
  }
  c.endEditBlock();
  // Building is not undoable; this also discards every earlier undo step.
  document()->clearUndoRedoStacks();
}

QString TRichViewEdit::AddPictureResource(const QImage &image) {
  // The counter makes each name unique within this editor; the picture is kept as a document
  // resource under that name.
  const QString name = QStringLiteral("rvpic:%1").arg(++FPictureCounter);
  document()->addResource(QTextDocument::ImageResource, QUrl(name), QVariant(image));
  return name;
}

static QTextImageFormat PictureFormat(const QString &name, const QImage &image,
                                      QTextCharFormat::VerticalAlignment valign = QTextCharFormat::AlignBaseline) {
  QTextImageFormat format;
  format.setName(name);
  // The picture is shown at its size in image pixels.
  format.setWidth(image.width());
  format.setHeight(image.height());
  format.setVerticalAlignment(valign);
  return format;
}

void TRichViewEdit::AddPicture(const QImage &image, int ParaNo) {
  const QString name = AddPictureResource(image);
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  c.beginEditBlock();
  // With a negative ParaNo the picture joins the last paragraph; otherwise it starts a new one, or
  // restyles the only block of an empty document.
  if (ParaNo >= 0) {
    if (document()->isEmpty())
      c.setBlockFormat(ParaFormat(ParaNo));
    else
      c.insertBlock(ParaFormat(ParaNo), StyleFormat(0));
  }
  c.insertImage(PictureFormat(name, image));
  c.endEditBlock();
  document()->clearUndoRedoStacks();
}

void TRichViewEdit::ClearAll() {
  // The base URL is cleared so that relative picture names no longer resolve against the folder of
  // an earlier file.
  FCheckpoints.clear();
  clear();
  document()->setBaseUrl(QUrl());
  FItems.reset();
  ResetEmptyDocument();
}

// The checkpoints that a replacement of the whole document took away: they
// come back, at their places, when the replacement is undone, and go again
// when it is redone. The document owns the item; it never outlives the
// editor's document.
class TRichViewEdit::TReplaceUndo : public QAbstractUndoItem {
public:
  // The positions are taken now, while the old text is still there, because ReplaceAllText creates
  // this item before removing anything.
  TReplaceUndo(TRichViewEdit *edit, std::vector<std::unique_ptr<TRVCheckpoint>> checkpoints)
      : FEdit(edit), FCheckpoints(std::move(checkpoints)) {
    for (const auto &cp : FCheckpoints)
      FPositions.push_back(cp->Cursor.position());
  }

  // Runs after the document's own steps of the replacement are undone.
  void undo() override {
    // The positions are clamped to the restored document. The checkpoints go to the front of the
    // editor's list, ahead of any added since, and FTaken records which ones so that redo takes
    // back exactly those.
    const int last = std::max(0, FEdit->document()->characterCount() - 1);
    FTaken.clear();
    for (size_t i = 0; i < FCheckpoints.size(); ++i) {
      FCheckpoints[i]->Cursor.setPosition(std::clamp(FPositions[i], 0, last));
      FTaken.push_back(FCheckpoints[i].get());
    }
    auto &list = FEdit->FCheckpoints;
    list.insert(list.begin(), std::make_move_iterator(FCheckpoints.begin()),
                std::make_move_iterator(FCheckpoints.end()));
    FCheckpoints.clear();
    FEdit->FItems.reset();
  }

  // Each given-back checkpoint is found by its address; one that is no longer in the list is
  // skipped.
  void redo() override {
    auto &list = FEdit->FCheckpoints;
    for (const TRVCheckpoint *cp : FTaken) {
      auto it = std::find_if(list.begin(), list.end(), [cp](const auto &own) { return own.get() == cp; });
      if (it != list.end()) {
        FCheckpoints.push_back(std::move(*it));
        list.erase(it);
      }
    }
    FTaken.clear();
    FEdit->FItems.reset();
  }

private:
  TRichViewEdit *FEdit;
  std::vector<std::unique_ptr<TRVCheckpoint>> FCheckpoints;
  std::vector<int> FPositions;
  std::vector<const TRVCheckpoint *> FTaken; // given back by the last undo
};

// Unlike AddTextNL, this stays undoable as one step, and every line gets paragraph style 0. The
// checkpoints move into the undo item, so while the new text stands the editor has none.
void TRichViewEdit::ReplaceAllText(const QString &s, int StyleNo) {
  if (StyleNo < 0 || StyleNo >= Style()->TextStyles().size())
    throw ERichViewError(QStringLiteral("Invalid text style number %1").arg(StyleNo));
  const QStringList lines = SplitAtBreaks(Sanitized(s));
  const QTextCharFormat format = StyleFormat(StyleNo);
  QTextCursor c(document());
  c.beginEditBlock();
  // First in the step, so that undoing it gives the checkpoints back last,
  // into the document as it was.
  document()->appendUndoItem(new TReplaceUndo(this, std::move(FCheckpoints)));
  // Puts the moved-from vector into a defined empty state.
  FCheckpoints.clear();
  c.select(QTextCursor::Document);
  c.removeSelectedText();
  c.setBlockFormat(ParaFormat(0));
  c.setBlockCharFormat(format);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0)
      c.insertBlock(ParaFormat(0), format);
    if (!lines.at(i).isEmpty())
      c.insertText(lines.at(i), format);
  }
  c.endEditBlock();
  FItems.reset();
}

// Asking for the last block's rectangle and for the document size makes the layout lay out pending
// content, so geometry and scroll ranges read afterwards are current.
void TRichViewEdit::EnsureLayout() const {
  QAbstractTextDocumentLayout *layout = document()->documentLayout();
  layout->blockBoundingRect(document()->lastBlock());
  layout->documentSize();
}

void TRichViewEdit::Format() {
  EnsureLayout();
  viewport()->update();
}

void TRichViewEdit::Reformat() { Format(); }

void TRichViewEdit::ReformatAll() { Format(); }

// ---------------------------------------------------------------------------
// Checkpoints

void TRichViewEdit::AddNamedCheckpoint(const QString &name) {
  // Placed at the current end of the document. Because it keeps its position on insert, text
  // appended there goes after it, so it marks the start of whatever is added next. Names may
  // repeat.
  auto cp = std::make_unique<TRVCheckpoint>();
  cp->Name = name;
  cp->Cursor = QTextCursor(document());
  cp->Cursor.movePosition(QTextCursor::End);
  cp->Cursor.setKeepPositionOnInsert(true);
  FCheckpoints.push_back(std::move(cp));
  FItems.reset();
}

// Among checkpoints with the same name, the one with the lowest position wins: with "x" at 40 and
// at 12, the one at 12. Returns null when there is none.
TCheckpointData TRichViewEdit::FindCheckpointByName(const QString &name) const {
  const TRVCheckpoint *best = nullptr;
  for (const auto &cp : FCheckpoints)
    if (cp->Name == name && (!best || cp->Cursor.position() < best->Cursor.position()))
      best = cp.get();
  return best;
}

// The index follows list order: order of addition, with checkpoints given back by an undo placed
// first.
TCheckpointData TRichViewEdit::GetCheckpoint(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= FCheckpoints.size())
    throw ERichViewError(QStringLiteral("List index out of bounds (%1)").arg(index));
  return FCheckpoints[static_cast<size_t>(index)].get();
}

static void CheckCheckpoint(TCheckpointData cp) {
  if (!cp)
    throw ERichViewError(QStringLiteral("Invalid checkpoint"));
}

QString TRichViewEdit::GetCheckpointName(TCheckpointData cp) const {
  CheckCheckpoint(cp);
  return cp->Name;
}

int TRichViewEdit::GetCheckpointPos(TCheckpointData cp) const {
  CheckCheckpoint(cp);
  return cp->Cursor.position();
}

// Gives y in document coordinates: the block's top minus its layout's own top, plus the top of the
// line holding the position. Example: 120 - 4 + 30 = 146. A position with no line falls back to
// the first line, and a block without a layout gives 0.
int TRichViewEdit::GetCheckpointYEx(TCheckpointData cp) const {
  CheckCheckpoint(cp);
  const int pos = cp->Cursor.position();
  const QTextBlock block = document()->findBlock(pos);
  if (!block.isValid() || !block.layout())
    return 0;
  const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
  const QTextLayout *layout = block.layout();
  // The block's place in the document, whatever frames hold it.
  double y = rect.top() - layout->boundingRect().top();
  const QTextLine line = layout->lineForTextPosition(pos - block.position());
  if (line.isValid())
    y += line.y();
  else if (layout->lineCount() > 0)
    y += layout->lineAt(0).y();
  return static_cast<int>(std::floor(y));
}

// Layout runs first so that the scroll range covers the whole document before the value is set.
void TRichViewEdit::ScrollTo(int y) {
  EnsureLayout();
  verticalScrollBar()->setValue(y);
}

// ---------------------------------------------------------------------------
// Formatting

int TRichViewEdit::CurTextStyleNo() const { return TextStyleNoOf(textCursor().charFormat()); }

int TRichViewEdit::SelTextStyleNo() const {
  const QTextCursor cursor = textCursor();
  if (!cursor.hasSelection())
    return CurTextStyleNo();
  // The format before the position after the first character: that
  // character's (at the start of a paragraph, the paragraph's first).
  QTextCursor first(document());
  first.setPosition(cursor.selectionStart() + 1);
  return TextStyleNoOf(first.charFormat());
}

int TRichViewEdit::CurParaStyleNo() const { return ParaStyleNoOf(textCursor().blockFormat()); }

void TRichViewEdit::ApplyStyleConversion(const std::function<void(TFontInfo &)> &convert) {
  // Each style found in the range is converted and then found or added in the sheet. With no
  // selection, only the typing format at the caret changes.
  auto restyle = [&](int styleNo) {
    TFontInfo info = Style()->TextStyle(styleNo);
    convert(info);
    return Style()->FindOrAddTextStyle(info);
  };
  QTextCursor cursor = textCursor();
  if (!cursor.hasSelection()) {
    setCurrentCharFormat(StyleFormat(restyle(CurTextStyleNo())));
    emit CurrentStyleChanged();
    return;
  }
  const int from = cursor.selectionStart();
  const int to = cursor.selectionEnd();
  struct TRun {
    int Start, End, StyleNo;
  };
  std::vector<TRun> runs;
  std::vector<std::pair<int, int>> emptyParas;
  for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
    // An empty paragraph is restyled only if it begins inside the selection; one that begins right
    // at its end is left alone.
    if (b.length() == 1 && b.position() >= from && b.position() < to)
      emptyParas.emplace_back(b.position(), restyle(TextStyleNoOf(b.charFormat())));
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid() || frag.charFormat().isImageFormat())
        continue;
      // Fragments are clipped to the selection: a fragment spanning 5..15 with the selection 8..20
      // gives a run of 8..15.
      const int a = std::max(frag.position(), from);
      const int e = std::min(frag.position() + frag.length(), to);
      if (a < e)
        runs.push_back({a, e, restyle(TextStyleNoOf(frag.charFormat()))});
    }
  }
  QTextCursor c(document());
  c.beginEditBlock();
  for (const auto &[pos, styleNo] : emptyParas) {
    c.setPosition(pos);
    c.setBlockCharFormat(StyleFormat(styleNo));
  }
  for (const TRun &run : runs) {
    c.setPosition(run.Start);
    c.setPosition(run.End, QTextCursor::KeepAnchor);
    // setCharFormat replaces the whole format with the style's, unlike the merge in Normalize.
    c.setCharFormat(StyleFormat(run.StyleNo));
  }
  c.endEditBlock();
  emit CurrentStyleChanged();
}

void TRichViewEdit::ApplyTextStyle(int styleNo) {
  if (styleNo < 0 || styleNo >= Style()->TextStyles().size())
    throw ERichViewError(QStringLiteral("Invalid text style number %1").arg(styleNo));
  const TFontInfo target = Style()->TextStyle(styleNo);
  ApplyStyleConversion([&](TFontInfo &info) { info = target; });
}

void TRichViewEdit::ApplyParaConversion(const std::function<void(TParaInfo &)> &convert) {
  // Converts every block from the one holding the selection start to the one holding its end, both
  // included; without a selection, only the caret's block. Merging keeps block properties that the
  // style does not set.
  const QTextCursor cursor = textCursor();
  const QTextBlock first = document()->findBlock(cursor.selectionStart());
  const QTextBlock last = document()->findBlock(cursor.selectionEnd());
  std::vector<std::pair<int, int>> paras;
  for (QTextBlock b = first; b.isValid(); b = b.next()) {
    TParaInfo info = Style()->ParaStyle(ParaStyleNoOf(b.blockFormat()));
    convert(info);
    paras.emplace_back(b.position(), Style()->FindOrAddParaStyle(info));
    if (b == last)
      break;
  }
  QTextCursor c(document());
  c.beginEditBlock();
  for (const auto &[pos, paraNo] : paras) {
    c.setPosition(pos);
    c.mergeBlockFormat(ParaFormat(paraNo));
  }
  c.endEditBlock();
  emit CurrentStyleChanged();
}

void TRichViewEdit::ApplyParaStyle(int paraNo) {
  if (paraNo < 0 || paraNo >= Style()->ParaStyles().size())
    throw ERichViewError(QStringLiteral("Invalid paragraph style number %1").arg(paraNo));
  const TParaInfo target = Style()->ParaStyle(paraNo);
  ApplyParaConversion([&](TParaInfo &info) { info = target; });
}

void TRichViewEdit::InsertPicture(const QImage &image, QTextCharFormat::VerticalAlignment valign) {
  // Inserted at the caret as an undoable edit; the editor's caret is then set to the cursor after
  // the insertion.
  const QString name = AddPictureResource(image);
  QTextCursor c = textCursor();
  c.insertImage(PictureFormat(name, image, valign));
  setTextCursor(c);
}

// Throws when either dimension is below 1. The table gets a collapsed solid one-pixel border, no
// cell spacing and 2 px padding, and the caret moves to where the cursor is after insertion, in
// the first cell.
void TRichViewEdit::InsertTable(int rows, int columns) {
  if (rows < 1 || columns < 1)
    throw ERichViewError(QStringLiteral("Invalid table size %1 x %2").arg(rows).arg(columns));
  QTextTableFormat format;
  format.setBorder(1);
  format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  format.setBorderCollapse(true);
  format.setCellSpacing(0);
  format.setCellPadding(2);
  QTextCursor c = textCursor();
  c.insertTable(rows, columns, format);
  setTextCursor(c);
}

void TRichViewEdit::Print(QPagedPaintDevice *printer) const {
  // A copy laid out for the device and cut into its pages: a document with
  // pages of its own is printed as it is, without page numbers. The copy
  // reads the pictures that it names through this editor, against the
  // document's folder, as the screen does.
  std::unique_ptr<QTextDocument> copy(document()->clone(const_cast<TRichViewEdit *>(this)));
  copy->setBaseUrl(document()->baseUrl());
  copy->documentLayout()->setPaintDevice(printer);
  // The page size is set in device units, so each page of the copy matches one page of the device.
  copy->setPageSize(QSizeF(printer->width(), printer->height()));
  copy->print(printer);
}

QVariant TRichViewEdit::loadResource(int type, const QUrl &name) {
  // Whatever is given back here the document takes as it is (a null image
  // shows as a broken picture) and reads nothing of its own; only for a
  // "data:" name, which holds its picture, it decodes the name itself.
  if (type != QTextDocument::ImageResource)
    return QVariant(QString());
  if (name.scheme().compare(u"data", Qt::CaseInsensitive) == 0)
    return {};
  // Relative names resolve against the document's base URL. Only local files and absolute paths
  // are read; any other name, or a file that fails to read, gives a null image, so painting never
  // throws from here.
  const QUrl url = document()->baseUrl().resolved(name);
  QString file;
  if (url.isLocalFile())
    file = url.toLocalFile();
  else if (url.scheme().isEmpty() && QDir::isAbsolutePath(url.path()))
    file = url.path();
  if (file.isEmpty())
    return QVariant(QImage());
  try {
    return QVariant(ReadImageFile(file));
  } catch (const std::exception &) {
    return QVariant(QImage());
  }
}

void TRichViewEdit::insertFromMimeData(const QMimeData *source) {
  // One outer edit block makes the paste and its normalization undo together. The range runs from
  // where the paste starts to the caret after it.
  const int from = textCursor().selectionStart();
  QTextCursor group(document());
  group.beginEditBlock();
  QTextEdit::insertFromMimeData(source);
  Normalize(from, textCursor().position());
  group.endEditBlock();
}

// ---------------------------------------------------------------------------
// Files

TRVFileFormat TRichViewEdit::FileFormatOf(const QString &fileName) {
  // The match ignores case: "a.HTM" gives HTML, while "notes" or any unknown extension gives Text.
  const QString ext = QFileInfo(fileName).suffix().toLower();
  if (ext == u"htm" || ext == u"html")
    return TRVFileFormat::HTML;
  if (ext == u"odt")
    return TRVFileFormat::ODF;
  if (ext == u"md" || ext == u"markdown")
    return TRVFileFormat::Markdown;
  return TRVFileFormat::Text;
}

void TRichViewEdit::SaveToFile(const QString &fileName, TRVFileFormat format, const QString &imagePrefix) {
  switch (format) {
  case TRVFileFormat::Text: {
    // Plain text drops object replacement characters, the placeholders of pictures, and is written
    // as UTF-8.
    QString text = document()->toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    WriteOrRaise(fileName, text.toUtf8());
    return;
  }
  case TRVFileFormat::ODF: {
    // The ODF output is built in memory first, so a writer failure leaves the target file
    // untouched.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QTextDocumentWriter writer(&buffer, "odf");
    if (!writer.write(document()))
      throw ERichViewError(WriteError(fileName, QStringLiteral("The document could not be written as ODF.")));
    WriteOrRaise(fileName, buffer.data());
    return;
  }
  case TRVFileFormat::HTML:
  case TRVFileFormat::Markdown:
    SaveWithPictureFiles(fileName, format, imagePrefix);
    return;
  }
}

void TRichViewEdit::SaveWithPictureFiles(const QString &fileName, TRVFileFormat format, const QString &imagePrefix) {
  // Works on a copy, so renaming picture references does not touch the edited document. The pixels
  // still come from this editor's resources, under the same names.
  std::unique_ptr<QTextDocument> copy(document()->clone());
  const QDir dir = QFileInfo(fileName).absoluteDir();
  QHash<QString, QString> fileOf;
  int next = 1;
  struct TChange {
    int Start, Length;
    QTextImageFormat Format;
  };
  std::vector<TChange> changes;
  for (QTextBlock b = copy->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid() || !frag.charFormat().isImageFormat())
        continue;
      QTextImageFormat picture = frag.charFormat().toImageFormat();
      const QString name = picture.name();
      // Each distinct name is written only once. A name without a readable image keeps its name.
      // Numbering restarts at 1 on every save and skips files that exist: with img1.png present,
      // the first picture becomes img2.png, so no existing file is overwritten.
      if (!fileOf.contains(name)) {
        const QImage image = PictureImage(name);
        if (image.isNull()) {
          fileOf.insert(name, name);
        } else {
          QString file;
          do
            file = QStringLiteral("%1%2.png").arg(imagePrefix).arg(next++);
          while (dir.exists(file));
          QBuffer png;
          png.open(QIODevice::WriteOnly);
          QImageWriter writer(&png, "png");
          // A failure part way through throws, but PNG files already written stay on disk.
          if (!writer.write(image))
            throw ERichViewError(WriteError(dir.filePath(file), writer.errorString()));
          WriteOrRaise(dir.filePath(file), png.data());
          fileOf.insert(name, file);
        }
      }
      picture.setName(fileOf.value(name));
      changes.push_back({frag.position(), frag.length(), picture});
    }
  // The new names are applied only after the scan, so the fragments scanned above are not changed
  // during the scan.
  QTextCursor c(copy.get());
  for (const TChange &change : changes) {
    c.setPosition(change.Start);
    c.setPosition(change.Start + change.Length, QTextCursor::KeepAnchor);
    c.setCharFormat(change.Format);
  }
  const QString out = format == TRVFileFormat::HTML ? copy->toHtml() : copy->toMarkdown();
  WriteOrRaise(fileName, out.toUtf8());
}

void TRichViewEdit::LoadFromFile(const QString &fileName) {
  // Refused before anything is read.
  const TRVFileFormat format = FileFormatOf(fileName);
  if (format == TRVFileFormat::ODF)
    throw ERichViewError(
        FileOpenErrorMessage(fileName, QStringLiteral("OpenDocument files can be saved but not opened.")));
  QByteArray bytes;
  try {
    // Only a read that succeeds goes on to ClearAll, so a failing read keeps the current document.
    bytes = ReadWholeFile(fileName, MaxDocumentBytes);
  } catch (const EFOpenError &e) {
    throw ERichViewError(e.Message());
  }
  ClearAll();
  // The file's folder with a trailing slash, so relative picture names resolve inside it. It is
  // set both before and after parsing, so it holds while the content is read and stays in place
  // afterwards.
  const QUrl base = QUrl::fromLocalFile(QFileInfo(fileName).absolutePath() + u'/');
  switch (format) {
  case TRVFileFormat::HTML: {
    // The encoding comes from the HTML bytes themselves; if none is found, UTF-8 is used.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    const QString html = decoder.isValid() ? decoder.decode(bytes) : QString::fromUtf8(bytes);
    document()->setBaseUrl(base);
    setHtml(html);
    document()->setBaseUrl(base);
    break;
  }
  case TRVFileFormat::Markdown:
    document()->setBaseUrl(base);
    setMarkdown(DecodeText(bytes, TTextEncoding::Utf8).Text);
    document()->setBaseUrl(base);
    break;
  case TRVFileFormat::Text:
  case TRVFileFormat::ODF:
    AddText(DecodeText(bytes, TTextEncoding::Utf8).Text, 0);
    break;
  }
  // Every loaded format is then marked with a style number. Undo history and the modified flag are
  // reset, so the loaded file is the starting state, and the caret goes to the start.
  Normalize(0, document()->characterCount());
  document()->clearUndoRedoStacks();
  document()->setModified(false);
  moveCursor(QTextCursor::Start);
  FItems.reset();
}
