// Preloaded into a program under test: makes the lock calls on files inside one folder fail as a
// file system that grants no such lock makes them fail, the rest of the program untouched.
//   ZELNAR_TEST_LOCK_FAIL_IN  the folder (its path, as the program opens it)
//   ZELNAR_TEST_LOCK_FAIL     "flock": as over NFS, where a flock is a record lock underneath, a
//                             flock on a descriptor opened read-only (a folder) fails with EBADF;
//                             "fcntl": record locks fail with ENOLCK (no lock manager), and so
//                             does every flock when both are named
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

static int Fails(int fd, const char* call) {
  const char* which = getenv("ZELNAR_TEST_LOCK_FAIL");
  const char* named = getenv("ZELNAR_TEST_LOCK_FAIL_IN");
  if (!which || !named || !strstr(which, call)) return 0;
  // Compared as the kernel names the descriptor's file: without links.
  char folder[4096];
  if (!realpath(named, folder)) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return 0;
  path[n] = '\0';
  size_t len = strlen(folder);
  while (len > 1 && folder[len - 1] == '/') --len;
  return strncmp(path, folder, len) == 0 && (path[len] == '\0' || path[len] == '/');
}

int flock(int fd, int op) {
  static int (*real)(int, int);
  if (Fails(fd, "flock")) {
    const int readOnly = (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
    if (readOnly || Fails(fd, "fcntl")) {
      errno = readOnly ? EBADF : ENOLCK;
      return -1;
    }
  }
  if (!real) real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
  return real(fd, op);
}

static int IsLockCommand(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

static int Forward(const char* name, int fd, int cmd, void* arg) {
  if (IsLockCommand(cmd) && Fails(fd, "fcntl")) {
    errno = ENOLCK;
    return -1;
  }
  int (*real)(int, int, ...) = (int (*)(int, int, ...))dlsym(RTLD_NEXT, name);
  return real(fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return Forward("fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return Forward("fcntl64", fd, cmd, arg);
}
