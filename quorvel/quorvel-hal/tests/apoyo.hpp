/*
 * Entorno and Stderr are scope guards that change process-wide state in the constructor and put it
 * back in the destructor. Stderr points descriptor 2 at a temporary file. texto() and lineas()
 * first restore the descriptor and then read the file, so they see only what was written before
 * the call.
 */
#pragma once
// Test helpers: environment variables set for one scope, standard error captured.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace apoyo {

class Entorno {
 public:
  Entorno(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv or unsetenv runs, because either may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~Entorno() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  Entorno(const Entorno&) = delete;
  Entorno& operator=(const Entorno&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Everything written to fd 2 between construction and texto().
class Stderr {
 public:
  Stderr() {
    std::fflush(stderr);
    char path[] = "/tmp/quorvel-hal-stderr-XXXXXX";
    fd_ = ::mkstemp(path);
    path_ = path;
    saved_ = ::dup(2);
    ::dup2(fd_, 2);
  }
  ~Stderr() { restaurar(); }
  std::string texto() {
    restaurar();
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> lineas() {
    std::vector<std::string> out;
    std::string t = texto(), line;
    std::istringstream in(t);
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }

 private:
  void restaurar() {
    // saved_ is -1 after the first restore, so the destructor after texto() does nothing.
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(fd_);
    saved_ = -1;
  }
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

}  // namespace apoyo
