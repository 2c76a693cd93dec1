/*
 * Reads a whole regular file of at most a given size into bytes, and gives nothing on any failure;
 * the descriptor is closed on every return.
 */
#include "tessaro-qerl-ui/archivo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessaro {

std::optional<codec::Bytes> leer_archivo(const std::filesystem::path& ruta, std::uint64_t maximo) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct Cierre {
    int fd;
    ~Cierre() { ::close(fd); }
  } cierre{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > maximo) return std::nullopt;

  // One byte past the stated size shows whether the file grew since fstat. The buffer then
  // doubles, capped at maximo + 1, so a file longer than maximo is refused.
  codec::Bytes bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t leido = 0;
  for (;;) {
    if (leido == bytes.size()) {
      if (bytes.size() > maximo) return std::nullopt;
      bytes.resize(std::min<std::uint64_t>(maximo + 1, bytes.size() * 2));
    }
    const ssize_t n = ::read(fd, bytes.data() + leido, bytes.size() - leido);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    leido += static_cast<std::size_t>(n);
  }
  if (leido > maximo) return std::nullopt;
  bytes.resize(leido);
  return bytes;
}

}  // namespace tessaro
