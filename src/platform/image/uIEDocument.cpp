/*
 * Implements an image document made of a stack of layers, vector boxes, one rectangular selection,
 * file and screen input, image processing and undo. TImageEnIO and TImageEnProc each hold a
 * reference to their TIEDocument and, as friends, change its layers, objects and selection
 * directly. After each change they report through Changed so a view can repaint. The constructor
 * and every method here that replaces the layers leave at least one layer, because IEBitmap
 * indexes FLayers[FCurrent] unchecked. Processing saves an ieuImage snapshot through AutoSave
 * before it changes the bitmap, and the result then passes through SetCurrentImage, which clips
 * the selection to the new size. Object edits keep their own undo list of whole box vectors, apart
 * from the Proc lists.
 */
#include "uIEDocument.h"

#include "uException.h"
#include "uImageFile.h"
#include "uImageProc.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A resolution of 0 or less means the file recorded none, so it becomes 300: 0 gives 300, and 96
// stays 96.
int dpiOrDefault(int dpi) { return dpi > 0 ? dpi : 300; }

// Paints boxes onto an image of a paintable format.
void paintBoxes(QImage &image, const std::vector<TIEBox> &boxes, bool antialias) {
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, antialias);
  for (const TIEBox &b : boxes) {
    // Normalizing makes a box given from bottom-right to top-left paint the same as its mirror; an
    // empty box paints nothing, not even its frame.
    const QRect r = b.Rect.normalized();
    if (r.isEmpty())
      continue;
    if (b.BrushStyle == bsSolid) {
      QColor fill = b.BrushColor;
      // A highlighted box halves the fill alpha, so an opaque 255 becomes 127 and the picture
      // shows through.
      if (b.BoxHighLight)
        fill.setAlpha(fill.alpha() / 2);
      p.fillRect(r, fill);
    }
    // The frame is four filled strips rather than a stroked pen, so its width is capped at half
    // the box, rounded up. A 5 by 3 box with PenWidth 4 gives min(4, 3, 2) = 2, and the strips
    // meet in the middle instead of spilling outside the box.
    const int w = std::min({b.PenWidth, (r.width() + 1) / 2, (r.height() + 1) / 2});
    if (w > 0 && b.PenColor.isValid()) {
      // Top, bottom, left and right strips; bottom() and right() are inclusive, hence the +1,
      // which keeps every strip inside r.
      p.fillRect(QRect(r.left(), r.top(), r.width(), w), b.PenColor);
      p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), b.PenColor);
      p.fillRect(QRect(r.left(), r.top(), w, r.height()), b.PenColor);
      p.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), b.PenColor);
    }
  }
}

// Turns a point about `centre` by `angle` degrees, counter-clockwise on the
// screen (y grows downwards), then moves `centre` to `newCentre`.
QPointF turn(QPointF p, QPointF centre, QPointF newCentre, double c, double s) {
  // With angle 90 (c 0, s 1), a point 1 pixel right of the centre lands 1 pixel above the new
  // centre, which is a counter-clockwise turn as the screen shows it.
  const double dx = p.x() - centre.x();
  const double dy = p.y() - centre.y();
  return {newCentre.x() + dx * c + dy * s, newCentre.y() - dx * s + dy * c};
}

// cos and sin of an angle in degrees, exact for quarter turns.
void cosSin(double angle, double &c, double &s) {
  // fmod keeps the sign, so -90 gives q = -1 and k = 3, and the table yields c 0 and s -1, the
  // exact cos and sin of -90 degrees.
  const double a = std::fmod(angle, 360.0);
  const double q = a / 90.0;
  // Quarter turns take the table so that boxes turned by 90 degrees get exact corners instead of
  // values off by rounding error, such as cos giving about 6e-17 for 90 degrees.
  if (q == std::floor(q)) {
    const int k = ((static_cast<int>(q) % 4) + 4) % 4;
    static const int cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    c = cs[k][0];
    s = cs[k][1];
    return;
  }
  c = std::cos(a * std::numbers::pi / 180.0);
  s = std::sin(a * std::numbers::pi / 180.0);
}

} // namespace

// ---------------------------------------------------------------- TImageEnIO

void TImageEnIO::LoadFromFile(const QString &fileName) { LoadFromRead(ReadFile(fileName)); }

