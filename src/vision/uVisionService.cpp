#include "uVisionService.h"

#include "uVisionProtocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace VisionProtocol;

namespace {

std::atomic<int> GEngineMs{60000};
std::atomic<int> GScanMs{120000};
std::atomic<int> GRecognitionMs{120000};
std::atomic<int> GStarted{0};

// Shared memory of `bytes` bytes whose size is sealed: neither a helper nor
// anyone else can cut it short under a mapping (reading or writing the
// pages cut off would fault) nor grow it, nor change the seals. Its
// descriptor, or -1.
int SealedMemory(size_t bytes) {
  const int fd = memfd_create("quillon-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0)
    return -1;
  if (ftruncate(fd, off_t(bytes)) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The shared-memory buffer a helper reads its pictures from.
struct TPictureBuffer {
  int Fd = -1;
  uchar *Map = nullptr;
  size_t Bytes = 0;

  TPictureBuffer() = default;
  TPictureBuffer(const TPictureBuffer &) = delete;
  TPictureBuffer &operator=(const TPictureBuffer &) = delete;
  ~TPictureBuffer() { Release(); }

  void Release() {
    if (Map)
      munmap(Map, Bytes);
    if (Fd >= 0)
      close(Fd);
    Fd = -1;
    Map = nullptr;
    Bytes = 0;
  }

  // At least `bytes` of memory to write into: this buffer when it is large
  // enough, else a new one. False when the system has none.
  bool Reserve(size_t bytes) {
    if (Map && Bytes >= bytes)
      return true;
    Release();
    const int fd = SealedMemory(bytes);
    if (fd < 0)
      return false;
    // Populated at once: one call instead of a page fault per page.
    void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
      close(fd);
      return false;
    }
    Fd = fd;
    Map = static_cast<uchar *>(map);
    Bytes = bytes;
    return true;
  }
};

using TClock = std::chrono::steady_clock;

// Milliseconds from now to `deadline`, at least 0.
int MsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max()));
}

// One helper process and the program's end of its socket. The helper leads a
// process group of its own, so that whatever it starts ends with it: every
// end of a helper sends its group SIGKILL before the helper is collected
// (while it is not collected, its process and group ids stay its own).
struct THelper {
  pid_t Pid = -1;
  int Pidfd = -1; // readable once the process has ended; -1 without
  int Socket = -1;
  std::string Key;           // the helper file and the plug-in folder it serves
  bool PluginLoaded = false; // it has said that it loaded the plug-in
  bool Reused = false;       // it has served a request before
  TPictureBuffer Picture;    // kept between barcode readings

  THelper() = default;
  THelper(const THelper &) = delete;
  THelper &operator=(const THelper &) = delete;

  ~THelper() {
    if (Socket >= 0)
      close(Socket);
    if (Pid > 0) {
      // Its socket is closed: a helper between requests ends by itself.
      if (AwaitEnd(TClock::now() + std::chrono::milliseconds(500)))
        Reap();
      else
        Kill();
    }
  }

  // Whether the process has ended by `deadline` (it is not collected).
  bool AwaitEnd(TClock::time_point deadline) {
    while (true) {
      if (Pidfd >= 0) {
        pollfd p{Pidfd, POLLIN, 0};
        const int ready = poll(&p, 1, MsLeft(deadline));
        if (ready > 0)
          return true;
        if (ready < 0 && errno != EINTR)
          return Ended(); // cannot wait here: look once
      } else if (Ended()) {
        return true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5, MsLeft(deadline))));
      }
      if (TClock::now() >= deadline)
        return Ended();
    }
  }

  // Whether the process has ended, without collecting it.
  bool Ended() const {
    siginfo_t info{};
    return waitid(P_PID, id_t(Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == Pid;
  }

  // Ends the process and its group at once and collects its status.
  int Kill() {
    kill(Pid, SIGKILL); // also when it left its group
    return Reap();
  }

  // Collects the process, which has ended or been sent SIGKILL, once what
  // is left of its group has been sent SIGKILL too; its wait status.
  int Reap() {
    killpg(Pid, SIGKILL);
    int status = 0;
    while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
    }
    Pid = -1;
    if (Pidfd >= 0)
      close(Pidfd);
    Pidfd = -1;
    return status;
  }

  // Collects the process when it has ended.
  bool HasEnded() {
    if (!Ended())
      return false;
    Reap();
    return true;
  }
};

struct TPool {
  std::mutex Lock;
  std::vector<std::unique_ptr<THelper>> Idle;
  std::vector<pid_t> Busy;
};

TPool &Pool() {
  static TPool pool;
  return pool;
}

// Keeps a helper that is free again for later requests. The oldest beyond
// the most kept ends, once the pool's lock is let go: its end may take a
// while, and no other caller waits for it.
void KeepIdle(std::unique_ptr<THelper> helper) {
  std::unique_ptr<THelper> dropped;
  TPool &pool = Pool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  pool.Idle.push_back(std::move(helper));
  const size_t most = std::max(2u, std::thread::hardware_concurrency());
  if (pool.Idle.size() > most) {
    dropped = std::move(pool.Idle.front());
    pool.Idle.erase(pool.Idle.begin());
  }
}

