#pragma once
// What the process writes to standard error while a capture lives.
#include <string>

class CapturaStderr {
 public:
  CapturaStderr();
  ~CapturaStderr();
  // Everything written so far; the capture goes on.
  std::string texto();

 private:
  int guardado_;
  int archivo_;
};