// Fills a local value and touches no document, so an exception from ReadImageFile leaves nothing
// half loaded. The display picture and DisplayParams are set only when display parameters are
// given.
TIEFileImage TImageEnIO::ReadFile(const QString &fileName, const TIEDisplayParams *display) {
  TIEFileImage read;
  TImageFileInfo info;
  read.Image = ReadImageFile(fileName, &info);
  if (display) {
    read.Display = TIEBitmap::DisplayImageOf(read.Image, *display);
    read.DisplayParams = *display;
  }
  read.FileName = fileName;
  read.DpiX = info.DpiX;
  read.DpiY = info.DpiY;
  read.FileType = info.Format;
  return read;
}

// The boxes and the selection are dropped because their coordinates belong to the previous
// picture. A non-null Display hands the bitmap the picture ReadFile made, together with the
// parameters it was made for.
void TImageEnIO::LoadFromRead(TIEFileImage read) {
  FOwner.FObjects.clear();
  FOwner.FSelection = QRect();
  TIEBitmap *bitmap = FOwner.IEBitmap();
  if (!read.Display.isNull())
    bitmap->SetImage(std::move(read.Image), std::move(read.Display), read.DisplayParams);
  else
    bitmap->SetImage(std::move(read.Image));
  FParams.DpiX = dpiOrDefault(read.DpiX);
  FParams.DpiY = dpiOrDefault(read.DpiY);
  FParams.FileName = read.FileName;
  FParams.FileType = read.FileType;
  FOwner.Changed(TIEDocument::chImage | TIEDocument::chObjects | TIEDocument::chSelection);
}

void TImageEnIO::SaveToFile(const QString &fileName) {
  // One layer is written as it is, in its own pixel format; several layers are flattened by
  // MergedImage into 24-bit RGB over white. Vector boxes are never written.
  const QImage image = FOwner.LayersCount() == 1 ? FOwner.IEBitmap()->Image() : FOwner.MergedImage();
  WriteImageFile(fileName, image, FParams.DpiX, FParams.DpiY);
}

// Unlike LoadFromRead, this keeps the vector boxes. The file name and type are cleared because the
// picture came from no file.
void TImageEnIO::LoadFromImage(const QImage &image, int dpiX, int dpiY) {
  FOwner.FSelection = QRect();
  FOwner.IEBitmap()->SetImage(image);
  FParams.DpiX = dpiOrDefault(dpiX);
  FParams.DpiY = dpiOrDefault(dpiY);
  FParams.FileName.clear();
  FParams.FileType.clear();
  FOwner.Changed(TIEDocument::chImage | TIEDocument::chSelection);
}

void TImageEnIO::CaptureFromScreen() {
  const QList<QScreen *> screens = QGuiApplication::screens();
  if (screens.isEmpty())
    throw EPlatformError(QStringLiteral("There is no screen to capture."));
  // The virtual desktop is the union of all screen geometries and may start at negative
  // coordinates. Screens at (-1920,0) 1920x1080 and (0,0) 2560x1440 give a 4480 by 1440 rectangle
  // starting at (-1920,0).
  QRect desktop;
  for (QScreen *s : screens)
    desktop |= s->geometry();
  // Filled black first, so areas no screen covers and screens whose grab comes back null stay
  // black.
  QImage grab(desktop.size(), QImage::Format_RGB32);
  grab.fill(Qt::black);
  {
    // The painter lives in its own block so it has finished before grab is converted.
    QPainter p(&grab);
    for (QScreen *s : screens) {
      const QPixmap shot = s->grabWindow(0);
      if (shot.isNull())
        continue;
      // Each screen is placed relative to the desktop's top-left; in the example above, the second
      // screen lands at (1920,0).
      const QRect g = s->geometry().translated(-desktop.topLeft());
      p.drawPixmap(g, shot);
    }
  }
  // Both axes take the first listed screen's logical DPI, rounded to an integer.
  const int dpi = static_cast<int>(std::lround(screens.front()->logicalDotsPerInchX()));
  LoadFromImage(grab.convertToFormat(QImage::Format_RGB888), dpi, dpi);
}

// ------------------------------------------------------------- TImageEnProc

struct TImageEnProc::TSnapshot {
  // One layer's pixels and its position in the picture.
  struct TLayerState {
    QImage Image;
    int PosX = 0;
    int PosY = 0;
  };
  // Kind decides which fields are filled: ieuImage uses only Image, and ieuObjectsAndLayers uses
  // only Layers, Current and Objects.
  TIEUndoSource Kind = ieuImage;
  QImage Image; // ieuImage
  std::vector<TLayerState> Layers;
  int Current = 0;
  std::vector<TIEBox> Objects;
};

TImageEnProc::TImageEnProc(TIEDocument &owner) : FOwner(owner) {}

TImageEnProc::~TImageEnProc() = default;

