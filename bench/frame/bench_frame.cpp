// Whole frames of the primary window on the real GPU stack (run under Xvfb on lavapipe): a view
// like the game's, one full-window leaf whose painter draws the board scene plus 200 labelled
// views, with the raster on 2 threads and on every hardware thread. Full frames follow a message
// each (view to present); fast-path frames are redraws with nothing changed, first back to back
// (each waits for the present before it), then one per 60 Hz tick as an application's redraws
// come, with the present before done. Each setting runs with the window's own presentation (host
// presentation through shared memory on a software adapter) and again through the swapchain.
#include "bench/cuadros.hpp"
#include "board.hpp"
#include "labels_scene.hpp"

namespace {

namespace qc = quorvel_compositor;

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
                   .paint_with([](vec::Scene& scene, quorvel_text::Typesetter&,
                                  const qc::PaintRect&) { scene.append(ESCENA); }))
        .child(std::move(labels));
  }
  static Model update(Model m, Msg d) { return m + d; }
  static std::optional<Msg> on_key(const Model&, const quorvel_entrada::KeyEvent&) {
    return std::nullopt;
  }
};
int uno() { return 1; }

}  // namespace

int main() { return bench::medir_cuadros<Tablero>("full_frame", "fast_path", uno) ? 0 : 1; }
