#include <tessaro-qerl-ui/archivo.hpp>
#include <tessaro-qerl-ui/firmamento.hpp>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <system_error>

namespace tessaro {
namespace {

// The progress file holds 32 bytes per solved level; no honest one comes near this.
constexpr std::uint64_t MAX_FIRMAMENTO = std::uint64_t{64} << 20;

bool escribir_todo(int fd, const codec::Bytes& bytes) {
  std::size_t hecho = 0;
  while (hecho < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + hecho, bytes.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    hecho += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Firmamento Firmamento::leer(const std::filesystem::path& ruta) {
  auto bytes = leer_archivo(ruta, MAX_FIRMAMENTO);
  if (!bytes) return {};
  auto f = decodificar(*bytes);
  return f ? std::move(*f) : Firmamento{};
}

codec::Resultado<Firmamento> Firmamento::decodificar(codec::ByteView bytes) {
  return codec::decode<Firmamento>(bytes);
}

codec::Bytes Firmamento::codificar() const { return codec::encode(*this); }

void Firmamento::escribir(const std::filesystem::path& ruta) const {
  std::error_code ec;
  if (ruta.has_parent_path()) std::filesystem::create_directories(ruta.parent_path(), ec);
  const codec::Bytes bytes = codificar();

  // A name of our own beside the target; O_EXCL never follows or reuses someone else's file.
  std::filesystem::path temporal;
  int fd = -1;
  for (int intento = 0; intento < 16 && fd < 0; ++intento) {
    temporal = ruta;
    temporal += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(intento);
    fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return;
  }
  if (fd < 0) return;
  const bool escrito = escribir_todo(fd, bytes) && ::fsync(fd) == 0;
  const bool cerrado = ::close(fd) == 0;
  if (!escrito || !cerrado || ::rename(temporal.c_str(), ruta.c_str()) != 0) {
    ::unlink(temporal.c_str());
    return;
  }
  // The rename itself reaches the disk with the directory.
  const std::filesystem::path dir = ruta.has_parent_path() ? ruta.parent_path() : ".";
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace tessaro
