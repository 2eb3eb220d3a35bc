#pragma once

#include <QString>

// A file that cannot be deleted while the object lives, also by root: it is
// made at `path` (its folder too), and then given the immutable attribute
// when the tests run as root, or its folder is made read-only otherwise.
// Deletable again when the object goes. IsValid() is false where the file
// system refuses the attribute; Reason() is the system's text of the error
// that a deletion then meets.
class TTestUndeletableFile {
public:
  explicit TTestUndeletableFile(const QString &path);
  ~TTestUndeletableFile();
  TTestUndeletableFile(const TTestUndeletableFile &) = delete;
  TTestUndeletableFile &operator=(const TTestUndeletableFile &) = delete;

  bool IsValid() const { return FValid; }
  QString Reason() const;

private:
  QString FPath;
  bool FValid = false;
  bool FImmutable = false;
};
