#include "archivo.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace druv_config::archivo {
namespace {

IoError desde_errno(int err) { return IoError{std::error_code(err, std::generic_category()), {}}; }

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool es_ausente(const IoError& e) { return e.code == std::errc::no_such_file_or_directory; }

std::expected<std::string, IoError> leer(const std::filesystem::path& path) {
  // Non-blocking so that a FIFO planted under the name cannot hang the reader.
  Descriptor d{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (d.fd < 0) return std::unexpected(desde_errno(errno));
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) return std::unexpected(desde_errno(errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(
        IoError{std::make_error_code(std::errc::invalid_argument), "not a regular file"});
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > TAMANO_MAXIMO)
    return std::unexpected(
        IoError{std::make_error_code(std::errc::file_too_large), "file too large"});
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(d.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(desde_errno(errno));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > TAMANO_MAXIMO)
      return std::unexpected(
          IoError{std::make_error_code(std::errc::file_too_large), "file too large"});
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

namespace {

std::atomic<unsigned long> CONTADOR{0};

std::filesystem::path temporal(const std::filesystem::path& target, unsigned long n) {
  return target.parent_path() /
         fmt::format("{}.tmp.{}.{}", target.filename().string(), ::getpid(), n);
}

// Names taken by something else are skipped; this many in a row means the
// directory is being filled on purpose.
constexpr int INTENTOS = 100;

}  // namespace

std::filesystem::path nombre_temporal(const std::filesystem::path& target) {
  return temporal(target, CONTADOR.load(std::memory_order_relaxed));
}

std::expected<void, IoError> reemplazar(const std::filesystem::path& target, std::string_view text,
                                        Acceso acceso) {
  const mode_t mode = acceso == Acceso::Privado ? 0600 : 0644;
  // Always a new file: a link or file planted at the name must never receive
  // the text.
  std::filesystem::path tmp;
  Descriptor d;
  for (int i = 0; i < INTENTOS && d.fd < 0; ++i) {
    tmp = temporal(target, CONTADOR.fetch_add(1, std::memory_order_relaxed));
    d.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (d.fd < 0 && errno != EEXIST) return std::unexpected(desde_errno(errno));
  }
  if (d.fd < 0) return std::unexpected(desde_errno(EEXIST));
  auto fallo = [&](int err) {
    ::close(d.fd);
    d.fd = -1;
    ::unlink(tmp.c_str());
    return std::unexpected(desde_errno(err));
  };
  // The mode given to open() only applies to a new file and passes the umask.
  if (acceso == Acceso::Privado && ::fchmod(d.fd, 0600) != 0) return fallo(errno);
  for (std::size_t off = 0; off < text.size();) {
    ssize_t n = ::write(d.fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallo(errno);
    }
    off += static_cast<std::size_t>(n);
  }
  // Flushed before the rename so that a crash cannot leave an empty target.
  if (::fsync(d.fd) != 0) return fallo(errno);
  if (::close(d.fd) != 0) {
    d.fd = -1;
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(desde_errno(err));
  }
  d.fd = -1;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(desde_errno(err));
  }
  return {};
}

}  // namespace druv_config::archivo
