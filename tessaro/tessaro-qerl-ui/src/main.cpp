// tessaro-qerl [--catalog <file>] [--level <hex prefix>] [--firmamento <file>]
#include "quorvel-ui/run.hpp"
#include "tessaro-qerl-ui/app.hpp"
#include "tessaro-qerl-ui/juego.hpp"

int main(int argc, char** argv) {
  tessaro::app::recordar_argumentos(argc, argv);
  quorvel_ui::run<tessaro::Juego>();
  return 0;
}
