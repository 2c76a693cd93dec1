/*
 * Tests Firmamento, the store of solved addresses, and leer_archivo. Bytes are a varint count and
 * then that many addresses; decoding keeps them as a set, and encoding writes them in ascending
 * order. On disk, a read never fails: an unusable file is an empty store. A write merges with the
 * file under a lock, creates missing directories and moves unreadable files aside. It follows
 * symlinks and reports failures as warnings. Each test works in a fresh temporary Carpeta.
 */
#include "tessaro-qerl-ui/firmamento.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tessaro-qerl-ui/archivo.hpp"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// Fill 0x11, with the first and last bytes set, so order depends on these two bytes: dir(1) <
// dir(1, 9) < dir(2).
Direccion dir(std::uint8_t primero, std::uint8_t ultimo = 0) {
  Direccion d{};
  d.fill(0x11);
  d.front() = primero;
  d.back() = ultimo;
  return d;
}

// A count byte and then the addresses as given, unsorted and with repeats allowed, so tests can
// build bytes the encoder would never write.
codec::Bytes bytes_de(std::initializer_list<Direccion> ds, std::uint8_t cuenta) {
  codec::Bytes b{cuenta};
  for (const auto& d : ds) b.insert(b.end(), d.begin(), d.end());
  return b;
}

struct Carpeta {
  fs::path ruta;
  // mkdtemp rewrites the XXXXXX in place, hence a writable array rather than a string literal.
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

// A count of 2 with one address fails, and so does a varint whose continuation bit never clears.
// Addresses after the count form a set, so order and repeats vanish, and bytes past the counted
// addresses are ignored.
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

// tallar returns true only for an address not already held; codificar writes them in ascending
// order whatever the insertion order.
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

// leer never fails: a missing file, a directory, an empty file or a short file each give an empty
// store. A good file's repeated address appears once.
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

  // Writing over a file keeps what it holds: the union, in ascending order, and nothing beside.
  Firmamento g;
  g.tallar(dir(8));
  g.tallar(dir(2));
  escribir_crudo(ruta, bytes_de({dir(5), dir(3), dir(1)}, 3));
  // The write merges the file's three addresses with the store's two: five in ascending order,
  // with nothing warned about.
  const Guardado r = g.escribir(ruta);
  EXPECT_TRUE(r.escrito);
  EXPECT_TRUE(r.avisos.empty());
  const auto todas = bytes_de({dir(1), dir(2), dir(3), dir(5), dir(8)}, 5);
  EXPECT_EQ(leer_archivo(ruta, 1 << 20), todas);
  EXPECT_EQ(g.codificar(), todas);  // the store in memory learnt them too
  // The directory holds only the target afterwards, so no temporary or other file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(ruta.parent_path()), fs::directory_iterator{}), 1);
}

// A failed write gives escrito false and exactly one warning naming the path with the system's
// error text; the store in memory keeps its addresses.
TEST(Firmamento, AFailedWriteSaysWhereAndWhyOnceAndKeepsWhatWasThere) {
  Carpeta c;
  Firmamento f;
  f.tallar(dir(7));
  const auto una_linea = [](const Guardado& g, const fs::path& ruta, const std::string& razon) {
    EXPECT_FALSE(g.escrito) << ruta;
    EXPECT_THAT(g.avisos, ::testing::ElementsAre("no pude guardar el progreso en `" +
                                                 ruta.native() + "`: " + razon + "\n"));
  };
  // The target is a directory: nothing is renamed over it or moved aside, no temporary stays.
  fs::create_directory(c.ruta / "ocupado");
  una_linea(f.escribir(c.ruta / "ocupado"), c.ruta / "ocupado", "Is a directory");
  EXPECT_TRUE(fs::is_directory(c.ruta / "ocupado"));
  // Only "ocupado" remains in the folder: nothing was renamed over it or moved aside.
  EXPECT_EQ(std::distance(fs::directory_iterator(c.ruta), fs::directory_iterator{}), 1);
  // The parent is a file: nothing can be created.
  escribir_crudo(c.ruta / "archivo", {1, 2, 3});
  una_linea(f.escribir(c.ruta / "archivo" / "qerl-firmamento.obj"),
            c.ruta / "archivo" / "qerl-firmamento.obj", "Not a directory");
  EXPECT_EQ(leer_archivo(c.ruta / "archivo", 100), (codec::Bytes{1, 2, 3}));
  // A directory the player may not write in (root writes anywhere).
  if (::geteuid() != 0) {
    fs::create_directory(c.ruta / "ajeno");
    fs::permissions(c.ruta / "ajeno", fs::perms::owner_read | fs::perms::owner_exec);
    una_linea(f.escribir(c.ruta / "ajeno" / "f.obj"), c.ruta / "ajeno" / "f.obj",
              "Permission denied");
    // Restores the permissions so Carpeta's destructor can remove the folder.
    fs::permissions(c.ruta / "ajeno", fs::perms::owner_all);
  }
  EXPECT_TRUE(f.tiene(dir(7)));
}