// QImage copies are implicitly shared in Qt, so a snapshot is cheap until the document's pixels
// change. The snapshot is handed out as const and is not altered after this.
std::shared_ptr<const TImageEnProc::TSnapshot> TImageEnProc::Take(TIEUndoSource source) const {
  auto s = std::make_shared<TSnapshot>();
  s->Kind = source;
  if (source == ieuImage) {
    s->Image = FOwner.IEBitmap()->Image();
  } else {
    for (const auto &layer : FOwner.FLayers)
      s->Layers.push_back({layer->Bitmap().Image(), layer->PosX(), layer->PosY()});
    s->Current = FOwner.FCurrent;
    s->Objects = FOwner.FObjects;
  }
  return s;
}

// An ieuImage entry replaces only the current bitmap; the other layers, the boxes and the display
// parameters stay as they are.
void TImageEnProc::Restore(const TSnapshot &snapshot) {
  if (snapshot.Kind == ieuImage) {
    FOwner.IEBitmap()->SetImage(snapshot.Image);
    FOwner.ClipSelection();
    FOwner.Changed(TIEDocument::chImage);
    return;
  }
  // The display parameters are read from the bitmap shown now, before the layers are replaced, and
  // are given to the new current bitmap so the view keeps its display settings.
  const TIEBitmap shown = *FOwner.IEBitmap();
  std::vector<std::unique_ptr<TIELayer>> layers;
  for (const auto &state : snapshot.Layers) {
    auto layer = std::make_unique<TIELayer>(state.Image);
    layer->SetPosX(state.PosX);
    layer->SetPosY(state.PosY);
    layers.push_back(std::move(layer));
  }
  // An empty layer list would break IEBitmap, which indexes FLayers[FCurrent], so one empty layer
  // takes its place.
  if (layers.empty())
    layers.push_back(std::make_unique<TIELayer>());
  FOwner.FLayers = std::move(layers);
  FOwner.FCurrent = std::clamp(snapshot.Current, 0, FOwner.LayersCount() - 1);
  FOwner.IEBitmap()->AssignDisplayParams(shown);
  FOwner.FObjects = snapshot.Objects;
  FOwner.ClipSelection();
  FOwner.Changed(TIEDocument::chImage | TIEDocument::chObjects);
}

// A limit of 0 or less means the list takes nothing. Otherwise the oldest entries leave from the
// front: with limit 2 and entries A and B, pushing C leaves B and C.
void TImageEnProc::Push(TList &list, std::shared_ptr<const TSnapshot> snapshot) {
  if (FUndoLimit <= 0)
    return;
  list.push_back(std::move(snapshot));
  while (static_cast<int>(list.size()) > FUndoLimit)
    list.pop_front();
}

// Saves only ieuImage snapshots, so the other layers and the boxes are not covered by automatic
// undo.
void TImageEnProc::AutoSave() {
  if (FAutoUndo)
    SaveUndo(ieuImage);
}

// Every processing result passes through here, so the selection is clipped to the new size and a
// view is told.
void TImageEnProc::SetCurrentImage(QImage image) {
  FOwner.IEBitmap()->SetImage(std::move(image));
  FOwner.ClipSelection();
  FOwner.Changed(TIEDocument::chImage);
}

void TImageEnProc::SaveUndo(TIEUndoSource source) { Push(FUndo, Take(source)); }

void TImageEnProc::SaveRedo(TIEUndoSource source) { Push(FRedo, Take(source)); }

// The entry is read, not removed, so two Undo calls in a row restore the same state. The redo
// snapshot is taken before Restore, so it holds the state being left.
void TImageEnProc::Undo(bool autoRedo) {
  if (FUndo.empty())
    return;
  const auto entry = FUndo.back();
  if (autoRedo)
    SaveRedo(entry->Kind);
  Restore(*entry);
}

// Saves nothing to the undo list, so a Redo cannot itself be undone unless the caller saves first.
void TImageEnProc::Redo() {
  if (FRedo.empty())
    return;
  const auto entry = FRedo.back();
  Restore(*entry);
}

void TImageEnProc::ClearUndo() {
  if (!FUndo.empty())
    FUndo.pop_back();
}

void TImageEnProc::ClearRedo() {
  if (!FRedo.empty())
    FRedo.pop_back();
}

void TImageEnProc::ClearAllUndo() { FUndo.clear(); }

void TImageEnProc::ClearAllRedo() { FRedo.clear(); }

int TImageEnProc::UndoCount() const { return static_cast<int>(FUndo.size()); }

int TImageEnProc::RedoCount() const { return static_cast<int>(FRedo.size()); }

