#include "fuentes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_TEXT_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_TEXT_LSAN 1
#endif
#endif
#if defined(QUORVEL_TEXT_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

#include <cerrno>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>

#include "holders.hpp"

namespace quorvel_text {

// A font file as glyph runs refer to it. The bytes are read (or, for the
// embedded fonts, copied) the first time a run of this file is drawn.
class FontFile {
 public:
  FontFile(std::string path, std::span<const unsigned char> embebida)
      : path_(std::move(path)), embebida_(embebida) {}

  const std::string& path() const { return path_; }

  vec::Blob blob() const {
    std::call_once(once_, [this] { blob_ = cargar(); });
    return blob_;
  }

 private:
  // Font files larger than this are refused rather than read whole.
  static constexpr std::size_t MAXIMO = 256u << 20;

  vec::Blob cargar() const {
    if (!embebida_.empty())
      return vec::Blob::make(std::vector<uint8_t>(embebida_.begin(), embebida_.end()));
    std::vector<uint8_t> bytes;
    const detail::FdHolder fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) <= MAXIMO) {
      bytes.resize(static_cast<std::size_t>(st.st_size));
      std::size_t hecho = 0;
      while (hecho < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + hecho, bytes.size() - hecho);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        hecho += static_cast<std::size_t>(n);
      }
      bytes.resize(hecho);
    }
    if (bytes.empty()) return {};
    return vec::Blob::make(std::move(bytes));
  }

  std::string path_;
  std::span<const unsigned char> embebida_;
  mutable std::once_flag once_;
  mutable vec::Blob blob_;
};

vec::FontData LayoutFont::data() const {
  vec::FontData d;
  if (file) d.data = file->blob();
  d.index = index;
  return d;
}

const std::string& LayoutFont::path() const {
  static const std::string vacio;
  return file ? file->path() : vacio;
}

namespace detail {

namespace {

// What fontconfig allocates for the process configuration lives as long as
// the process; it keeps those pointers in a form the leak checker cannot follow.
struct VidaDelProceso {
#if defined(QUORVEL_TEXT_LSAN)
  VidaDelProceso() { __lsan_disable(); }
  ~VidaDelProceso() { __lsan_enable(); }
#endif
};

std::mutex& cerrojo() {
  static std::mutex m;
  return m;
}
bool& construida() {
  static bool b = false;
  return b;
}
bool& solo_propias() {
  static bool b = false;
  return b;
}

// Paths of fonts held in memory, with the bytes behind them.
std::map<std::string, std::span<const unsigned char>, std::less<>>& en_memoria() {
  static std::map<std::string, std::span<const unsigned char>, std::less<>> m;
  return m;
}

std::string escapar_xml(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool cargar_reglas(FcConfig* config, const std::string& cuerpo) {
  const std::string xml = "<?xml version=\"1.0\"?>\n<fontconfig>\n" + cuerpo + "</fontconfig>\n";
  return FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()),
                                        FcFalse) == FcTrue;
}

// The bytes as a file that fontconfig, FreeType and HarfBuzz can open by name
// without anything touching the disk: the path names the descriptor, which
// must stay open as long as the path is in use. Empty when not possible.
struct ArchivoEnMemoria {
  FdHolder fd;
  std::string path;
};
ArchivoEnMemoria archivo_en_memoria(std::string_view nombre, std::span<const unsigned char> datos) {
  const std::string etiqueta = "quorvel-" + std::string(nombre);
  FdHolder fd(::memfd_create(etiqueta.c_str(), MFD_CLOEXEC));
  if (fd.get() < 0) return {};
  std::size_t hecho = 0;
  while (hecho < datos.size()) {
    const ssize_t n = ::write(fd.get(), datos.data() + hecho, datos.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    hecho += static_cast<std::size_t>(n);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd.get());
  if (::access(path.c_str(), R_OK) != 0) return {};
  return {std::move(fd), std::move(path)};
}

std::vector<std::string> familias_del_archivo(const std::string& path) {
  std::vector<std::string> out;
  const FcFontSetHolder conjunto(FcFontSetCreate());
  FcFontSet* set = conjunto.get();
  int caras = 0;
  FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(path.c_str()), -1, nullptr, &caras, set);
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* f = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &f) == FcResultMatch && f) {
      std::string s(reinterpret_cast<const char*>(f));
      bool repetida = false;
      for (const auto& x : out) repetida = repetida || x == s;
      if (!repetida) out.push_back(std::move(s));
    }
  }
  return out;
}

