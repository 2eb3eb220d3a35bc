/*
 * Makes a file that deletion will fail on, and undoes that in the destructor. As root, which
 * ignores folder permissions, the file gets the immutable attribute. Otherwise the file's folder
 * loses its write permission. FImmutable records which method was used, so the destructor and
 * Reason() match it.
 */
#include "uTestUndeletableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Sets or clears the immutable attribute; false where it cannot be set.
bool setImmutable(const QString &path, bool on) {
  // O_NOFOLLOW keeps the attribute from being set through a symbolic link at the path.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  int flags = 0;
  // The flags are read first and only the immutable bit is changed, so other attributes are kept.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}
} // namespace

TTestUndeletableFile::TTestUndeletableFile(const QString &path) : FPath(path) {
  if (!QDir().mkpath(QFileInfo(path).path()))
    return;
  QFile file(path);
  // The file is written and closed before it is locked, since an immutable file can no longer be
  // written.
  if (!file.open(QIODevice::WriteOnly) || file.write("locked") != 6)
    return;
  file.close();
  if (::geteuid() == 0) {
    FImmutable = true;
    FValid = setImmutable(path, true);
  } else {
    FValid = QFile::setPermissions(QFileInfo(path).path(), QFile::ReadOwner | QFile::ExeOwner);
  }
}

TTestUndeletableFile::~TTestUndeletableFile() {
  if (!FValid)
    return;
  if (FImmutable)
    setImmutable(FPath, false);
  else
    QFile::setPermissions(QFileInfo(FPath).path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString TTestUndeletableFile::Reason() const {
  // Unlinking an immutable file fails with EPERM; removing from a folder without write permission
  // fails with EACCES.
  return QString::fromLocal8Bit(std::strerror(FImmutable ? EPERM : EACCES));
}