// An out-of-range index returns ieuImage, so the result cannot tell a bad index from an image
// entry.
TIEUndoSource TImageEnProc::UndoKind(int index) const {
  return index >= 0 && index < UndoCount() ? FUndo[index]->Kind : ieuImage;
}

TIEUndoSource TImageEnProc::RedoKind(int index) const {
  return index >= 0 && index < RedoCount() ? FRedo[index]->Kind : ieuImage;
}

// A negative limit counts as 0; lowering the limit drops the oldest entries of both lists at once.
void TImageEnProc::SetUndoLimit(int value) {
  FUndoLimit = std::max(0, value);
  while (static_cast<int>(FUndo.size()) > FUndoLimit)
    FUndo.pop_front();
  while (static_cast<int>(FRedo.size()) > FUndoLimit)
    FRedo.pop_front();
}

// The undo entry is saved only once a selection exists, so a call without one leaves the lists
// unchanged.
bool TImageEnProc::CropSel(bool transparencyOnly) {
  if (!FOwner.Selected())
    return false;
  AutoSave();
  const QRect sel = FOwner.FSelection;
  const QImage &src = FOwner.IEBitmap()->Image();
  if (!transparencyOnly) {
    // A selection at (100,100), 50 by 50, gives a 50 by 50 bitmap; SetCurrentImage then clips the
    // old rectangle to (0,0,50,50), which here leaves no selection.
    SetCurrentImage(src.copy(sel));
    return true;
  }
  // ARGB32 gives every pixel an alpha byte; pixels outside the selection keep their colour and
  // only their alpha becomes 0.
  QImage out = src.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if (!sel.contains(x, y))
        line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), 0);
  }
  SetCurrentImage(std::move(out));
  return true;
}

double TImageEnProc::SkewDetection(int resampleWidth, double angleRange, double precision) {
  const QImage &src = FOwner.IEBitmap()->Image();
  if (src.isNull())
    return 0;
  // The copy is reduced only when the target width is smaller than the bitmap's; 0, a negative
  // width or a larger width analyses the full image.
  if (resampleWidth > 0 && resampleWidth < src.width())
    return ImageProc::SkewDetection(src.scaledToWidth(resampleWidth, Qt::SmoothTransformation), angleRange, precision);
  return ImageProc::SkewDetection(src, angleRange, precision);
}

void TImageEnProc::RotateAndCrop(double angle) {
  AutoSave();
  if (angle == 0)
    return;
  AutoSave(); // the rotation inside it
  const QImage &src = FOwner.IEBitmap()->Image();
  if (src.isNull())
    return;
  SetCurrentImage(ImageProc::RotateAndCrop(src, angle));
}

void TImageEnProc::Rotate(double angle, const QColor &background) {
  AutoSave();
  const QImage &src = FOwner.IEBitmap()->Image();
  if (src.isNull())
    return;
  // An invalid colour falls back to the document's background.
  SetCurrentImage(ImageProc::Rotate(src, angle, background.isValid() ? background : FOwner.FBackground));
}

void TImageEnProc::ConvertToBWLocalThreshold(int winSize, int offset) {
  AutoSave();
  const QImage &src = FOwner.IEBitmap()->Image();
  if (src.isNull())
    return;
  SetCurrentImage(ImageProc::ConvertToBWLocalThreshold(src, winSize, offset));
}

// The new size comes from DpiY alone; DpiX plays no part, and both are set to dpi afterwards.
void TImageEnProc::ChangeResolution(int dpi, TResampleFilter filter) {
  const QImage &src = FOwner.IEBitmap()->Image();
  if (dpi <= 0 || src.isNull())
    return;
  TIOParams &params = FOwner.IO().Params();
  const int nominal = dpiOrDefault(params.DpiY);
  // qint64 keeps the products from overflowing int before the check against MaxImagePixels. For
  // 750 by 1000 at 300 dpi going to 200 dpi, the height is round(1000 * 200 / 300) = 667 and the
  // width is 750 * 667 / 1000 = 500 by integer division.
  const qint64 newHeight = std::llround(static_cast<double>(src.height()) * dpi / nominal);
  const qint64 newWidth = static_cast<qint64>(src.width()) * newHeight / src.height();
  // The throw comes before AutoSave, so a rejected size changes neither the undo list nor the
  // image.
  if (newWidth <= 0 || newHeight <= 0 || newWidth * newHeight > MaxImagePixels)
    throw EPlatformError(QStringLiteral("The image of %1 by %2 pixels cannot be resampled to %3 dpi.")
                             .arg(src.width())
                             .arg(src.height())
                             .arg(dpi));
  AutoSave();
  QImage out;
  const int w = static_cast<int>(newWidth);
  const int h = static_cast<int>(newHeight);
  // When the size stays the same, the image is kept without resampling, but the dpi in Params are
  // still updated.
  if (w == src.width() && h == src.height())
    out = src;
  else if (filter == rfHermite)
    out = ImageProc::HermiteResize(src, w, h);
  else
    out = src.scaled(w, h, Qt::IgnoreAspectRatio,
                     filter == rfFastLinear ? Qt::SmoothTransformation : Qt::FastTransformation);
  params.DpiX = dpi;
  params.DpiY = dpi;
  SetCurrentImage(std::move(out));
}

