// Test helpers: temporary directories and captured events.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "druv-config/evento.hpp"

namespace druv_config::test {

// mkdtemp makes a fresh, uniquely named directory for each instance; copying is deleted so only
// one destructor removes it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "druv-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// Parent directories are created first. The temporary stream is closed at the end of the
// statement, so the text is flushed before the function returns.
inline void escribir(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A missing file reads as an empty string.
inline std::string leer(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct EventoVisto {
  std::string message, path, error;
};

// Installs a sink for the life of the object and records what it sees.
class Eventos {
 public:
  // The sink and vistos() both lock m_, so a reader gets a consistent copy of what was recorded.
  Eventos() {
    evento::instalar([this](const evento::Evento& e) {
      std::lock_guard lock(m_);
      vistos_.push_back({std::string(e.campo("message")), std::string(e.campo("path")),
                         std::string(e.campo("error"))});
    });
  }
  // Installing an empty sink removes this one, so the lambda never runs after this object is gone.
  ~Eventos() { evento::instalar({}); }
  std::vector<EventoVisto> vistos() {
    std::lock_guard lock(m_);
    return vistos_;
  }

 private:
  std::mutex m_;
  std::vector<EventoVisto> vistos_;
};

}  // namespace druv_config::test