ConfiguracionFuentes construir() {
  ConfiguracionFuentes c;
  c.solo_propias = solo_propias();
  c.config = FcConfigCreate();

  const auto fuentes = fuentes_embebidas();
  std::array<std::string, 4> paths;
  for (std::size_t i = 0; i < fuentes.size(); ++i) {
    auto archivo = archivo_en_memoria(fuentes[i].nombre, fuentes[i].datos);
    archivo.fd.release();  // the embedded fonts are in use for the whole process
    paths[i] = std::move(archivo.path);
    if (!paths[i].empty()) {
      c.familias[i] = familias_del_archivo(paths[i]);
      en_memoria().emplace(paths[i], fuentes[i].datos);
    }
  }

  // Inter goes first in sans-serif. The rule must come before the system's
  // own aliases: those insert their preferred families in front of the
  // generic name, and a later rule would land behind them.
  if (!c.familias[0].empty()) {
    cargar_reglas(
        c.config,
        "<match target=\"pattern\"><test name=\"family\"><string>sans-serif</string></test>"
        "<edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>" +
            escapar_xml(c.familias[0][0]) + "</string></edit></match>\n");
  }
  if (!c.solo_propias) {
    FcConfigParseAndLoad(c.config, nullptr, FcFalse);
  } else {
    // The system's rules would bring these; without them a face lacking an
    // italic or bold is slanted or emboldened, as users expect.
    cargar_reglas(
        c.config,
        "<match target=\"font\"><test name=\"weight\" "
        "compare=\"less_eq\"><const>medium</const></test>"
        "<test target=\"pattern\" name=\"weight\" compare=\"more_eq\"><const>bold</const></test>"
        "<edit name=\"embolden\" mode=\"assign\"><bool>true</bool></edit>"
        "<edit name=\"weight\" mode=\"assign\"><const>bold</const></edit></match>\n"
        "<match target=\"font\"><test name=\"slant\"><const>roman</const></test>"
        "<test target=\"pattern\" name=\"slant\" compare=\"not_eq\"><const>roman</const></test>"
        "<edit name=\"matrix\" mode=\"assign\"><matrix><double>1</double><double>0.2</double>"
        "<double>0</double><double>1</double></matrix></edit>"
        "<edit name=\"slant\" mode=\"assign\"><const>oblique</const></edit></match>\n");
  }
  // DejaVu Sans is the last resort of every pattern (the Common script's fallback).
  if (!c.familias[1].empty()) {
    cargar_reglas(c.config,
                  "<match target=\"pattern\"><edit name=\"family\" mode=\"append_last\"><string>" +
                      escapar_xml(c.familias[1][0]) + "</string></edit></match>\n");
  }
  [[maybe_unused]] const VidaDelProceso vida;
  FcConfigBuildFonts(c.config);
  for (const auto& p : paths) {
    if (!p.empty()) FcConfigAppFontAddFile(c.config, reinterpret_cast<const FcChar8*>(p.c_str()));
  }
  // Pango's FreeType font map substitutes through the current configuration.
  FcConfigSetCurrent(c.config);
  return c;
}

}  // namespace

bool pedir_solo_fuentes_propias() {
  std::lock_guard lock(cerrojo());
  if (construida()) return false;
  solo_propias() = true;
  return true;
}

const ConfiguracionFuentes& configuracion_fuentes() {
  static const ConfiguracionFuentes c = [] {
    std::lock_guard lock(cerrojo());
    construida() = true;
    return construir();
  }();
  return c;
}

std::vector<std::string> registrar_en_memoria(std::string_view nombre,
                                              std::span<const unsigned char> datos) {
  const auto& c = configuracion_fuentes();
  auto archivo = archivo_en_memoria(nombre, datos);
  const std::string& path = archivo.path;
  if (path.empty()) return {};
  auto familias = familias_del_archivo(path);
  if (familias.empty()) return {};
  archivo.fd.release();
  // Kept for the process: glyph runs may ask for these bytes at any time.
  static std::list<std::vector<unsigned char>> copias;
  std::lock_guard lock(cerrojo());
  const auto& copia = copias.emplace_back(datos.begin(), datos.end());
  en_memoria().emplace(path, std::span<const unsigned char>(copia));
  [[maybe_unused]] const VidaDelProceso vida;
  FcConfigAppFontAddFile(c.config, reinterpret_cast<const FcChar8*>(path.c_str()));
  return familias;
}

std::vector<std::string> nombres_de_familias() {
  const auto& c = configuracion_fuentes();
  std::vector<std::string> out;
  const FcPatternHolder pat(FcPatternCreate());
  const FcObjectSetHolder os(FcObjectSetBuild(FC_FAMILY, nullptr));
  std::lock_guard lock(cerrojo());
  if (const FcFontSetHolder set{FcFontList(c.config, pat.get(), os.get())}) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* f = nullptr;
      for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &f) == FcResultMatch; ++k) {
        if (f) out.emplace_back(reinterpret_cast<const char*>(f));
      }
    }
  }
  return out;
}

bool hay_fuente_emoji() {
  const auto& c = configuracion_fuentes();
  std::lock_guard lock(cerrojo());
  auto alguna = [&](const FcPatternHolder& pat) {
    const FcObjectSetHolder os(FcObjectSetBuild(FC_FAMILY, nullptr));
    const FcFontSetHolder set(FcFontList(c.config, pat.get(), os.get()));
    return set && set->nfont > 0;
  };
  const FcPatternHolder color(FcPatternCreate());
  FcPatternAddBool(color.get(), FC_COLOR, FcTrue);
  if (alguna(color)) return true;
  const FcPatternHolder lang(FcPatternCreate());
  const FcLangSetHolder ls(FcLangSetCreate());
  FcLangSetAdd(ls.get(), reinterpret_cast<const FcChar8*>("und-zsye"));
  FcPatternAddLangSet(lang.get(), FC_LANG, ls.get());
  return alguna(lang);
}

std::shared_ptr<const FontFile> archivo_de_fuente(std::string_view path) {
  static std::map<std::string, std::shared_ptr<const FontFile>, std::less<>> archivos;
  std::lock_guard lock(cerrojo());
  if (auto it = archivos.find(path); it != archivos.end()) return it->second;
  std::span<const unsigned char> embebida;
  if (auto it = en_memoria().find(path); it != en_memoria().end()) embebida = it->second;
  auto f = std::make_shared<const FontFile>(std::string(path), embebida);
  archivos.emplace(std::string(path), f);
  return f;
}

}  // namespace detail
}  // namespace quorvel_text