// -------------------------------------------------------------- TIEDocument

TIEDocument::TIEDocument() : FIO(*this), FProc(*this) { FLayers.push_back(std::make_unique<TIELayer>()); }

TIEDocument::~TIEDocument() = default;

// No bounds check here: this relies on FLayers being non-empty and on FCurrent being in range.
TIEBitmap *TIEDocument::IEBitmap() { return &FLayers[FCurrent]->Bitmap(); }

const TIEBitmap *TIEDocument::IEBitmap() const { return &FLayers[FCurrent]->Bitmap(); }

void TIEDocument::SetBackground(const QColor &color) {
  FBackground = color;
  Changed(chImage);
}

// The boxes and the undo lists stay; only the selection goes, since it cannot fit a 1 by 1
// picture.
void TIEDocument::Blank() {
  QImage image(1, 1, QImage::Format_RGB888);
  image.fill(FBackground);
  IEBitmap()->SetImage(std::move(image));
  FSelection = QRect();
  Changed(chImage | chSelection);
}

// An empty bitmap stays empty. The selection is kept because the size does not change.
void TIEDocument::Clear() {
  TIEBitmap *bmp = IEBitmap();
  if (bmp->IsEmpty())
    return;
  QImage image(bmp->Width(), bmp->Height(), QImage::Format_RGB888);
  image.fill(FBackground);
  bmp->SetImage(std::move(image));
  Changed(chImage);
}

TIELayer *TIEDocument::GetLayer(int index) {
  return index >= 0 && index < LayersCount() ? FLayers[index].get() : nullptr;
}

const TIELayer *TIEDocument::GetLayer(int index) const {
  return index >= 0 && index < LayersCount() ? FLayers[index].get() : nullptr;
}

// The selection is dropped because it was in the previous layer's pixels.
void TIEDocument::SetLayersCurrent(int index) {
  if (index < 0 || index >= LayersCount() || index == FCurrent)
    return;
  FCurrent = index;
  FSelection = QRect();
  Changed(chImage | chSelection);
}

// With current layer 2, inserting at 1 puts the new layer at 1 and moves the old current layer to
// 3, and FCurrent follows it. Inserting exactly at FCurrent shifts it too.
int TIEDocument::LayersInsert(int index) {
  index = std::clamp(index, 0, LayersCount());
  FLayers.insert(FLayers.begin() + index, std::make_unique<TIELayer>());
  if (index <= FCurrent)
    ++FCurrent;
  Changed(chImage);
  return index;
}

int TIEDocument::LayersAdd() { return LayersInsert(LayersCount()); }

// Empty bitmaps add nothing, so freshly inserted layers do not widen the area; when every layer is
// empty, the result is a null rectangle.
QRect TIEDocument::LayersRect() const {
  QRect r;
  for (const auto &layer : FLayers)
    if (!layer->Bitmap().IsEmpty())
      r |= QRect(layer->PosX(), layer->PosY(), layer->Width(), layer->Height());
  return r;
}