// What another writer left that is not a store is kept beside the new file, never overwritten.
TEST(Firmamento, AnUnreadableFileIsMovedAsideBeforeANewOneIsWritten) {
  Carpeta c;
  const fs::path ruta = c.ruta / "qerl-firmamento.obj";
  struct Caso {
    const char* nombre;
    codec::Bytes bytes;
    std::uint64_t tamano = 0;  // a sparse file of this size instead
  } casos[] = {
      {"zero bytes", {}},
      {"count 2, one address", bytes_de({dir(1)}, 2)},
      {"over-long", {}, (std::uint64_t{64} << 20) + 1},
  };
  for (const Caso& caso : casos) {
    // Each case gets a fresh folder, so the ".ilegible" name is free again.
    fs::remove_all(c.ruta);
    fs::create_directory(c.ruta);
    escribir_crudo(ruta, caso.bytes);
    // One byte over 64 MiB, as a sparse file; it is checked by size because its content is never
    // read.
    if (caso.tamano) fs::resize_file(ruta, caso.tamano);
    Firmamento f;
    f.tallar(dir(4));
    const Guardado g = f.escribir(ruta);
    const fs::path aparte = c.ruta / "qerl-firmamento.obj.ilegible";
    EXPECT_TRUE(g.escrito) << caso.nombre;
    EXPECT_THAT(g.avisos, ::testing::ElementsAre("el progreso en `" + ruta.native() +
                                                 "` no se podia leer: lo aparte en `" +
                                                 aparte.native() + "`\n"))
        << caso.nombre;
    // The new file holds only the store's address; nothing from the unreadable file is merged in.
    EXPECT_EQ(Firmamento::leer(ruta), f) << caso.nombre;
    if (caso.tamano)
      EXPECT_EQ(fs::file_size(aparte), caso.tamano);
    else
      EXPECT_EQ(leer_archivo(aparte, 1 << 20), caso.bytes) << caso.nombre;
  }
  // A second damaged file does not take the first one's place.
  escribir_crudo(ruta, {0x80});
  Firmamento f;
  const Guardado g = f.escribir(ruta);
  ASSERT_EQ(g.avisos.size(), 1u);
  EXPECT_TRUE(g.avisos[0].ends_with("qerl-firmamento.obj.ilegible-1`\n")) << g.avisos[0];
  EXPECT_EQ(leer_archivo(c.ruta / "qerl-firmamento.obj.ilegible-1", 10), codec::Bytes{0x80});
  EXPECT_TRUE(fs::exists(c.ruta / "qerl-firmamento.obj.ilegible"));
}