std::unique_ptr<THelper> Spawn(const QString &helperFile, const std::string &key) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    throw EVisionUnavailable(QStringLiteral("The recognition helper could not be started (%1)")
                                 .arg(QString::fromLocal8Bit(strerror(errno))));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sv[1], HelperSocketFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, HelperSocketFd + 1);
  // A process group of its own (led by the helper), which ends with it.
  // That group is never the terminal's foreground one: SIGTTOU stays
  // blocked, or the engine's messages on the error output would stop the
  // helper on a terminal that stops the output of other groups (stty
  // tostop).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigaddset(&mask, SIGTTOU);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  const QByteArray path = QFile::encodeName(helperFile);
  char *argv[] = {const_cast<char *>(path.constData()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    throw EVisionUnavailable(QStringLiteral("The recognition helper %1 could not be started (%2)")
                                 .arg(helperFile, QString::fromLocal8Bit(strerror(rc))));
  }
  ++GStarted;
  auto helper = std::make_unique<THelper>();
  helper->Pid = pid;
  // Not collected yet: the id is still this process's. (The system call
  // itself: the C library's header of it does not serve C++.)
  helper->Pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  helper->Socket = sv[0];
  helper->Key = key;
  return helper;
}

// What a helper was doing when it ended or ran out of time.
enum class TStage { Loading, Engine, Working };

QString SignalText(int status) {
  if (WIFSIGNALED(status))
    return QStringLiteral("signal %1, %2")
        .arg(WTERMSIG(status))
        .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
  if (WIFEXITED(status))
    return QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
  return QStringLiteral("status %1").arg(status);
}

bool IsFault(int status) {
  if (!WIFSIGNALED(status))
    return false;
  const int sig = WTERMSIG(status);
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
}

// Ended by a signal that comes from outside (a user, the system running out
// of memory, a session ending), not by anything the helper met in its work.
bool IsEndedFromOutside(int status) {
  if (!WIFSIGNALED(status))
    return false;
  const int sig = WTERMSIG(status);
  return sig == SIGKILL || sig == SIGTERM || sig == SIGINT || sig == SIGHUP;
}

QString TrainedDataNames(const QString &folder, const QString &code) {
  QString dir = folder;
  if (!dir.endsWith(u'/'))
    dir += u'/';
  QStringList names;
  for (const QString &c : code.split(u'+'))
    names << QStringLiteral("\"%1%2.traineddata\"").arg(dir, c);
  return names.join(QStringLiteral(", "));
}

// One request and what it is about, for the failure texts.
struct TRequest {
  uint32_t Type = 0;
  uint32_t Final = 0; // the answer it is done with when it works
  std::string Payload;
  // A request with a picture: its size in bytes, and what writes it into
  // the helper's buffer (Picture.Keep: the buffer is kept for later ones).
  TPicture Picture;
  size_t PictureBytes = 0;
  std::function<void(uchar *)> WritePicture;
  // Or the picture's own shared memory (VisionSharedPicture) and the image
  // that holds it.
  int SharedFd = -1;
  QImage Shared;
  QString Folder, Code;
  TVisionProgress Progress;
  const std::atomic<bool> *Cancel = nullptr;
};

QString LimitText(int limitMs) { return QString::number(limitMs / 1000.0); }

// The failure of a request whose helper did not answer within `limitMs` at
// `stage` (and has been ended).
[[noreturn]] void RaiseTimedOut(const TRequest &r, TStage stage, int limitMs) {
  if (stage == TStage::Loading)
    throw EVisionError(ZV_E_FAIL, QStringLiteral("The recognition helper did not finish loading the recognition "
                                                 "plug-in within %1 s")
                                      .arg(LimitText(limitMs)));
  if (stage == TStage::Engine)
    // Slow or stopped: nothing is known about the files.
    throw EVisionError(ZV_E_FAIL, QStringLiteral("The trained data of \"%1\" could not be loaded: the recognition "
                                                 "helper did not finish loading %2 within %3 s")
                                      .arg(r.Code, TrainedDataNames(r.Folder, r.Code), LimitText(limitMs)));
  const QString what = r.Type == Scan ? QStringLiteral("The barcode reader") : QStringLiteral("The recognition engine");
  throw EVisionError(ZV_E_FAIL,
                     QStringLiteral("%1 did not finish with this image within %2 s").arg(what, LimitText(limitMs)));
}

