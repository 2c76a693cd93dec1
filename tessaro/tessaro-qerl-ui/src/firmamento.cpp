#include "tessaro-qerl-ui/firmamento.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "tessaro-qerl-ui/archivo.hpp"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// The progress file holds 32 bytes per solved level; no honest one comes near this.
constexpr std::uint64_t MAX_FIRMAMENTO = std::uint64_t{64} << 20;
// As many links as the system itself follows in one path.
constexpr int MAX_ENLACES = 40;
// How long a write waits for another game to finish its own; a write takes milliseconds.
constexpr std::chrono::seconds ESPERA_CERROJO{5};
// A file moved aside is kept under its own name with this after it (then "-1", "-2", ...).
constexpr std::string_view APARTE = ".ilegible";

std::string razon(int error) { return std::generic_category().message(error); }

std::string entre_comillas(const fs::path& p) { return "`" + p.native() + "`"; }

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

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The file `ruta` names once its symbolic links are followed; a dangling link names the file it
// points to, which is then created. Fails with the error of a path that cannot be followed.
std::expected<fs::path, int> destino(const fs::path& ruta) {
  fs::path p = ruta;
  for (int i = 0; i < MAX_ENLACES; ++i) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    fs::path objetivo = fs::read_symlink(p, ec);
    if (ec) return std::unexpected(ec.value());
    p = objetivo.is_absolute() ? std::move(objetivo) : p.parent_path() / objetivo;
  }
  return std::unexpected(ELOOP);
}

// The directory locked for this process alone, waiting a while for another holder to finish.
std::expected<void, int> bloquear(int dir) {
  const auto limite = std::chrono::steady_clock::now() + ESPERA_CERROJO;
  for (;;) {
    if (::flock(dir, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= limite)
      return std::unexpected(errno);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// What the target holds now: nothing (missing), a store, or a file that is not one.
struct EnDisco {
  enum class Estado { Ausente, Almacen, Ilegible } estado = Estado::Ausente;
  Firmamento almacen;
};

std::expected<EnDisco, int> leer_disco(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return EnDisco{};
    return std::unexpected(errno);
  }
  // Nothing can be renamed over a directory, and it is no damaged file to keep.
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  auto bytes = leer_archivo(p, MAX_FIRMAMENTO);
  if (!bytes) return EnDisco{EnDisco::Estado::Ilegible, {}};
  auto f = Firmamento::decodificar(*bytes);
  if (!f) return EnDisco{EnDisco::Estado::Ilegible, {}};
  return EnDisco{EnDisco::Estado::Almacen, std::move(*f)};
}

// Moves `p` to a sibling name no file has yet; gives that name.
std::expected<fs::path, int> apartar(const fs::path& p) {
  for (int i = 0; i < 1000; ++i) {
    fs::path otro = p;
    otro += std::string(APARTE) + (i == 0 ? "" : "-" + std::to_string(i));
    if (::renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, otro.c_str(), RENAME_NOREPLACE) == 0)
      return otro;
    if (errno == EEXIST) continue;
    // A file system without the no-replace rename: look first, then rename.
    if (errno == EINVAL) {
      struct stat st {};
      if (::lstat(otro.c_str(), &st) == 0) continue;
      if (::rename(p.c_str(), otro.c_str()) == 0) return otro;
    }
    return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// The bytes as the whole file `p`, through a new file beside it renamed over it.
std::expected<void, int> reemplazar(const fs::path& p, const codec::Bytes& bytes) {
  // A name of our own beside the target; O_EXCL never follows or reuses someone else's file.
  fs::path temporal;
  int fd = -1;
  for (int intento = 0; intento < 16 && fd < 0; ++intento) {
    temporal = p;
    temporal += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(intento);
    fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return std::unexpected(errno);
  }
  if (fd < 0) return std::unexpected(EEXIST);
  int error = 0;
  errno = 0;  // a short write that sets none is reported as an I/O error
  if (!escribir_todo(fd, bytes) || ::fsync(fd) != 0) error = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporal.c_str(), p.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporal.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace

Firmamento Firmamento::leer(const std::filesystem::path& ruta) {
  auto bytes = leer_archivo(ruta, MAX_FIRMAMENTO);
  if (!bytes) return {};
  auto f = decodificar(*bytes);
  return f ? std::move(*f) : Firmamento{};
}

codec::Result<Firmamento> Firmamento::decodificar(codec::ByteView bytes) {
  return codec::decode<Firmamento>(bytes);
}

codec::Bytes Firmamento::codificar() const { return codec::encode(*this); }

Guardado Firmamento::escribir(const std::filesystem::path& ruta) {
  Guardado g;
  const auto fallo = [&](int error) {
    g.avisos.push_back("no pude guardar el progreso en " + entre_comillas(ruta) + ": " +
                       razon(error) + "\n");
    return g;
  };
  const auto archivo = destino(ruta);
  if (!archivo) return fallo(archivo.error());
  const fs::path dir = archivo->has_parent_path() ? archivo->parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fallo(ec.value());

  // The lock is the directory's: the file itself is replaced by each write, so a lock on it would
  // not hold the next writer back.
  const Descriptor d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0) return fallo(errno);
  if (auto b = bloquear(d.fd); !b) return fallo(b.error());

  auto en_disco = leer_disco(*archivo);
  if (!en_disco) return fallo(en_disco.error());
  if (en_disco->estado == EnDisco::Estado::Almacen) {
    tallados.merge(en_disco->almacen.tallados);
  } else if (en_disco->estado == EnDisco::Estado::Ilegible) {
    auto aparte = apartar(*archivo);
    if (!aparte) return fallo(aparte.error());
    g.avisos.push_back("el progreso en " + entre_comillas(*archivo) +
                       " no se podia leer: lo aparte en " + entre_comillas(*aparte) + "\n");
  }
  if (auto r = reemplazar(*archivo, codificar()); !r) return fallo(r.error());
  // The rename itself reaches the disk with the directory.
  (void)::fsync(d.fd);
  g.escrito = true;
  return g;
}

}  // namespace tessaro
