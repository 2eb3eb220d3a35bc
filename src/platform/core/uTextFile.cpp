/*
 * Turns file bytes into text and lines and back, and reads whole regular files up to a size bound.
 * DecodeText and EncodeText pair byte-order marks with TTextEncoding values, so text decoded from
 * a marked file and encoded with the returned Encoding gets the same mark back. TryReadWholeFile
 * classifies the path through OpenRegularFile and reads only a regular file no larger than the
 * bound. ReadWholeFile turns each failure into an EFOpenError worded by FileOpenErrorMessage.
 * LoadTextLines chains ReadWholeFile, DecodeText and SplitLines.
 */
#include "uTextFile.h"

#include "uException.h"
#include "uPlatformText.h"
#include "uRegularFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>
#include <cstring>

namespace {

QString decodeWith(QStringConverter::Encoding enc, QByteArrayView bytes) {
  QStringDecoder decoder(enc, QStringConverter::Flag::Stateless);
  return decoder.decode(bytes);
}

} // namespace

TDecodedText DecodeText(const QByteArray &bytes, TTextEncoding fallback) {
  TDecodedText result;
  QByteArrayView view(bytes);
  // The UTF-8 mark is tested first, then FF FE before FE FF; the mark's bytes are sliced off
  // before decoding.
  if (view.startsWith("\xEF\xBB\xBF")) {
    result.Encoding = TTextEncoding::Utf8Bom;
    result.Text = decodeWith(QStringConverter::Utf8, view.sliced(3));
  } else if (view.startsWith("\xFF\xFE")) {
    result.Encoding = TTextEncoding::Utf16LE;
    result.Text = decodeWith(QStringConverter::Utf16LE, view.sliced(2));
  } else if (view.startsWith("\xFE\xFF")) {
    result.Encoding = TTextEncoding::Utf16BE;
    result.Text = decodeWith(QStringConverter::Utf16BE, view.sliced(2));
  } else {
    result.Encoding = fallback;
    result.Text =
        decodeWith(fallback == TTextEncoding::System ? QStringConverter::System : QStringConverter::Utf8, view);
  }
  // Everything from the first NUL on is dropped: "ab\0cd" gives "ab".
  const qsizetype nul = result.Text.indexOf(QChar(0));
  if (nul >= 0)
    result.Text.truncate(nul);
  return result;
}

// Only the three marked encodings write a mark, with the same bytes DecodeText looks for; Utf8 and
// System write the text alone.
QByteArray EncodeText(const QString &text, TTextEncoding encoding) {
  switch (encoding) {
  case TTextEncoding::Utf8Bom:
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
  case TTextEncoding::Utf16LE: {
    QStringEncoder enc(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE") + QByteArray(enc.encode(text));
  }
  case TTextEncoding::Utf16BE: {
    QStringEncoder enc(QStringConverter::Utf16BE);
    return QByteArray("\xFE\xFF") + QByteArray(enc.encode(text));
  }
  case TTextEncoding::Utf8:
    return text.toUtf8();
  case TTextEncoding::System: {
    QStringEncoder enc(QStringConverter::System);
    return enc.encode(text);
  }
  }
  // Reached only for a value outside the enumeration.
  return text.toUtf8();
}

// Trace of "a\r\nb\n\nc\r": CR LF ends "a" and is skipped as one break, LF ends "b", the next LF
// gives "", and the final CR ends "c" with start equal to n, so no empty line follows. Empty text
// gives an empty list.
QStringList SplitLines(const QString &text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text.at(i);
    if (c == u'\r' || c == u'\n') {
      lines.append(text.mid(start, i - start));
      if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
        ++i;
      ++i;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < n)
    lines.append(text.mid(start));
  return lines;
}

QString FileOpenErrorMessage(const QString &fileName, int errorNumber) {
  return FileOpenErrorMessage(fileName, QString::fromLocal8Bit(std::strerror(errorNumber)));
}

QString FileOpenErrorMessage(const QString &fileName, const QString &reason) {
  return QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason);
}

TWholeFile TryReadWholeFile(const QString &fileName, qint64 maxBytes) {
  TWholeFile result;
  QFile file;
  // OpenRegularFile fills Reason for the kinds that carry one.
  switch (OpenRegularFile(file, fileName, &result.Reason)) {
  case TFileKind::Regular:
    break;
  case TFileKind::Missing:
    result.Failure = TReadFailure::Missing;
    return result;
  case TFileKind::Folder:
    result.Failure = TReadFailure::Folder;
    return result;
  case TFileKind::Special:
    result.Failure = TReadFailure::Special;
    return result;
  case TFileKind::Unreadable:
    result.Failure = TReadFailure::Unreadable;
    return result;
  }
  // A regular file: its size is known before the read, which takes no more.
  if (file.size() > maxBytes) {
    result.Failure = TReadFailure::TooLarge;
    return result;
  }
  result.Bytes = file.read(file.size());
  // On an error the partial bytes are cleared, so a caller never gets part of a file.
  if (file.error() != QFileDevice::NoError) {
    result.Bytes.clear();
    result.Failure = TReadFailure::ReadError;
    result.Reason = file.errorString();
  }
  return result;
}

QByteArray ReadWholeFile(const QString &fileName, qint64 maxBytes) {
  TWholeFile file = TryReadWholeFile(fileName, maxBytes);
  // Builds the exception; each case below throws it.
  auto refuse = [&fileName](const QString &reason) { return EFOpenError(FileOpenErrorMessage(fileName, reason)); };
  switch (file.Failure) {
  case TReadFailure::None:
    break;
  case TReadFailure::Missing:
    // Missing and Folder take the system's wording for ENOENT and EISDIR.
    throw EFOpenError(FileOpenErrorMessage(fileName, ENOENT));
  case TReadFailure::Folder:
    throw EFOpenError(FileOpenErrorMessage(fileName, EISDIR));
  case TReadFailure::Special:
    throw refuse(PlatformText("error_docSpecial", "It is a device, a pipe or a socket, not a file."));
  case TReadFailure::TooLarge:
    // The bound is shown in whole megabytes, rounded down: MaxTextFileBytes, 16 << 20, shows as
    // 16.
    throw refuse(PlatformFormat("error_docTooLarge", "It is larger than %d MB.", {maxBytes >> 20}));
  case TReadFailure::Unreadable:
  case TReadFailure::ReadError:
    throw refuse(file.Reason);
  }
  return std::move(file.Bytes);
}

QStringList LoadTextLines(const QString &fileName) {
  // Decodes with the default System fallback when there is no byte-order mark.
  return SplitLines(DecodeText(ReadWholeFile(fileName, MaxTextFileBytes)).Text);
}