// The failure of a request whose helper ended with `status` at `stage`.
[[noreturn]] void RaiseEnded(const TRequest &r, TStage stage, int status) {
  const QString how = SignalText(status);
  const QString what = r.Type == Scan ? QStringLiteral("The barcode reader") : QStringLiteral("The recognition engine");
  if (IsEndedFromOutside(status)) {
    // Nothing this request did: worth another try in a new helper.
    if (stage == TStage::Loading)
      throw EVisionEnded(
          ZV_E_FAIL,
          QStringLiteral("The recognition helper was ended while loading the recognition plug-in (%1)").arg(how));
    if (stage == TStage::Engine)
      throw EVisionEnded(ZV_E_FAIL, QStringLiteral("The recognition helper was ended while loading the trained data "
                                                   "of \"%1\" (%2)")
                                        .arg(r.Code, how));
    throw EVisionEnded(ZV_E_FAIL, QStringLiteral("%1 ended while working on this image (%2)").arg(what, how));
  }
  if (stage == TStage::Loading)
    throw EVisionUnavailable(
        QStringLiteral(
            "The recognition plug-in could not be loaded (the recognition helper ended (%1) while loading it)")
            .arg(how));
  if (stage == TStage::Engine) {
    const bool several = r.Code.contains(u'+');
    throw EVisionError(ZV_E_BADDATA,
                       QStringLiteral("The trained data of \"%1\" could not be loaded: %2 %3 (the recognition helper "
                                      "ended (%4) while loading it)")
                           .arg(r.Code, TrainedDataNames(r.Folder, r.Code),
                                several ? QStringLiteral("are not valid trained-data files")
                                        : QStringLiteral("is not a valid trained-data file"),
                                how));
  }
  if (IsFault(status))
    throw EVisionFault(QStringLiteral("%1 faulted on this image (%2)").arg(what, how));
  throw EVisionError(ZV_E_FAIL, QStringLiteral("%1 ended while working on this image (%2)").arg(what, how));
}

// A helper that broke the protocol (and has been ended).
[[noreturn]] void RaiseDamaged() {
  throw EVisionError(ZV_E_FAIL, QStringLiteral("The recognition helper gave a damaged answer"));
}

QString Utf8(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
QString Utf16(const std::u16string &s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

// How a wait for a helper came out.
enum class TIo {
  Done,      // the message went or came
  Ended,     // the helper closed its socket or ended
  TimedOut,  // the deadline passed first
  Cancelled, // the caller gave up
  Damaged,   // what came is not a message of the protocol
};

// Waits until `socket` (or, given, `pidfd`) is ready for `events`, the
// deadline passes or *cancel turns true.
TIo WaitReady(const THelper &h, short events, TClock::time_point deadline, const std::atomic<bool> *cancel,
              bool &helperEnded) {
  helperEnded = false;
  while (true) {
    if (cancel && cancel->load())
      return TIo::Cancelled;
    const int left = MsLeft(deadline);
    if (left <= 0)
      return TIo::TimedOut;
    pollfd p[2] = {{h.Socket, events, 0}, {h.Pidfd, POLLIN, 0}};
    const int ready = poll(p, h.Pidfd >= 0 ? 2 : 1, std::min(left, cancel ? 50 : 1000));
    if (ready < 0 && errno != EINTR)
      return TIo::Ended;
    if (ready <= 0)
      continue;
    if (p[0].revents)
      return TIo::Done; // ready, or closed: the next call tells
    // The helper has ended while something else holds its socket open.
    helperEnded = true;
    return TIo::Ended;
  }
}

// Sends one message under the deadline.
TIo SendTimed(const THelper &h, uint32_t type, const std::string &payload, int fd, TClock::time_point deadline,
              const std::atomic<bool> *cancel) {
  const std::string frame = Frame(type, payload);
  size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = SendSome(h.Socket, frame.data() + done, frame.size() - done, done == 0 ? fd : -1, MSG_DONTWAIT);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
      return TIo::Ended;
    bool ended = false;
    const TIo ready = WaitReady(h, POLLOUT, deadline, cancel, ended);
    if (ready != TIo::Done)
      return ready;
  }
  return TIo::Done;
}

// Receives one answer, every byte of it under the deadline. Its payload
// grows as it comes, so a header that announces much costs nothing until
// it is sent.
TIo ReceiveTimed(const THelper &h, TClock::time_point deadline, const std::atomic<bool> *cancel, uint32_t &type,
                 std::string &payload) {
  THeader header{};
  size_t got = 0; // bytes of the header, then of the payload
  bool inHeader = true;
  payload.clear();
  if (cancel && cancel->load())
    return TIo::Cancelled;
  // A helper whose messages come faster than they are taken leaves no pause
  // to wait in: the time limit holds from one message to the next as well.
  if (MsLeft(deadline) <= 0)
    return TIo::TimedOut;
  while (true) {
    if (!inHeader && got == header.Size) {
      type = header.Type;
      return TIo::Done;
    }
    char *into = nullptr;
    size_t want = 0;
    if (inHeader) {
      into = reinterpret_cast<char *>(&header) + got;
      want = sizeof header - got;
    } else {
      if (payload.size() == got)
        payload.resize(std::min<size_t>(header.Size, std::max<size_t>(2 * got, 64 << 10)));
      into = payload.data() + got;
      want = payload.size() - got;
    }
    const ssize_t n = ReceiveSome(h.Socket, into, want, nullptr, MSG_DONTWAIT);
    if (n == 0)
      return TIo::Ended;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        return TIo::Ended;
      bool ended = false;
      const TIo ready = WaitReady(h, POLLIN, deadline, cancel, ended);
      if (ready != TIo::Done)
        return ready;
      continue;
    }
    got += size_t(n);
    if (inHeader && got == sizeof header) {
      if (!IsAnswer(header.Type) || header.Size > MaxPayloadOf(header.Type))
        return TIo::Damaged;
      inHeader = false;
      got = 0;
    }
  }
}

