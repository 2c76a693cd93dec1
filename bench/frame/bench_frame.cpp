// Whole frames of the primary window on the real GPU stack (run under Xvfb on lavapipe): a view
// like the game's, one full-window leaf whose painter draws the board scene plus 200 labelled
// views, with the raster on 2 threads and on every hardware thread. Full frames follow a message
// each (view to present); fast-path frames are redraws with nothing changed, first back to back
// (each waits for the present before it), then one per 60 Hz tick as an application's redraws
// come, with the present before done. Each setting runs with the window's own presentation (host
// presentation through shared memory on a software adapter) and again through the swapchain.
// The rasteriser starts a frame from the pixels it kept of the board, which stays; the
// board_moved figures move it by a pixel every frame, so that no draw is the last frame's and
// every one is drawn again.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "bench/cuadros.hpp"
#include "board.hpp"
#include "labels_scene.hpp"

namespace {

namespace qc = quorvel_compositor;

template <bool MOVED>
struct Tablero {
  using Model = int;
  using Msg = int;
  static Model init(const quorvel_ui::Handle<Msg>&) { return 0; }
  static qc::View<Msg> view(const Model& m) {
    static const vec::Scene ESCENA = board_scene();
    using V = qc::View<Msg>;
    V labels = labels_view<Msg>(m).style_with(
        [](layout::Style& s) { s.position = layout::Position::Absolute; });
    return V()
        .child(V().style_with([](layout::Style& s) { s.position = layout::Position::Absolute; })
                   .paint_with([x = MOVED ? m % 2 : 0](vec::Scene& scene, quorvel_text::Typesetter&,
                                                       const qc::PaintRect&) {
                     if (x == 0)
                       scene.append(ESCENA);
                     else
                       scene.append(ESCENA, vec::Affine::translate(x, 0));
                   }))
        .child(std::move(labels));
  }
  static Model update(Model m, Msg d) { return m + d; }
  static std::optional<Msg> on_key(const Model&, const quorvel_entrada::KeyEvent&) {
    return std::nullopt;
  }
};
int uno() { return 1; }

}  // namespace

int main() {
  // One event loop per process: the moved board's figures come from a child, before any thread.
  const pid_t child = fork();
  if (child == 0)
    std::exit(bench::medir_cuadros<Tablero<false>>("full_frame", "fast_path", uno) ? 0 : 1);
  int status = 1;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return 1;
  return bench::medir_cuadros<Tablero<true>>("full_frame_board_moved", "fast_path_board_moved", uno)
             ? 0
             : 1;
}
