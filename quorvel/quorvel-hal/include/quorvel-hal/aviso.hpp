#pragma once
// Notices: one diagnostic per line on standard error.
//
//   aviso::escribir("quorvel-ui: ventana {}x{}", w, h);
//
// The caller's text carries its own component prefix; the writer adds only the
// line feed. Writing never fails the caller. After a write meets a broken pipe
// (the reader of standard error went away) every later notice is dropped
// without even being formatted. Any thread may write.
#include <fmt/format.h>

#include <string_view>

namespace aviso {

// True once a notice has failed with a broken pipe; it stays true for the rest of the run.
bool enmudecido();

namespace detail {
// Formats and writes one line to `fd` under the standard-error lock.
void volcar(int fd, fmt::string_view format, fmt::format_args args);
}  // namespace detail

template <class... T>
void escribir(fmt::format_string<T...> format, T&&... args) {
  if (enmudecido()) return;
  detail::volcar(2, format, fmt::make_format_args(args...));
}

// The process ignores SIGPIPE from the first notice on (unless the program set
// a handler of its own), so that a closed pipe is a write error and not the end
// of the process. Safe to call more than once.
void ignorar_sigpipe();

}  // namespace aviso