// Runs `r` in a helper; `onFinal` takes the final answer's payload (of type
// r.Final) and gives false when it is damaged.
void Call(const TRequest &r, const std::function<bool(TReader &)> &onFinal) {
  const QString helperFile = VisionHelperFile();
  if (helperFile.isEmpty()) {
    VisionNoteHelperLoad(false, QString());
    throw EVisionUnavailable(QStringLiteral("The recognition helper %1 is not in the program folder %2")
                                 .arg(QLatin1String(VisionHelperName), VisionSearchFolder()));
  }
  // A helper serves the plug-in folder it was started for.
  const std::string key = QFile::encodeName(helperFile).toStdString() + '\n' +
                          QFile::encodeName(VisionSearchFolder()).toStdString() +
                          (VisionSystemSearch() ? "\n1" : "\n0");
  TPool &pool = Pool();
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<THelper> helper;
    {
      std::lock_guard<std::mutex> lock(pool.Lock);
      // The one used last: its memory is warm, and it may hold a picture
      // buffer already.
      for (auto it = pool.Idle.rbegin(); it != pool.Idle.rend(); ++it) {
        if ((*it)->Key != key)
          continue;
        helper = std::move(*it);
        pool.Idle.erase(std::next(it).base());
        break;
      }
    }
    if (helper && helper->HasEnded())
      helper.reset();
    if (!helper)
      helper = Spawn(helperFile, key);
    {
      std::lock_guard<std::mutex> lock(pool.Lock);
      pool.Busy.push_back(helper->Pid);
    }
    struct TBusy {
      TPool &Pool;
      pid_t Pid;
      ~TBusy() {
        std::lock_guard<std::mutex> lock(Pool.Lock);
        std::erase(Pool.Busy, Pid);
      }
    } busy{pool, helper->Pid};

    const bool reused = helper->Reused;
    helper->Reused = true;
    TStage stage = helper->PluginLoaded ? (r.Type == Scan ? TStage::Working : TStage::Engine) : TStage::Loading;
    bool answered = false;
    int shareDone = -1; // the largest share done reported
    int fd = -1;
    if (r.WritePicture) {
      if (!helper->Picture.Reserve(r.PictureBytes))
        throw EVisionError(ZV_E_NOMEM, QStringLiteral("No shared memory for the image of %1 x %2 pixels")
                                           .arg(r.Picture.Width)
                                           .arg(r.Picture.Height));
      r.WritePicture(helper->Picture.Map);
      fd = helper->Picture.Fd;
    } else if (r.SharedFd >= 0) {
      fd = r.SharedFd;
    }
    auto limit = [&] {
      if (stage == TStage::Working)
        return r.Type == Scan ? GScanMs.load() : GRecognitionMs.load();
      return GEngineMs.load();
    };
    auto deadline = TClock::now() + std::chrono::milliseconds(limit());
    TIo io = SendTimed(*helper, r.Type, r.Payload, fd, deadline, r.Cancel);
    // A picture that is not kept lives on in the message on its way: the
    // helper lets it go once it has its copy.
    if (r.WritePicture && !r.Picture.Keep)
      helper->Picture.Release();
    while (true) {
      uint32_t type = 0;
      std::string payload;
      if (io == TIo::Done)
        io = ReceiveTimed(*helper, deadline, r.Cancel, type, payload);
      switch (io) {
      case TIo::Done:
        break;
      case TIo::Cancelled:
        helper->Kill();
        throw EVisionCancelled(QStringLiteral("The recognition was given up"));
      case TIo::TimedOut:
        helper->Kill();
        RaiseTimedOut(r, stage, limit());
      case TIo::Damaged:
        helper->Kill();
        RaiseDamaged();
      case TIo::Ended: {
        // A helper that has closed its socket ends at once; one that stays
        // has broken the protocol.
        if (!helper->AwaitEnd(std::min(deadline, TClock::now() + std::chrono::seconds(2)))) {
          helper->Kill();
          RaiseDamaged();
        }
        const int status = helper->Reap();
        // A kept helper that ended while it waited (it was killed, or the
        // system took it away): the request never started; once more with
        // a new one.
        if (!answered && reused && attempt == 0 && !IsFault(status))
          break;
        RaiseEnded(r, stage, status);
      }
      }
      if (io != TIo::Done)
        break; // the next attempt
      answered = true;
      TReader in(payload);
      // What may come now: notices of the stages in their order, a failure
      // at any time, the final answer once the work is under way.
      const bool scan = r.Type == Scan;
      bool ok = true;
      switch (type) {
      case Load: {
        const bool loaded = in.U32() != 0;
        const std::string file = in.Str();
        in.Str(); // why not: the Unavailable answer that follows tells
        ok = stage == TStage::Loading && in.Ok() && in.AtEnd();
        if (!ok)
          break;
        VisionNoteHelperLoad(loaded, QFile::decodeName(file.c_str()));
        if (loaded) {
          helper->PluginLoaded = true;
          stage = scan ? TStage::Working : TStage::Engine;
          deadline = TClock::now() + std::chrono::milliseconds(limit());
        }
        continue;
      }
      case Engine:
        ok = stage == TStage::Engine;
        if (!ok)
          break;
        stage = TStage::Working;
        deadline = TClock::now() + std::chrono::milliseconds(limit());
        continue;
      case VisionProtocol::Progress: {
        const int percent = in.I32();
        ok = r.Type == Recognize && stage == TStage::Working && in.Ok() && in.AtEnd();
        if (!ok)
          break;
        // A sign of life: the time limit of a recognition starts again
        // when the share done grows (so at most 101 times: a helper that
        // repeats itself does not keep the caller for ever).
        const int share = std::clamp(percent, 0, 100);
        if (share > shareDone) {
          shareDone = share;
          deadline = TClock::now() + std::chrono::milliseconds(limit());
        }
        if (r.Progress)
          r.Progress(share);
        continue;
      }
      default:
        break;
      }
      if (ok && type == Failed) {
        const int status = in.I32();
        QString message = Utf8(in.Str());
        if (status < 0 && in.Ok() && in.AtEnd()) {
          KeepIdle(std::move(helper));
          if (message.isEmpty())
            message = QString::fromLocal8Bit(strerror(-status));
          throw EVisionError(status, message);
        }
      } else if (ok && type == Unavailable) {
        const QString message = Utf8(in.Str());
        if (in.Ok() && in.AtEnd()) {
          KeepIdle(std::move(helper));
          throw EVisionUnavailable(message);
        }
      } else if (ok && type == r.Final && stage == TStage::Working) {
        if (onFinal(in) && in.Ok() && in.AtEnd()) {
          KeepIdle(std::move(helper));
          return;
        }
      }
      // Out of turn, of another request or not as the protocol has it.
      helper->Kill();
      RaiseDamaged();
    }
  }
}

