/*
 * Redirects file descriptor 2 into an unlinked temporary file for the object's lifetime, reads it
 * back with pread from offset 0 without moving the file position, and restores the saved
 * descriptor on destruction.
 */
#include "captura.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

CapturaStderr::CapturaStderr() {
  std::fflush(stderr);
  char nombre[] = "/tmp/quorvel-ui-stderr-XXXXXX";
  archivo_ = ::mkstemp(nombre);
  ::unlink(nombre);
  guardado_ = ::dup(2);
  ::dup2(archivo_, 2);
}

CapturaStderr::~CapturaStderr() {
  std::fflush(stderr);
  ::dup2(guardado_, 2);
  ::close(guardado_);
  ::close(archivo_);
}

std::string CapturaStderr::texto() {
  std::fflush(stderr);
  std::string s;
  char buf[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(archivo_, buf, sizeof buf, at);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return s;
}
