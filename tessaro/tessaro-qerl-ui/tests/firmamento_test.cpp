#include <tessaro-qerl-ui/archivo.hpp>
#include <tessaro-qerl-ui/firmamento.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <fstream>

namespace tessaro {
namespace {

namespace fs = std::filesystem;

Direccion dir(std::uint8_t primero, std::uint8_t ultimo = 0) {
  Direccion d{};
  d.fill(0x11);
  d.front() = primero;
  d.back() = ultimo;
  return d;
}

codec::Bytes bytes_de(std::initializer_list<Direccion> ds, std::uint8_t cuenta) {
  codec::Bytes b{cuenta};
  for (const auto& d : ds) b.insert(b.end(), d.begin(), d.end());
  return b;
}

struct Carpeta {
  fs::path ruta;
  Carpeta() {
    char plantilla[] = "/tmp/firmamento-XXXXXX";
    ruta = ::mkdtemp(plantilla);
  }
  ~Carpeta() { fs::remove_all(ruta); }
};

void escribir_crudo(const fs::path& p, const codec::Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(Firmamento, DecodesTheCountedAddressesAsASet) {
  const Direccion a = dir(1), b = dir(2), c = dir(1, 9);
  struct Caso {
    const char* nombre;
    codec::Bytes bytes;
    std::optional<std::set<Direccion>> esperado;
  } casos[] = {
      {"empty store", {0}, std::set<Direccion>{}},
      {"zero bytes: no count", {}, std::nullopt},
      {"count 2, one address", bytes_de({a}, 2), std::nullopt},
      {"varint that never ends",
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
       std::nullopt},
      {"out of order", bytes_de({c, b, a}, 3), std::set<Direccion>{a, b, c}},
      {"twice the same", bytes_de({b, b}, 2), std::set<Direccion>{b}},
      {"trailing bytes ignored",
       [&] {
         auto x = bytes_de({a}, 1);
         x.push_back(0xff);
         return x;
       }(),
       std::set<Direccion>{a}},
  };
  for (const auto& caso : casos) {
    auto f = Firmamento::decodificar(caso.bytes);
    ASSERT_EQ(f.has_value(), caso.esperado.has_value()) << caso.nombre;
    if (f) {
      EXPECT_EQ(f->tallados, *caso.esperado) << caso.nombre;
    }
  }
}

TEST(Firmamento, EncodesAscendingAndTallyReportsNewAddressesOnly) {
  Firmamento f;
  EXPECT_EQ(f.codificar(), codec::Bytes{0});
  EXPECT_TRUE(f.tallar(dir(9)));
  EXPECT_TRUE(f.tallar(dir(3)));
  EXPECT_FALSE(f.tallar(dir(9)));
  EXPECT_TRUE(f.tiene(dir(3)));
  EXPECT_FALSE(f.tiene(dir(4)));
  EXPECT_EQ(f.codificar(), bytes_de({dir(3), dir(9)}, 2));
}

TEST(Firmamento, AnUnreadableOrBrokenFileIsAnEmptyStore) {
  Carpeta c;
  EXPECT_TRUE(Firmamento::leer(c.ruta / "no-existe.obj").tallados.empty());
  EXPECT_TRUE(Firmamento::leer(c.ruta).tallados.empty());  // a directory
  escribir_crudo(c.ruta / "vacio.obj", {});
  EXPECT_TRUE(Firmamento::leer(c.ruta / "vacio.obj").tallados.empty());
  escribir_crudo(c.ruta / "corto.obj", bytes_de({dir(1)}, 2));
  EXPECT_TRUE(Firmamento::leer(c.ruta / "corto.obj").tallados.empty());
  escribir_crudo(c.ruta / "bueno.obj", bytes_de({dir(5), dir(1), dir(5)}, 3));
  EXPECT_EQ(Firmamento::leer(c.ruta / "bueno.obj").tallados, (std::set{dir(1), dir(5)}));
}

TEST(Firmamento, WritesWholeThroughMissingDirectoriesAndLeavesNoTemporary) {
  Carpeta c;
  const fs::path ruta = c.ruta / "a" / "b" / "qerl-firmamento.obj";
  Firmamento f;
  f.tallar(dir(7));
  f.escribir(ruta);
  EXPECT_EQ(Firmamento::leer(ruta), f);

  // Replacing a longer file leaves exactly the new bytes, in ascending order, and nothing beside.
  Firmamento g;
  g.tallar(dir(8));
  g.tallar(dir(2));
  escribir_crudo(ruta, bytes_de({dir(1), dir(3), dir(4), dir(5)}, 4));
  g.escribir(ruta);
  EXPECT_EQ(leer_archivo(ruta, 1 << 20), bytes_de({dir(2), dir(8)}, 2));
  EXPECT_EQ(std::distance(fs::directory_iterator(ruta.parent_path()), fs::directory_iterator{}), 1);
}

TEST(Firmamento, AFailedWriteIsQuietAndKeepsWhatWasThere) {
  Carpeta c;
  Firmamento f;
  f.tallar(dir(7));
  // The target is a directory: the rename fails, the temporary goes away.
  fs::create_directory(c.ruta / "ocupado");
  f.escribir(c.ruta / "ocupado");
  EXPECT_TRUE(fs::is_directory(c.ruta / "ocupado"));
  EXPECT_EQ(std::distance(fs::directory_iterator(c.ruta), fs::directory_iterator{}), 1);
  // The parent is a file: nothing can be created.
  escribir_crudo(c.ruta / "archivo", {1, 2, 3});
  f.escribir(c.ruta / "archivo" / "qerl-firmamento.obj");
  EXPECT_EQ(leer_archivo(c.ruta / "archivo", 100), (codec::Bytes{1, 2, 3}));
}

TEST(LeerArchivo, TakesOnlyRegularFilesWithinTheLimit) {
  Carpeta c;
  escribir_crudo(c.ruta / "diez", codec::Bytes(10, 7));
  EXPECT_EQ(leer_archivo(c.ruta / "diez", 10), codec::Bytes(10, 7));
  EXPECT_EQ(leer_archivo(c.ruta / "diez", 9), std::nullopt);
  EXPECT_EQ(leer_archivo(c.ruta / "falta", 10), std::nullopt);
  EXPECT_EQ(leer_archivo(c.ruta, 10), std::nullopt);
  // Endless and blocking sources are refused without reading.
  EXPECT_EQ(leer_archivo("/dev/zero", 1 << 20), std::nullopt);
  ASSERT_EQ(::mkfifo((c.ruta / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(leer_archivo(c.ruta / "fifo", 1 << 20), std::nullopt);
}

}  // namespace
}  // namespace tessaro