void PutPluginFolder(TWriter &w) {
  QString folder = VisionSearchFolder();
  if (folder.isEmpty() && QCoreApplication::instance())
    folder = QCoreApplication::applicationDirPath();
  w.Str(QFile::encodeName(folder).toStdString());
  w.U32(VisionSystemSearch() ? 1 : 0);
}

void PutEngine(TWriter &w, const QString &folder, const QString &code, int mode) {
  w.Str(QFile::encodeName(folder).toStdString());
  w.Str(QFile::encodeName(code).toStdString());
  w.I32(mode);
}

// The memory of the pictures made by VisionSharedPicture(), by the address
// of their pixels.
struct TSharedPictures {
  std::mutex Lock;
  std::map<const uchar *, std::pair<int, size_t>> Memory; // descriptor, bytes
};

TSharedPictures &SharedPictures() {
  static TSharedPictures shared;
  return shared;
}

void FreeSharedPicture(void *pixels) {
  TSharedPictures &shared = SharedPictures();
  std::lock_guard<std::mutex> lock(shared.Lock);
  const auto it = shared.Memory.find(static_cast<const uchar *>(pixels));
  if (it == shared.Memory.end())
    return;
  munmap(pixels, it->second.second);
  close(it->second.first);
  shared.Memory.erase(it);
}

// The descriptor of the shared memory that holds `bytes` bytes from
// `pixels`, or -1.
int SharedPictureFd(const uchar *pixels, size_t bytes) {
  TSharedPictures &shared = SharedPictures();
  std::lock_guard<std::mutex> lock(shared.Lock);
  const auto it = shared.Memory.find(pixels);
  return it != shared.Memory.end() && it->second.second >= bytes ? it->second.first : -1;
}

// A request's picture: its description and what writes its pixels, as the
// plug-in takes them (VisionPixels), row after row; or, for a picture that
// lies in shared memory already, that memory.
// A QImage's resolution in dots per inch, 0 for none that makes sense.
int32_t DotsPerInch(int dotsPerMeter) {
  const int dpi = qRound(dotsPerMeter * 0.0254);
  return dpi > 0 && dpi <= 100000 ? dpi : 0;
}

void SharePicture(TRequest &r, const QImage &picture, const TVisionRect &rect) {
  int layout = 0;
  const QImage image = VisionPixels(picture, layout);
  const qsizetype rowBytes = qsizetype(image.width()) * (layout == ZV_LAYOUT_GREY8   ? 1
                                                         : layout == ZV_LAYOUT_RGB24 ? 3
                                                                                     : 4);
  r.Picture =
      TPicture{image.width(), image.height(), layout, int32_t(rowBytes), rect.x, rect.y, rect.width, rect.height, 0};
  r.PictureBytes = size_t(rowBytes) * size_t(image.height());
  const size_t lineBytes = size_t(image.bytesPerLine());
  r.SharedFd = SharedPictureFd(image.constBits(), lineBytes * size_t(image.height()));
  if (r.SharedFd >= 0) {
    r.Picture.RowBytes = int32_t(lineBytes);
    r.Shared = image; // its memory lives while the request does
    return;
  }
  r.WritePicture = [image, rowBytes](uchar *dst) {
    for (int y = 0; y < image.height(); ++y)
      memcpy(dst + size_t(y) * size_t(rowBytes), image.constScanLine(y), size_t(rowBytes));
  };
}

