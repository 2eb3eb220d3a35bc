// A stand-in for the recognition helper that breaks the protocol in the way
// the file "fake-helper-mode" beside it names, and then stays alive:
//   garbage    a message of a kind the helper never sends
//   oversized  a header announcing more than the largest payload
//   partial    a header announcing 1000 bytes, then 10 of them
//   closes     its socket closed
//   child      a child started (which holds the socket too), no answer
//   orphan     a child started (holding the socket), then the helper exits
// Each process it makes appends its id to "pids" beside it.

#include "uVisionProtocol.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace VisionProtocol;

namespace {

std::string GFolder;

void NotePid() {
  const int fd = open((GFolder + "pids").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const std::string line = std::to_string(getpid()) + "\n";
  if (fd < 0 || write(fd, line.data(), line.size()) != ssize_t(line.size()))
    _exit(3);
  close(fd);
}

[[noreturn]] void StayAlive() {
  for (;;)
    pause();
}

void Put(const void *data, size_t size) {
  if (write(HelperSocketFd, data, size) != ssize_t(size))
    _exit(4);
}

void StartChild() {
  const pid_t child = fork(); // this process has one thread
  if (child < 0)
    _exit(5);
  if (child == 0) {
    NotePid();
    StayAlive();
  }
}

} // namespace

int main() {
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return 2;
  GFolder.assign(self, size_t(n));
  GFolder.erase(GFolder.rfind('/') + 1);
  NotePid();
  std::string mode;
  if (FILE *f = fopen((GFolder + "fake-helper-mode").c_str(), "r")) {
    char word[64] = {};
    if (fscanf(f, "%63s", word) == 1)
      mode = word;
    fclose(f);
  }
  // The request first, as a helper would take it.
  char request[4096];
  if (read(HelperSocketFd, request, sizeof request) <= 0)
    return 0;
  if (mode == "garbage") {
    const THeader header{0x6b6e756a, 16};
    Put(&header, sizeof header);
    Put("0123456789abcdef", 16);
  } else if (mode == "oversized") {
    const THeader header{Text, MaxPayload + 1};
    Put(&header, sizeof header);
  } else if (mode == "partial") {
    const THeader header{Text, 1000};
    Put(&header, sizeof header);
    Put("0123456789", 10);
  } else if (mode == "closes") {
    close(HelperSocketFd);
  } else if (mode == "child") {
    StartChild();
  } else if (mode == "orphan") {
    StartChild();
    return 0;
  }
  StayAlive();
}