TEST(Firmamento, GamesSharingAFileKeepEachOthersSolves) {
  Carpeta c;
  const fs::path ruta = c.ruta / "compartido.obj";
  // Both read the file at start, when it was empty; each write merges what the other wrote.
  Firmamento a = Firmamento::leer(ruta), b = Firmamento::leer(ruta);
  a.tallar(dir(1));
  a.escribir(ruta);
  b.tallar(dir(2));
  b.escribir(ruta);
  EXPECT_EQ(Firmamento::leer(ruta).tallados, (std::set{dir(1), dir(2)}));

  // Writers at once: the lock keeps a read-merge-write from interleaving with another.
  constexpr int ESCRITORES = 4, SOLUCIONES = 25;
  std::vector<std::thread> hilos;
  for (int k = 0; k < ESCRITORES; ++k)
    hilos.emplace_back([&, k] {
      Firmamento f;
      for (int i = 0; i < SOLUCIONES; ++i) {
        f.tallar(dir(static_cast<std::uint8_t>(10 + k), static_cast<std::uint8_t>(i)));
        EXPECT_TRUE(f.escribir(ruta).escrito);
      }
    });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(Firmamento::leer(ruta).tallados.size(), 2u + ESCRITORES * SOLUCIONES);
}

// Writing follows a chain of relative links to the real file. Both links remain links, and the
// target gets the merged set. A link to a file that does not exist yet creates the file and its
// directory. A link to itself fails.
TEST(Firmamento, ASymlinkedFileIsWrittenThroughToItsTarget) {
  Carpeta c;
  fs::create_directories(c.ruta / "real");
  fs::create_directories(c.ruta / "datos");
  const fs::path objetivo = c.ruta / "real" / "progreso.obj";
  escribir_crudo(objetivo, bytes_de({dir(1)}, 1));
  // A relative link, through a second link.
  fs::create_symlink("../real/progreso.obj", c.ruta / "datos" / "medio.obj");
  fs::create_symlink("medio.obj", c.ruta / "datos" / "qerl-firmamento.obj");
  Firmamento f;
  f.tallar(dir(2));
  EXPECT_TRUE(f.escribir(c.ruta / "datos" / "qerl-firmamento.obj").escrito);
  EXPECT_TRUE(fs::is_symlink(c.ruta / "datos" / "qerl-firmamento.obj"));
  EXPECT_TRUE(fs::is_symlink(c.ruta / "datos" / "medio.obj"));
  EXPECT_EQ(Firmamento::leer(objetivo).tallados, (std::set{dir(1), dir(2)}));
  // A link to a file not made yet: the file is made where it points, its directory too.
  fs::create_symlink(c.ruta / "nuevo" / "p.obj", c.ruta / "colgante.obj");
  EXPECT_TRUE(f.escribir(c.ruta / "colgante.obj").escrito);
  EXPECT_TRUE(fs::is_symlink(c.ruta / "colgante.obj"));
  EXPECT_EQ(Firmamento::leer(c.ruta / "nuevo" / "p.obj"), f);
  // A loop of links names no file.
  fs::create_symlink("bucle.obj", c.ruta / "bucle.obj");
  EXPECT_FALSE(f.escribir(c.ruta / "bucle.obj").escrito);
}

// Only a regular file no larger than the limit is read: 10 bytes pass a limit of 10 and fail one
// of 9. A missing file or a directory gives nullopt.
TEST(LeerArchivo, TakesOnlyRegularFilesWithinTheLimit) {
  Carpeta c;
  escribir_crudo(c.ruta / "diez", codec::Bytes(10, 7));
  EXPECT_EQ(leer_archivo(c.ruta / "diez", 10), codec::Bytes(10, 7));
  EXPECT_EQ(leer_archivo(c.ruta / "diez", 9), std::nullopt);
  EXPECT_EQ(leer_archivo(c.ruta / "falta", 10), std::nullopt);
  EXPECT_EQ(leer_archivo(c.ruta, 10), std::nullopt);
  // Endless and blocking sources are refused without reading.
  EXPECT_EQ(leer_archivo("/dev/zero", 1 << 20), std::nullopt);
  // A FIFO with no writer would block an open for reading, so refusing it without reading keeps
  // this test from hanging.
  ASSERT_EQ(::mkfifo((c.ruta / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(leer_archivo(c.ruta / "fifo", 1 << 20), std::nullopt);
}

}  // namespace
}  // namespace tessaro