// Layers are painted in index order, so higher indexes cover lower ones. Positions are offset by
// the area's top-left, so a layer at (-10,5) in an area starting at (-10,0) lands at (0,5).
QImage TIEDocument::MergedImage() const {
  const QRect area = LayersRect();
  if (area.isEmpty())
    return {};
  // RGB32 serves as the painter target; the conversion to RGB888 happens after the painter's block
  // has ended.
  QImage out(area.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  {
    QPainter p(&out);
    for (const auto &layer : FLayers) {
      const QImage &img = layer->Bitmap().Image();
      if (img.isNull())
        continue;
      p.drawImage(QPoint(layer->PosX() - area.left(), layer->PosY() - area.top()), img);
    }
  }
  return out.convertToFormat(QImage::Format_RGB888);
}

// The current layer object itself is kept, so its display parameters carry over to the merged
// picture; it is placed at (0,0) whatever the area's origin was.
void TIEDocument::LayersMergeAll() {
  if (LayersCount() <= 1)
    return;
  QImage merged = MergedImage();
  std::unique_ptr<TIELayer> kept = std::move(FLayers[FCurrent]);
  kept->Bitmap().SetImage(std::move(merged));
  kept->SetPosX(0);
  kept->SetPosY(0);
  FLayers.clear();
  FLayers.push_back(std::move(kept));
  FCurrent = 0;
  // The merged picture may differ in size from the old current bitmap, so the selection is
  // clipped.
  ClipSelection();
  Changed(chImage);
}

void TIEDocument::DeSelect() {
  if (FSelection.isNull())
    return;
  FSelection = QRect();
  Changed(chSelection);
}

// On a 100 by 100 bitmap, the rect (-10,-10) to (20,20) becomes (0,0) to (20,20). A rect wholly
// outside leaves no selection, yet still notifies.
void TIEDocument::Select(const QRect &rect) {
  const QRect bounds(0, 0, IEBitmap()->Width(), IEBitmap()->Height());
  const QRect r = rect.normalized() & bounds;
  FSelection = r.isEmpty() ? QRect() : r;
  Changed(chSelection);
}

QRect TIEDocument::SelectedRect() const {
  if (Selected())
    return FSelection;
  return QRect(0, 0, IEBitmap()->Width(), IEBitmap()->Height());
}

// Sends no notification itself; each caller reports the change afterwards.
void TIEDocument::ClipSelection() {
  if (FSelection.isNull())
    return;
  const QRect r = FSelection & QRect(0, 0, IEBitmap()->Width(), IEBitmap()->Height());
  FSelection = r.isEmpty() ? QRect() : r;
}

namespace {

// The client pixel that shows the left or top edge of bitmap position v.
int clientCoord(double v) { return static_cast<int>(std::floor(v + 1e-9)); }

} // namespace

int TIEDocument::SelX1() const {
  const QRect r = SelectedRect();
  if (FSelectionBase == iesbBitmap)
    return r.left();
  const TIELayer &l = *FLayers[FCurrent];
  return clientCoord(BitmapToClient(QPointF(l.PosX() + r.left(), l.PosY() + r.top())).x());
}

int TIEDocument::SelY1() const {
  const QRect r = SelectedRect();
  if (FSelectionBase == iesbBitmap)
    return r.top();
  const TIELayer &l = *FLayers[FCurrent];
  return clientCoord(BitmapToClient(QPointF(l.PosX() + r.left(), l.PosY() + r.top())).y());
}

// The exclusive edge right()+1 is mapped and then 1 is subtracted. With a view mapping x to 2x,
// bitmap columns 0 to 9 cover client pixels 0 to 19, not 0 to 18.
int TIEDocument::SelX2() const {
  const QRect r = SelectedRect();
  if (FSelectionBase == iesbBitmap)
    return r.right();
  const TIELayer &l = *FLayers[FCurrent];
  return clientCoord(BitmapToClient(QPointF(l.PosX() + r.right() + 1, l.PosY() + r.bottom() + 1)).x()) - 1;
}

int TIEDocument::SelY2() const {
  const QRect r = SelectedRect();
  if (FSelectionBase == iesbBitmap)
    return r.bottom();
  const TIELayer &l = *FLayers[FCurrent];
  return clientCoord(BitmapToClient(QPointF(l.PosX() + r.right() + 1, l.PosY() + r.bottom() + 1)).y()) - 1;
}

// Copies only the current layer, in its own pixel format and without the boxes.
bool TIEDocument::CopySelectionToIEBitmap(TIEBitmap &target) const {
  if (!Selected())
    return false;
  target.SetImage(IEBitmap()->Image().copy(FSelection));
  return true;
}

bool TIEDocument::CopySelectionToBitmap(QImage &target) const {
  if (!Selected())
    return false;
  target = IEBitmap()->Image().copy(FSelection).convertToFormat(QImage::Format_RGB888);
  return true;
}

int TIEDocument::SelObjectsCount() const {
  return static_cast<int>(std::count_if(FObjects.begin(), FObjects.end(), [](const TIEBox &b) { return b.Selected; }));
}

// An unknown index returns the template for new objects rather than failing.
const TIEBox &TIEDocument::GetObj(int hobj) const {
  const TIEBox *b = ObjAt(hobj);
  return b ? *b : FNextObject;
}

// -1 addresses FNextObject, the template that AddNewBox copies; any other negative index, or one
// past the end, gives null.
TIEBox *TIEDocument::ObjAt(int hobj) {
  if (hobj == IEV_NEXT_INSERTED_OBJECT)
    return &FNextObject;
  return hobj >= 0 && hobj < ObjectsCount() ? &FObjects[hobj] : nullptr;
}

const TIEBox *TIEDocument::ObjAt(int hobj) const {
  if (hobj == IEV_NEXT_INSERTED_OBJECT)
    return &FNextObject;
  return hobj >= 0 && hobj < ObjectsCount() ? &FObjects[hobj] : nullptr;
}

void TIEDocument::AutoSaveObjects() {
  if (FObjAutoUndo)
    ObjSaveUndo();
}

// Selected is cleared so that a template marked as selected does not pass that mark on. The new
// box is last, so its index is the count minus 1.
int TIEDocument::AddNewBox(const QRect &rect) {
  AutoSaveObjects();
  TIEBox box = FNextObject;
  box.Rect = rect.normalized();
  box.Selected = false;
  FObjects.push_back(box);
  Changed(chObjects);
  return ObjectsCount() - 1;
}

// Invalid indexes return before AutoSaveObjects and add no undo entry. Removing a box moves every
// later index down by one.
void TIEDocument::RemoveObject(int hobj) {
  if (hobj < 0 || hobj >= ObjectsCount())
    return;
  AutoSaveObjects();
  FObjects.erase(FObjects.begin() + hobj);
  Changed(chObjects);
}

void TIEDocument::RemoveAllObjects() {
  if (FObjects.empty())
    return;
  AutoSaveObjects();
  FObjects.clear();
  Changed(chObjects);
}

// Box selection changes are not saved to the object undo list.
void TIEDocument::AddSelObject(int hobj) {
  if (hobj < 0 || hobj >= ObjectsCount())
    return;
  FObjects[hobj].Selected = true;
  Changed(chObjects);
}

void TIEDocument::UnSelAllObjects() {
  for (TIEBox &b : FObjects)
    b.Selected = false;
  Changed(chObjects);
}

void TIEDocument::RotateAllObjects(double angle, TIERotateCenter center) {
  if (FObjects.empty())
    return;
  AutoSaveObjects();
  double c = 1;
  double s = 0;
  cosSin(angle, c, s);
  QPointF from;
  QPointF to;
  // For ierImage, the centre moves from the old picture's centre to the centre of the turned
  // picture's bounding size. For 200 by 100 turned 90 degrees, it goes from (100,50) to (50,100),
  // and corner (0,0) maps to (0,200), the bottom-left of the new 100 by 200 picture.
  if (center == ierImage) {
    const double w = IEBitmap()->Width();
    const double h = IEBitmap()->Height();
    from = QPointF(w / 2, h / 2);
    const double nw = std::abs(w * c) + std::abs(h * s);
    const double nh = std::abs(w * s) + std::abs(h * c);
    to = QPointF(nw / 2, nh / 2);
  } else {
    QRect all;
    for (const TIEBox &b : FObjects)
      all |= b.Rect;
    // ierObjects turns about the centre of the union of all boxes, and that centre stays in place.
    from = to = QRectF(all.left(), all.top(), all.width(), all.height()).center();
  }
  for (TIEBox &b : FObjects) {
    const QRect r = b.Rect.normalized();
    // The corners use the exclusive right and bottom edges, so each box's full pixel area is
    // turned.
    const QPointF corners[4] = {QPointF(r.left(), r.top()), QPointF(r.right() + 1, r.top()),
                                QPointF(r.left(), r.bottom() + 1), QPointF(r.right() + 1, r.bottom() + 1)};
    // The result is the bounding box of the four turned corners, so any angle that is not a
    // quarter turn enlarges the box.
    double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
    for (const QPointF &p : corners) {
      const QPointF q = turn(p, from, to, c, s);
      x1 = std::min(x1, q.x());
      y1 = std::min(y1, q.y());
      x2 = std::max(x2, q.x());
      y2 = std::max(y2, q.y());
    }
    const int l = static_cast<int>(std::lround(x1));
    const int t = static_cast<int>(std::lround(y1));
    // The exclusive edges are rounded and then reduced by 1 to give QRect's inclusive right and
    // bottom.
    b.Rect = QRect(QPoint(l, t), QPoint(static_cast<int>(std::lround(x2)) - 1, static_cast<int>(std::lround(y2)) - 1));
  }
  Changed(chObjects);
}

// With no boxes or an empty target, nothing is painted and no conversion happens.
void TIEDocument::DrawObjectsToBitmap(TIEBitmap &target, bool antialias, bool adaptBitmapPixelFormat) const {
  if (FObjects.empty() || target.IsEmpty())
    return;
  const QImage::Format format = target.PixelFormat();
  // RGB888 is always painted in place; other RGB formats are painted in place too when their
  // format must be kept.
  if (format == QImage::Format_RGB888 || (IsRGBFormat(format) && !adaptBitmapPixelFormat)) {
    QImage image = target.Image();
    paintBoxes(image, FObjects, antialias);
    target.SetImage(std::move(image));
    return;
  }
  // Other formats, such as indexed or 1-bit ones that QPainter cannot paint on, are painted on an
  // RGB32 copy. The copy then becomes RGB888, or goes back to the original format by thresholding
  // instead of dithering.
  QImage work = target.Image().convertToFormat(QImage::Format_RGB32);
  paintBoxes(work, FObjects, antialias);
  if (adaptBitmapPixelFormat)
    target.SetImage(work.convertToFormat(QImage::Format_RGB888));
  else
    target.SetImage(work.convertToFormat(format, Qt::ThresholdDither | Qt::AvoidDither));
}

// Generates a getter and setter pair. The getter returns a default value (an invalid QColor) for
// an unknown index. The setter sends no notification for -1, because the template is not a box on
// the picture.
#define ZQ_OBJ_PROPERTY(Type, Name, Field)                                                                             \
  Type TIEDocument::Obj##Name(int hobj) const {                                                                        \
    const TIEBox *b = ObjAt(hobj);                                                                                     \
    return b ? b->Field : Type();                                                                                      \
  }                                                                                                                    \
  void TIEDocument::SetObj##Name(int hobj, const Type &value) {                                                        \
    if (TIEBox *b = ObjAt(hobj)) {                                                                                     \
      b->Field = value;                                                                                                \
      if (hobj >= 0)                                                                                                   \
        Changed(chObjects);                                                                                            \
    }                                                                                                                  \
  }