// The luminance of a pixel as the barcode reader weighs colour itself
// (0.299 R + 0.587 G + 0.114 B in tenths of a thousand, rounded), so that the
// grey picture reads as the colour one would. Scaled by 1024: LuminanceX1024.
inline unsigned LuminanceX1024(unsigned r, unsigned g, unsigned b) { return 306 * r + 601 * g + 117 * b; }
inline uchar Luminance(unsigned r, unsigned g, unsigned b) { return uchar((LuminanceX1024(r, g, b) + 0x200) >> 10); }
// Of a colour with alpha (not premultiplied) laid over white paper.
inline uchar LuminanceOverWhite(QRgb c) {
  const unsigned a = unsigned(qAlpha(c));
  const unsigned l = LuminanceX1024(unsigned(qRed(c)), unsigned(qGreen(c)), unsigned(qBlue(c)));
  constexpr unsigned Scale = 1024 * 255;
  return uchar((l * a + Scale * (255 - a) + Scale / 2) / Scale);
}
// Of a premultiplied colour laid over white paper: what it leaves of the
// paper (255 - alpha) adds to its own.
inline uchar LuminancePremultipliedOverWhite(unsigned r, unsigned g, unsigned b, unsigned a) {
  const unsigned v = (LuminanceX1024(r, g, b) + 1024 * (255 - a) + 0x200) >> 10;
  return uchar(std::min(v, 255u));
}

// The grey level of each entry of a picture's colour table, with what Qt
// takes for entries the table lacks (a 1-bit picture without a table is black
// on white, an 8-bit one a grey ramp; a missing entry is black).
std::array<uchar, 256> TableLuminance(const QImage &image) {
  std::array<uchar, 256> table{};
  const QList<QRgb> colours = image.colorTable();
  const bool mono = image.depth() == 1;
  for (int i = 0; i < 256; ++i) {
    QRgb c = qRgb(0, 0, 0);
    if (i < colours.size())
      c = colours[i];
    else if (mono && i == 1)
      c = qRgb(255, 255, 255);
    else if (!mono && colours.isEmpty())
      c = qRgb(i, i, i);
    table[size_t(i)] = LuminanceOverWhite(c);
  }
  return table;
}

