/*
 * Provides the desktop shell services behind a replaceable global, and deletes folder trees
 * without following links. Desktop() and SetDesktop share one function-local pointer that starts
 * as the Qt implementation. Opening a document goes to QDesktopServices, while showing a file asks
 * the file manager over the session D-Bus. DeleteFolderTree checks the named path with lstat, then
 * hands an open descriptor to TFolderDeleter. The deleter recurses through openat and unlinkat
 * relative to each folder's descriptor and keeps only the first failure.
 */
#include "uShell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

TDesktop::~TDesktop() = default;

namespace {
// Built on first use, so a default exists before any test swaps it.
std::unique_ptr<TDesktop> &current() {
  static std::unique_ptr<TDesktop> desktop = std::make_unique<TQtDesktop>();
  return desktop;
}
} // namespace

TDesktop &Desktop() { return *current(); }

std::unique_ptr<TDesktop> SetDesktop(std::unique_ptr<TDesktop> desktop) {
  std::unique_ptr<TDesktop> previous = std::move(current());
  // A null replacement restores a fresh Qt implementation, so Desktop() always has an object to
  // dereference; the caller owns what is returned.
  current() = desktop ? std::move(desktop) : std::make_unique<TQtDesktop>();
  return previous;
}

void TQtDesktop::OpenDocument(const QString &fileName) { QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)); }

void TQtDesktop::ShowInFileManager(const QString &fileName) {
  const QString uri = QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString();
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes a list of URIs and a startup-notification id, passed empty here.
  call << QStringList{uri} << QString();
  // Waits at most 3000 ms. Any reply other than a method return (an error, a timeout, no file
  // manager on the bus) falls back to opening the containing folder, without a selection.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  if (reply.type() != QDBusMessage::ReplyMessage)
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absolutePath()));
}

namespace {

// Deletes what a folder holds, through descriptors, so that no link is ever
// followed whatever is renamed meanwhile.
class TFolderDeleter {
public:
  explicit TFolderDeleter(dev_t device) : FDevice(device) {}
  TDeleteResult Result;

  // Only the first failure is kept: once Path is set, Ok() is false and later notes are dropped.
  void Note(const QByteArray &path, int err) {
    if (Result.Ok()) {
      Result.Path = QFile::decodeName(path);
      Result.Reason = QString::fromLocal8Bit(std::strerror(err));
    }
  }

  // Empties the open folder `fd`, named `path`.
  void Empty(int fd, const QByteArray &path) {
    QList<QByteArray> names;
    {
      // The listing gets its own duplicate because closedir closes the descriptor it holds, while
      // `fd` must stay open for the *at calls below.
      const int listing = ::dup(fd);
      DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
      if (!dir) {
        if (listing >= 0)
          ::close(listing);
        Note(path, errno);
        return;
      }
      // readdir returns null both at the end and on an error; resetting errno before each call
      // tells the two apart.
      errno = 0;
      while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          names.append(QByteArray(entry->d_name));
        errno = 0;
      }
      const int err = errno;
      ::closedir(dir);
      if (err != 0)
        Note(path, err);
    }
    // Names are deleted only after the listing is closed, so the deletions cannot disturb readdir.
    for (const QByteArray &name : std::as_const(names)) {
      const QByteArray child = path + '/' + name;
      struct stat st {};
      // ENOENT means the entry went meanwhile, which is what was wanted.
      if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
          Note(child, errno);
        continue;
      }
      if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(fd, name.constData(), 0) != 0 && errno != ENOENT)
          Note(child, errno);
        continue;
      }
      // The mount point is noted with EBUSY and kept, so its parent's removal fails later too; the
      // note names the mount point because it came first.
      if (st.st_dev != FDevice) { // a file system mounted here stays as it is
        Note(child, EBUSY);
        continue;
      }
      // O_NOFOLLOW: a folder swapped for a link since fstatat makes the open fail instead of
      // leading outside the tree.
      const int sub = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        if (errno != ENOENT)
          Note(child, errno);
        continue;
      }
      Empty(sub, child);
      ::close(sub);
      // A folder that kept something was named by what it kept.
      if (::unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        Note(child, errno);
    }
  }

private:
  dev_t FDevice;
};

} // namespace

TDeleteResult DeleteFolderTree(const QString &folder) {
  TDeleteResult result;
  if (folder.isEmpty())
    return result;
  QByteArray path = QFile::encodeName(folder);
  // "/tmp/x//" becomes "/tmp/x", so lstat looks at a link itself rather than at its target; "/"
  // stays whole.
  while (path.size() > 1 && path.endsWith('/'))
    path.chop(1);
  struct stat st {};
  // A missing path returns an Ok result.
  if (::lstat(path.constData(), &st) != 0) {
    if (errno != ENOENT) {
      result.Path = folder;
      result.Reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    return result;
  }
  if (!S_ISDIR(st.st_mode)) {
    // A link named as the folder is removed as a link, never followed.
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
      result.Path = folder;
      result.Reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    return result;
  }
  // Every folder below must lie on this device to be entered.
  TFolderDeleter deleter(st.st_dev);
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    deleter.Note(path, errno);
    return deleter.Result;
  }
  deleter.Empty(fd, path);
  ::close(fd);
  // Fails with ENOTEMPTY when anything stayed, but an earlier note already names the item inside.
  if (::rmdir(path.constData()) != 0 && errno != ENOENT)
    deleter.Note(path, errno);
  return deleter.Result;
}

// Zero or a negative time returns at once.
void Pause(int milliseconds) {
  if (milliseconds > 0)
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}