ZQ_OBJ_PROPERTY(QColor, PenColor, PenColor)
ZQ_OBJ_PROPERTY(QColor, BrushColor, BrushColor)
#undef ZQ_OBJ_PROPERTY

int TIEDocument::ObjPenWidth(int hobj) const {
  const TIEBox *b = ObjAt(hobj);
  return b ? b->PenWidth : 0;
}

// A negative width is stored as 0, which paintBoxes draws as no frame.
void TIEDocument::SetObjPenWidth(int hobj, int value) {
  if (TIEBox *b = ObjAt(hobj)) {
    b->PenWidth = std::max(0, value);
    if (hobj >= 0)
      Changed(chObjects);
  }
}

// An unknown index reads as bsClear.
TBrushStyle TIEDocument::ObjBrushStyle(int hobj) const {
  const TIEBox *b = ObjAt(hobj);
  return b ? b->BrushStyle : bsClear;
}

void TIEDocument::SetObjBrushStyle(int hobj, TBrushStyle value) {
  if (TIEBox *b = ObjAt(hobj)) {
    b->BrushStyle = value;
    if (hobj >= 0)
      Changed(chObjects);
  }
}

bool TIEDocument::ObjBoxHighLight(int hobj) const {
  const TIEBox *b = ObjAt(hobj);
  return b && b->BoxHighLight;
}

void TIEDocument::SetObjBoxHighLight(int hobj, bool value) {
  if (TIEBox *b = ObjAt(hobj)) {
    b->BoxHighLight = value;
    if (hobj >= 0)
      Changed(chObjects);
  }
}

// A negative limit counts as 0; lowering the limit drops the oldest entries.
void TIEDocument::SetObjUndoLimit(int value) {
  FObjUndoLimit = std::max(0, value);
  while (static_cast<int>(FObjUndo.size()) > FObjUndoLimit)
    FObjUndo.pop_front();
}

// Each entry copies the whole box vector. A limit of 0 saves nothing, and when the list is full
// the oldest entry goes.
void TIEDocument::ObjSaveUndo() {
  if (FObjUndoLimit <= 0)
    return;
  FObjUndo.push_back(FObjects);
  while (static_cast<int>(FObjUndo.size()) > FObjUndoLimit)
    FObjUndo.pop_front();
}

// Unlike Proc's Undo, this removes the entry, so repeated calls step further back; nothing is
// saved for redo.
void TIEDocument::ObjUndo() {
  if (FObjUndo.empty())
    return;
  FObjects = std::move(FObjUndo.back());
  FObjUndo.pop_back();
  Changed(chObjects);
}
