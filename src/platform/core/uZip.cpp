#include "uZip.h"

#include "uPlatformText.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zip.h>

namespace {

constexpr char StagingPrefix[] = ".zqpack-";
constexpr int StagingRandomLength = 6;

QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString defaultMessage(EZipError::TKind kind, const QString &archive, const QString &entry, const QString &path,
                       const QString &detail) {
  QString what;
  switch (kind) {
  case EZipError::zeArchive:
    what = detail;
    break;
  case EZipError::zeOutside:
    what = QStringLiteral("the entry \"%1\" would lie outside the folder %2").arg(entry, path);
    break;
  case EZipError::zeLinked:
    what = QStringLiteral("the entry \"%1\" would be written through the symbolic link %2").arg(entry, path);
    break;
  case EZipError::zeTooLarge:
    what = QStringLiteral("the entry \"%1\" is larger than %2 bytes").arg(entry, detail);
    break;
  case EZipError::zeTooMuch:
    what = QStringLiteral("the archive unpacks to more than %1 bytes").arg(detail);
    break;
  case EZipError::zeTooMany:
    what = QStringLiteral("the archive holds more than %1 entries").arg(detail);
    break;
  case EZipError::zeLonger:
    what = QStringLiteral("the entry \"%1\" holds more data than the archive's directory says").arg(entry);
    break;
  case EZipError::zeEntry:
    what = QStringLiteral("the entry \"%1\" cannot be read: %2").arg(entry, detail);
    break;
  case EZipError::zeFolder:
    what = QStringLiteral("the folder %1 for the entry \"%2\" cannot be created: %3").arg(path, entry, detail);
    break;
  case EZipError::zeWrite:
    what = QStringLiteral("the file %1 for the entry \"%2\" cannot be written: %3").arg(path, entry, detail);
    break;
  }
  return QStringLiteral("Cannot extract \"%1\": %2").arg(archive, what);
}

QString zipErrorText(int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  const QString text = QString::fromLocal8Bit(zip_error_strerror(&ze));
  zip_error_fini(&ze);
  return text;
}

quint32 le32(const unsigned char *p) {
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint64 le64(const unsigned char *p) { return quint64(le32(p)) | quint64(le32(p + 4)) << 32; }

// The number of bytes before the archive proper when other data (a stub, a
// self-extractor) was put in front of it without moving its offsets, as the
// zip tools find it: where the central directory really ends against where
// the end record says it starts. 0 when there is none or it cannot be told.
qint64 prependedBytes(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  const qint64 size = file.size();
  const qint64 tailSize = qMin<qint64>(size, 22 + 65535 + 20);
  if (tailSize < 22 || !file.seek(size - tailSize))
    return 0;
  const QByteArray tail = file.read(tailSize);
  if (tail.size() != tailSize)
    return 0;
  const auto *t = reinterpret_cast<const unsigned char *>(tail.constData());
  for (qsizetype at = tail.size() - 22; at >= 0; --at) {
    if (std::memcmp(t + at, "PK\x05\x06", 4) != 0)
      continue;
    const qint64 recordPos = size - tailSize + at;
    const quint32 cdSize = le32(t + at + 12);
    const quint32 cdOffset = le32(t + at + 16);
    if (cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
      // Zip64: the locator before the end record names the Zip64 end record.
      if (at < 20 || std::memcmp(t + at - 20, "PK\x06\x07", 4) != 0)
        return 0;
      const quint64 stored = le64(t + at - 20 + 8);
      const qint64 actual = recordPos - 20 - 56; // the Zip64 end record without extensible data
      if (actual < 0 || quint64(actual) < stored || !file.seek(actual) || file.read(4) != QByteArray("PK\x06\x06", 4))
        return 0;
      return actual - qint64(stored);
    }
    const qint64 shift = recordPos - qint64(cdSize) - qint64(cdOffset);
    return shift > 0 ? shift : 0;
  }
  return 0;
}

class TArchive {
public:
  explicit TArchive(const QString &fileName) : FName(fileName) {
    const QByteArray native = QFile::encodeName(fileName);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
      fail(systemText(errno));
    if (!S_ISREG(st.st_mode)) // a FIFO or device would block or never end
      fail(systemText(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    // Not ZIP_CHECKCONS: it refuses an archive with two entries of one name.
    int error = 0;
    FArchive = zip_open(native.constData(), ZIP_RDONLY, &error);
    if (FArchive)
      return;
    const int firstError = error;
    if (error == ZIP_ER_NOZIP || error == ZIP_ER_INCONS) {
      if (const qint64 shift = prependedBytes(fileName); shift > 0) {
        zip_error_t ze;
        zip_error_init(&ze);
        if (zip_source_t *source = zip_source_file_create(native.constData(), zip_uint64_t(shift), -1, &ze)) {
          FArchive = zip_open_from_source(source, ZIP_RDONLY, &ze);
          if (!FArchive)
            zip_source_free(source);
        }
        zip_error_fini(&ze);
        if (FArchive)
          return;
      }
    }
    fail(zipErrorText(firstError));
  }
  ~TArchive() {
    if (FArchive)
      zip_discard(FArchive);
  }
  TArchive(const TArchive &) = delete;
  TArchive &operator=(const TArchive &) = delete;
  zip_t *Get() const { return FArchive; }

private:
  [[noreturn]] void fail(const QString &reason) const {
    throw EZipError(EZipError::zeArchive, FName, QString(), FName, reason);
  }

  QString FName;
  zip_t *FArchive = nullptr;
};

// Makes a folder and the folders above it; 0 or the system's error.
int makeFolders(const QByteArray &folder) {
  struct stat st {};
  if (::stat(folder.constData(), &st) == 0)
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const qsizetype slash = folder.lastIndexOf('/', folder.endsWith('/') ? folder.size() - 2 : -1);
  if (slash > 0)
    if (const int err = makeFolders(folder.left(slash)))
      return err;
  if (::mkdir(folder.constData(), 0755) == 0)
    return 0;
  if (errno == EEXIST && ::stat(folder.constData(), &st) == 0)
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  return errno;
}

// An open file descriptor, closed with its owner.
class TFd {
public:
  TFd() = default;
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() { Reset(); }
  TFd(TFd &&other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
  TFd &operator=(TFd &&other) noexcept {
    if (this != &other) {
      Reset();
      FFd = std::exchange(other.FFd, -1);
    }
    return *this;
  }
  int Get() const { return FFd; }
  bool IsOpen() const { return FFd >= 0; }
  void Reset() {
    if (FFd >= 0)
      ::close(FFd);
    FFd = -1;
  }

private:
  int FFd = -1;
};

TFd openFolderAt(int parent, const QByteArray &name) {
  return TFd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether `name` in `parent` is a symbolic link to a folder: a path through
// it would lead wherever the link points. (A link to anything else is no
// folder, and a path through it fails as through a file.)
bool isLinkToFolderAt(int parent, const QByteArray &name) {
  struct stat st {};
  if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
    return false;
  return ::fstatat(parent, name.constData(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// A listing of an open folder, through a descriptor of its own.
DIR *listFolder(int folder) {
  const int fd = ::dup(folder);
  DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir && fd >= 0)
    ::close(fd);
  return dir;
}

// Empties and removes a staging folder of `parent` (it holds files only).
void removeStaging(int parent, const QByteArray &name) {
  if (TFd folder = openFolderAt(parent, name); folder.IsOpen()) {
    if (DIR *dir = listFolder(folder.Get())) {
      while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          ::unlinkat(folder.Get(), entry->d_name, 0);
      }
      ::closedir(dir);
    }
  }
  ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

bool isStagingName(const QByteArray &name) {
  return name.size() == qsizetype(sizeof StagingPrefix - 1) + StagingRandomLength && name.startsWith(StagingPrefix);
}

// Removes the staging folders of extractions that ended without clearing
// up; those of an extraction under way are locked and stay.
void removeStaleStaging(int folder) {
  DIR *dir = listFolder(folder);
  if (!dir)
    return;
  QList<QByteArray> stale;
  while (const dirent *entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (!isStagingName(name))
      continue;
    const TFd staging = openFolderAt(folder, name);
    if (staging.IsOpen() && ::flock(staging.Get(), LOCK_EX | LOCK_NB) == 0)
      stale.append(name);
  }
  ::closedir(dir);
  for (const QByteArray &name : stale)
    removeStaging(folder, name);
}

// A hidden folder beside a target that holds its data until it is complete
// and checked; locked while it exists, removed with what it still holds.
class TStaging {
public:
  TStaging(int parent, const QString &parentPath) : FParent(parent) {
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      QByteArray name = StagingPrefix;
      for (int i = 0; i < StagingRandomLength; ++i)
        name.append(Letters[QRandomGenerator::system()->bounded(int(sizeof Letters - 1))]);
      if (::mkdirat(parent, name.constData(), 0700) != 0) {
        FError = errno;
        if (FError == EEXIST)
          continue;
        return;
      }
      FName = name;
      FFolder = openFolderAt(parent, name);
      if (!FFolder.IsOpen()) {
        FError = errno;
        return;
      }
      ::flock(FFolder.Get(), LOCK_EX);
      FPath = parentPath + u'/' + QFile::decodeName(name);
      FError = 0;
      return;
    }
  }
  ~TStaging() {
    if (!FName.isEmpty()) {
      FFolder.Reset(); // the lock goes with the folder
      removeStaging(FParent, FName);
    }
  }
  TStaging(const TStaging &) = delete;
  TStaging &operator=(const TStaging &) = delete;
  int Error() const { return FError; }
  int Folder() const { return FFolder.Get(); }
  const QString &Path() const { return FPath; }

private:
  int FParent;
  QByteArray FName;
  TFd FFolder;
  QString FPath;
  int FError = 0;
};

struct TEntry {
  QString Name;                                      // as the archive gives it
  QStringList Parts;                                 // the path below the target folder, one folder or file a part
  bool IsFolder = false;                             // the name ends with a separator
  TZipRefusal::TKind Special = TZipRefusal::zrCheck; // zrLink, zrSpecial: no file
  bool Superseded = false;                           // a later entry of the same name counts instead
  zip_uint64_t Size = 0;

  bool IsFile() const { return !IsFolder && Special == TZipRefusal::zrCheck; }
};

// The entry's path below the target folder, without "." parts and empty
// ones; false when it would lead outside it.
bool splitName(const QString &name, QStringList &parts, bool &isFolder) {
  if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\') || (name.size() >= 2 && name.at(1) == u':'))
    return false;
  const QString path = QString(name).replace(u'\\', u'/');
  isFolder = path.endsWith(u'/');
  parts.clear();
  for (const QString &p : path.split(u'/', Qt::SkipEmptyParts)) {
    if (p == QLatin1String(".."))
      return false;
    if (p != QLatin1String("."))
      parts.append(p);
  }
  return true;
}

// What the archive says an entry is: a plain file or folder (zrCheck), a
// symbolic link or another special file. Only archives made on Unix say it.
TZipRefusal::TKind entryKind(zip_t *za, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
    return TZipRefusal::zrCheck;
  const mode_t mode = mode_t(attributes >> 16);
  switch (mode & S_IFMT) {
  case S_IFLNK:
    return TZipRefusal::zrLink;
  case S_IFCHR:
  case S_IFBLK:
  case S_IFIFO:
  case S_IFSOCK:
    return TZipRefusal::zrSpecial;
  default:
    return TZipRefusal::zrCheck; // a file, a folder, or no type given
  }
}

class TExtraction {
public:
  TExtraction(const QString &zipFileName, const QString &root, const TZipLimits &limits, const TZipFileCheck &check)
      : FZipName(zipFileName), FRoot(root), FLimits(limits), FCheck(check), FArchive(zipFileName) {}

  QList<TZipRefusal> Run() {
    ReadDirectory();
    if (const int err = makeFolders(QFile::encodeName(FRoot)))
      throw EZipError(EZipError::zeFolder, FZipName, QString(), FRoot, systemText(err));
    // The target folder itself may be a link; nothing below it is followed.
    FRootFd = TFd(::open(QFile::encodeName(FRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!FRootFd.IsOpen())
      throw EZipError(EZipError::zeFolder, FZipName, QString(), FRoot, systemText(errno));
    for (const TEntry &entry : std::as_const(FEntries))
      CheckNoLink(entry);
    for (qsizetype i = 0; i < FEntries.size(); ++i)
      if (!FEntries.at(i).Superseded)
        Extract(zip_uint64_t(i), FEntries.at(i));
    return FRefused;
  }

private:
  [[noreturn]] void Fail(EZipError::TKind kind, const TEntry &entry, const QString &path, const QString &detail) const {
    throw EZipError(kind, FZipName, entry.Name, path, detail);
  }

  QString PathOf(const QStringList &parts, qsizetype count) const {
    return FRoot + QStringList(parts.mid(0, count)).join(u'/');
  }

  // Names and sizes first: nothing is written for an archive that the
  // limits or its names refuse.
  void ReadDirectory() {
    zip_t *za = FArchive.Get();
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0)
      throw EZipError(EZipError::zeArchive, FZipName, QString(), FZipName, QString::fromLocal8Bit(zip_strerror(za)));
    if (count > FLimits.MaxEntries)
      throw EZipError(EZipError::zeTooMany, FZipName, QString(), FZipName, QString::number(FLimits.MaxEntries));
    QHash<QString, qsizetype> lastOfName;
    for (zip_int64_t i = 0; i < count; ++i) {
      TEntry entry;
      const char *raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
      if (!raw)
        throw EZipError(EZipError::zeArchive, FZipName, QString(), FZipName, QString::fromLocal8Bit(zip_strerror(za)));
      entry.Name = QString::fromUtf8(raw);
      if (!splitName(entry.Name, entry.Parts, entry.IsFolder))
        Fail(EZipError::zeOutside, entry, FRoot, QString());
      entry.Special = entryKind(za, zip_uint64_t(i));
      if (entry.Special != TZipRefusal::zrCheck)
        entry.IsFolder = false; // kept out, whatever its name
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        Fail(EZipError::zeEntry, entry, QString(), QString::fromLocal8Bit(zip_strerror(za)));
      entry.Size = st.size;
      // Of the entries of one name the last one counts, a folder's too: a
      // folder and a file of one name cannot both be made.
      const QString key = entry.Parts.join(u'/');
      if (const auto earlier = lastOfName.constFind(key); earlier != lastOfName.constEnd())
        FEntries[*earlier].Superseded = true;
      lastOfName.insert(key, FEntries.size());
      FEntries.append(entry);
    }
    // The limits count what is written.
    qint64 total = 0;
    for (const TEntry &entry : std::as_const(FEntries)) {
      if (entry.Superseded || !entry.IsFile())
        continue;
      if (entry.Size > zip_uint64_t(FLimits.MaxEntrySize))
        Fail(EZipError::zeTooLarge, entry, QString(), QString::number(FLimits.MaxEntrySize));
      total += qint64(entry.Size);
      if (total > FLimits.MaxTotalSize)
        throw EZipError(EZipError::zeTooMuch, FZipName, QString(), FZipName, QString::number(FLimits.MaxTotalSize));
    }
  }

  // The folders that an entry goes through: all its parts for a folder
  // entry, all but the last for the others.
  static qsizetype FolderParts(const TEntry &entry) {
    return entry.IsFolder ? entry.Parts.size() : qMax<qsizetype>(0, entry.Parts.size() - 1);
  }

  // Refuses, before anything is written, an entry whose path goes through a
  // symbolic link that lies in the target folder.
  void CheckNoLink(const TEntry &entry) const {
    if (entry.Superseded)
      return;
    TFd folder;
    int at = FRootFd.Get();
    for (qsizetype i = 0; i < FolderParts(entry); ++i) {
      const QByteArray name = QFile::encodeName(entry.Parts.at(i));
      if (isLinkToFolderAt(at, name))
        Fail(EZipError::zeLinked, entry, PathOf(entry.Parts, i + 1), QString());
      folder = openFolderAt(at, name);
      if (!folder.IsOpen())
        return; // missing, or no folder: the extraction makes it or fails there
      at = folder.Get();
    }
  }

  // Opens the folders of an entry, making the missing ones, never through a
  // link; the folder that cannot be made or opened fails the entry.
  TFd MakeFolders(const TEntry &entry) const {
    TFd folder(::dup(FRootFd.Get()));
    if (!folder.IsOpen())
      Fail(EZipError::zeFolder, entry, FRoot, systemText(errno));
    for (qsizetype i = 0; i < FolderParts(entry); ++i) {
      const QByteArray name = QFile::encodeName(entry.Parts.at(i));
      TFd next = openFolderAt(folder.Get(), name);
      if (!next.IsOpen() && errno == ENOENT) {
        if (::mkdirat(folder.Get(), name.constData(), 0755) != 0 && errno != EEXIST)
          Fail(EZipError::zeFolder, entry, PathOf(entry.Parts, i + 1), systemText(errno));
        next = openFolderAt(folder.Get(), name);
      }
      if (!next.IsOpen()) {
        const int err = errno;
        // A link that came in since the check before writing.
        if (isLinkToFolderAt(folder.Get(), name))
          Fail(EZipError::zeFolder, entry, PathOf(entry.Parts, i + 1),
               PlatformText("error_zipLinkFolder", "it is a symbolic link, which is never followed"));
        // O_NOFOLLOW refuses any other link with ELOOP: it is no folder.
        Fail(EZipError::zeFolder, entry, PathOf(entry.Parts, i + 1), systemText(err == ELOOP ? ENOTDIR : err));
      }
      folder = std::move(next);
    }
    return folder;
  }

  // The entry's folder when it is there already (never through a link).
  TFd ExistingFolder(const TEntry &entry) const {
    TFd folder(::dup(FRootFd.Get()));
    for (qsizetype i = 0; i < FolderParts(entry) && folder.IsOpen(); ++i)
      folder = openFolderAt(folder.Get(), QFile::encodeName(entry.Parts.at(i)));
    return folder;
  }

  // Whether something of the entry's name lies in its folder already.
  bool Exists(const TEntry &entry, int folder) const {
    struct stat st {};
    return folder >= 0 && !entry.Parts.isEmpty() &&
           ::fstatat(folder, QFile::encodeName(entry.Parts.constLast()).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

  void Extract(zip_uint64_t index, const TEntry &entry) {
    const QString path = FRoot + entry.Parts.join(u'/');
    if (entry.Special != TZipRefusal::zrCheck) {
      const TFd folder = ExistingFolder(entry);
      const QString reason = entry.Special == TZipRefusal::zrLink
                                 ? PlatformText("error_zipLinkEntry", "it is a symbolic link")
                                 : PlatformText("error_zipSpecialEntry", "it is a device, a pipe or a socket");
      FRefused.append(TZipRefusal{entry.Name, reason, Exists(entry, folder.Get()), entry.Special});
      return;
    }
    if (entry.IsFolder) {
      MakeFolders(entry);
      return;
    }
    if (entry.Parts.isEmpty()) // "." names the target folder itself
      Fail(EZipError::zeWrite, entry, FRoot, systemText(EISDIR));
    const TFd folder = MakeFolders(entry);
    const QString folderPath = PathOf(entry.Parts, entry.Parts.size() - 1);
    const QString cleanedKey = entry.Parts.mid(0, entry.Parts.size() - 1).join(u'/');
    if (!FCleaned.contains(cleanedKey)) {
      removeStaleStaging(folder.Get());
      FCleaned.insert(cleanedKey);
    }
    const QByteArray fileName = QFile::encodeName(entry.Parts.constLast());
    TStaging staging(folder.Get(), folderPath.endsWith(u'/') ? folderPath.chopped(1) : folderPath);
    if (staging.Error())
      Fail(EZipError::zeWrite, entry, path, systemText(staging.Error()));
    Write(index, entry, path, staging.Folder(), fileName);
    const QString stagedName = staging.Path() + u'/' + entry.Parts.constLast();
    QString reason;
    if (FCheck && !FCheck(entry.Name, stagedName, &reason)) {
      FRefused.append(TZipRefusal{entry.Name, reason, Exists(entry, folder.Get()), TZipRefusal::zrCheck});
      return;
    }
    if (::renameat(staging.Folder(), fileName.constData(), folder.Get(), fileName.constData()) != 0)
      Fail(EZipError::zeWrite, entry, path, systemText(errno));
  }

  // The entry's data into `fileName` of `folder`, never more than its
  // directory entry says.
  void Write(zip_uint64_t index, const TEntry &entry, const QString &path, int folder, const QByteArray &fileName) {
    zip_t *za = FArchive.Get();
    zip_file_t *file = zip_fopen_index(za, index, 0);
    if (!file)
      Fail(EZipError::zeEntry, entry, path, QString::fromLocal8Bit(zip_strerror(za)));
    const int fd = ::openat(folder, fileName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int err = errno;
      zip_fclose(file);
      Fail(EZipError::zeWrite, entry, path, systemText(err));
    }
    auto abandon = [&](EZipError::TKind kind, const QString &detail) {
      ::close(fd);
      zip_fclose(file);
      Fail(kind, entry, path, detail);
    };
    std::vector<char> buffer(1 << 16);
    zip_uint64_t written = 0;
    for (;;) {
      const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
      if (got < 0)
        abandon(EZipError::zeEntry, QString::fromLocal8Bit(zip_error_strerror(zip_file_get_error(file))));
      if (got == 0)
        break;
      written += zip_uint64_t(got);
      if (written > entry.Size) // a bomb that hides its size: stop at once
        abandon(EZipError::zeLonger, QString());
      const char *p = buffer.data();
      zip_int64_t left = got;
      while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0)
          abandon(EZipError::zeWrite, systemText(n < 0 ? errno : EIO));
        p += n;
        left -= n;
      }
    }
    zip_fclose(file);
    if (written != entry.Size) {
      ::close(fd);
      Fail(EZipError::zeEntry, entry, path, zipErrorText(ZIP_ER_INCONS));
    }
    if (::close(fd) != 0)
      Fail(EZipError::zeWrite, entry, path, systemText(errno));
  }

  QString FZipName;
  QString FRoot;
  TZipLimits FLimits;
  TZipFileCheck FCheck;
  TArchive FArchive;
  TFd FRootFd;
  QList<TEntry> FEntries;
  QSet<QString> FCleaned;
  QList<TZipRefusal> FRefused;
};

} // namespace

EZipError::EZipError(TKind kind, QString archive, QString entry, QString path, QString detail)
    : EPlatformError(defaultMessage(kind, archive, entry, path, detail)), FKind(kind), FArchive(std::move(archive)),
      FEntry(std::move(entry)), FPath(std::move(path)), FDetail(std::move(detail)) {}

QList<TZipRefusal> ExtractZipFile(const QString &zipFileName, const QString &targetFolder, const TZipLimits &limits,
                                  const TZipFileCheck &check) {
  QString root = targetFolder;
  if (!root.endsWith(u'/'))
    root += u'/';
  return TExtraction(zipFileName, root, limits, check).Run();
}