// Writes the luminance of every pixel of `image`, one byte a pixel, rows
// `width` bytes apart, straight from the pixels as they are held: a 1-bit
// page through its two colours, an indexed one through its table, grey as it
// is, colour weighed as above; what is transparent reads as white paper.
// Formats of other layouts go through a few rows at a time, converted.
void WriteLuminance(const QImage &image, uchar *dst) {
  const int width = image.width();
  const int height = image.height();
  auto out = [&](int y) { return dst + size_t(y) * size_t(width); };
  switch (image.format()) {
  case QImage::Format_Grayscale8:
    for (int y = 0; y < height; ++y)
      memcpy(out(y), image.constScanLine(y), size_t(width));
    return;
  case QImage::Format_Grayscale16:
    for (int y = 0; y < height; ++y) {
      const auto *s = reinterpret_cast<const quint16 *>(image.constScanLine(y));
      uchar *d = out(y);
      for (int x = 0; x < width; ++x)
        d[x] = uchar((s[x] - (s[x] >> 8) + 0x80) >> 8); // as Qt rounds 16 bits to 8
    }
    return;
  case QImage::Format_Mono:
  case QImage::Format_MonoLSB: {
    // Eight pixels a byte: the eight grey levels of each byte value.
    const std::array<uchar, 256> levels = TableLuminance(image);
    const bool msbFirst = image.format() == QImage::Format_Mono;
    std::array<quint64, 256> eight{};
    for (unsigned v = 0; v < 256; ++v) {
      uchar bytes[8];
      for (int k = 0; k < 8; ++k)
        bytes[k] = levels[(v >> (msbFirst ? 7 - k : k)) & 1];
      memcpy(&eight[v], bytes, 8);
    }
    const int whole = width / 8;
    for (int y = 0; y < height; ++y) {
      const uchar *s = image.constScanLine(y);
      uchar *d = out(y);
      for (int i = 0; i < whole; ++i)
        memcpy(d + 8 * i, &eight[s[i]], 8);
      if (whole * 8 < width) {
        uchar bytes[8];
        memcpy(bytes, &eight[s[whole]], 8);
        memcpy(d + 8 * whole, bytes, size_t(width - 8 * whole));
      }
    }
    return;
  }
  case QImage::Format_Indexed8: {
    const std::array<uchar, 256> levels = TableLuminance(image);
    for (int y = 0; y < height; ++y) {
      const uchar *s = image.constScanLine(y);
      uchar *d = out(y);
      for (int x = 0; x < width; ++x)
        d[x] = levels[s[x]];
    }
    return;
  }
  case QImage::Format_RGB32:
    // 0xffRRGGBB words; sixteen pixels at a time, a fixed count the compiler
    // turns into vector instructions.
    for (int y = 0; y < height; ++y) {
      const uchar *s = image.constScanLine(y);
      uchar *d = out(y);
      int x = 0;
      for (; x + 16 <= width; x += 16) {
        quint32 p[16];
        memcpy(p, s + 4 * x, sizeof p);
        for (int k = 0; k < 16; ++k)
          d[x + k] = Luminance((p[k] >> 16) & 0xff, (p[k] >> 8) & 0xff, p[k] & 0xff);
      }
      for (; x < width; ++x) {
        quint32 p;
        memcpy(&p, s + 4 * x, 4);
        d[x] = Luminance((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
      }
    }
    return;
  case QImage::Format_ARGB32:
    for (int y = 0; y < height; ++y) {
      const auto *s = reinterpret_cast<const QRgb *>(image.constScanLine(y));
      uchar *d = out(y);
      for (int x = 0; x < width; ++x)
        d[x] = LuminanceOverWhite(s[x]);
    }
    return;
  case QImage::Format_ARGB32_Premultiplied:
    for (int y = 0; y < height; ++y) {
      const auto *s = reinterpret_cast<const QRgb *>(image.constScanLine(y));
      uchar *d = out(y);
      for (int x = 0; x < width; ++x)
        d[x] = LuminancePremultipliedOverWhite(unsigned(qRed(s[x])), unsigned(qGreen(s[x])), unsigned(qBlue(s[x])),
                                               unsigned(qAlpha(s[x])));
    }
    return;
  case QImage::Format_RGB888:
  case QImage::Format_BGR888: {
    const bool rgb = image.format() == QImage::Format_RGB888;
    for (int y = 0; y < height; ++y) {
      const uchar *s = image.constScanLine(y);
      uchar *d = out(y);
      for (int x = 0; x < width; ++x, s += 3)
        d[x] = rgb ? Luminance(s[0], s[1], s[2]) : Luminance(s[2], s[1], s[0]);
    }
    return;
  }
  case QImage::Format_RGBX8888:
  case QImage::Format_RGBA8888:
  case QImage::Format_RGBA8888_Premultiplied: {
    // R, G, B, A in memory.
    const QImage::Format f = image.format();
    for (int y = 0; y < height; ++y) {
      const uchar *s = image.constScanLine(y);
      uchar *d = out(y);
      for (int x = 0; x < width; ++x, s += 4) {
        if (f == QImage::Format_RGBX8888)
          d[x] = Luminance(s[0], s[1], s[2]);
        else if (f == QImage::Format_RGBA8888)
          d[x] = LuminanceOverWhite(qRgba(s[0], s[1], s[2], s[3]));
        else
          d[x] = LuminancePremultipliedOverWhite(s[0], s[1], s[2], s[3]);
      }
    }
    return;
  }
  default:
    break;
  }
  // Any other layout: a few rows at a time in one of the above.
  const QImage::Format via = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                             : image.isGrayscale()   ? QImage::Format_Grayscale8
                                                     : QImage::Format_RGB32;
  constexpr int Rows = 64;
  for (int y = 0; y < height; y += Rows) {
    const int rows = std::min(Rows, height - y);
    const QImage strip = image.copy(0, y, width, rows).convertToFormat(via);
    if (strip.isNull())
      throw EVisionError(ZV_E_NOMEM,
                         QStringLiteral("Out of memory for the image of %1 x %2 pixels").arg(width).arg(height));
    WriteLuminance(strip, out(y));
  }
}

// A barcode reading's picture: its luminance only, one byte a pixel (a
// quarter of the bytes of a colour page, no colour copy of a 1-bit one),
// written in one pass from the pixels as they are held into the helper's
// buffer, which is kept for the next reading.
void ShareLuminance(TRequest &r, const QImage &picture, const TVisionRect &rect) {
  if (picture.isNull())
    throw EVisionError(ZV_E_INVALIDARG, QStringLiteral("The image is empty"));
  const int width = picture.width();
  r.Picture = TPicture{width, picture.height(), ZV_LAYOUT_GREY8, width, rect.x, rect.y, rect.width, rect.height, 0};
  r.PictureBytes = size_t(width) * size_t(picture.height());
  r.Picture.Keep = r.PictureBytes <= KeptPictureBytes ? 1 : 0;
  r.WritePicture = [picture](uchar *dst) { WriteLuminance(picture, dst); };
}

} // namespace

QImage VisionSharedPicture(const QSize &size, QImage::Format format) {
  if (size.isEmpty() || format == QImage::Format_Invalid)
    return {};
  // Rows as QImage lays them out (32-bit aligned).
  const qsizetype lineBytes = ((qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32) * 4;
  const size_t bytes = size_t(lineBytes) * size_t(size.height());
  const int fd = SealedMemory(bytes);
  if (fd < 0)
    return {};
  // Not populated here: whoever fills the picture touches its pages first,
  // the enlargement on all cores at once.
  void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return {};
  }
  {
    TSharedPictures &shared = SharedPictures();
    std::lock_guard<std::mutex> lock(shared.Lock);
    shared.Memory[static_cast<const uchar *>(map)] = {fd, bytes};
  }
  QImage image(static_cast<uchar *>(map), size.width(), size.height(), lineBytes, format, &FreeSharedPicture, map);
  if (image.isNull())
    FreeSharedPicture(map);
  return image;
}

QString VisionHelperFile() {
  QStringList folders;
  if (!VisionSearchFolder().isEmpty())
    folders << VisionSearchFolder();
  if (QCoreApplication::instance())
    folders << QCoreApplication::applicationDirPath();
  for (QString folder : folders) {
    if (!folder.endsWith(u'/'))
      folder += u'/';
    const QFileInfo file(folder + QLatin1String(VisionHelperName));
    if (file.isFile() && file.isExecutable())
      return file.absoluteFilePath();
  }
  return {};
}

QString VisionRecognize(const QImage &picture, const TVisionRect &rect, const QString &folder, const QString &code,
                        int mode, const TVisionProgress &progress, const std::atomic<bool> *cancel) {
  TRequest r;
  r.Type = Recognize;
  r.Cancel = cancel;
  r.Folder = folder;
  r.Code = code;
  r.Progress = progress;
  TWriter w;
  PutPluginFolder(w);
  PutEngine(w, folder, code, mode);
  SharePicture(r, picture, rect);
  r.Picture.DpiX = DotsPerInch(picture.dotsPerMeterX());
  r.Picture.DpiY = DotsPerInch(picture.dotsPerMeterY());
  w.Picture(r.Picture);
  r.Payload = w.Data();
  r.Final = Text;
  QString text;
  Call(r, [&](TReader &in) {
    text = Utf16(in.Str16());
    return true;
  });
  return text;
}

QList<TVisionBarcodeRead> VisionReadBarcodes(const QImage &picture, const TVisionRect &rect) {
  TRequest r;
  r.Type = Scan;
  TWriter w;
  PutPluginFolder(w);
  ShareLuminance(r, picture, rect);
  w.Picture(r.Picture);
  r.Payload = w.Data();
  r.Final = Barcodes;
  QList<TVisionBarcodeRead> read;
  Call(r, [&](TReader &in) {
    const uint32_t count = in.U32();
    for (uint32_t i = 0; in.Ok() && i < count; ++i) {
      TVisionBarcodeRead b;
      b.Type = Utf16(in.Str16());
      b.Value = Utf16(in.Str16());
      if (in.Ok())
        read.append(b);
    }
    return true;
  });
  return read;
}

bool VisionCheckTrainedData(const QString &folder, const QString &code, QString *reason) {
  try {
    TRequest r;
    r.Type = Check;
    r.Folder = folder;
    r.Code = code;
    TWriter w;
    PutPluginFolder(w);
    PutEngine(w, folder, code, ZV_MODE_DEFAULT);
    r.Payload = w.Data();
    r.Final = Done;
    Call(r, [](TReader &) { return true; });
    return true;
  } catch (const std::exception &e) {
    if (reason)
      *reason = ExceptionMessage(e);
    return false;
  }
}

void VisionServiceTest::SetTimeouts(int engineMs, int scanMs, int recognitionMs) {
  if (engineMs > 0)
    GEngineMs = engineMs;
  if (scanMs > 0)
    GScanMs = scanMs;
  if (recognitionMs > 0)
    GRecognitionMs = recognitionMs;
}

QList<qint64> VisionServiceTest::HelperPids() {
  TPool &pool = Pool();
  std::lock_guard<std::mutex> lock(pool.Lock);
  QList<qint64> pids;
  for (const auto &h : pool.Idle)
    if (h->Pid > 0)
      pids << h->Pid;
  for (pid_t pid : pool.Busy)
    pids << pid;
  return pids;
}

int VisionServiceTest::HelpersStarted() { return GStarted; }

QImage VisionServiceTest::BarcodeLuminance(const QImage &picture) {
  if (picture.isNull())
    return {};
  QImage grey(picture.size(), QImage::Format_Grayscale8);
  std::vector<uchar> packed(size_t(picture.width()) * size_t(picture.height()));
  WriteLuminance(picture, packed.data());
  for (int y = 0; y < grey.height(); ++y)
    memcpy(grey.scanLine(y), packed.data() + size_t(y) * size_t(picture.width()), size_t(picture.width()));
  return grey;
}

void VisionServiceTest::StopIdleHelpers() {
  std::vector<std::unique_ptr<THelper>> idle;
  {
    TPool &pool = Pool();
    std::lock_guard<std::mutex> lock(pool.Lock);
    idle.swap(pool.Idle);
  }
}
