/*
 * Exercises the configuration watcher end to end. Each fixture test saves a config under a
 * temporary tree, spawns a watcher whose callback records into a shared Llamadas, then changes
 * files and waits on that recorder's condition variable. Llamadas is held by shared_ptr and
 * captured by the callback, so the debounce thread can keep writing to it after a test's locals
 * are gone. The plain tests cover the per-layer event handler, the wake-up interval table and the
 * channel that handler signals through.
 */
#include "druv-config/watcher.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "druv-config/store.hpp"
#include "test-support/wait.hpp"
#include "util.hpp"

namespace druv_config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the callback received, shared with the debounce thread (which is
// detached and may outlive a test's locals).
struct Llamadas {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<Clock::time_point, std::string>> vistas;  // time, lang
  std::string hilo;                                               // name of the thread that called

  // Captures `self` by value, so the callback holds a reference that keeps the recorder alive.
  // Each call stores the calling thread's name, the arrival time and the loaded lang under the
  // mutex, then wakes every waiter.
  ConfigCallback callback(const std::shared_ptr<Llamadas>& self) {
    return [self](DruvConfig c) {
      // pthread names are limited to 16 bytes, terminator included, so this buffer holds any name.
      char name[16] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      std::lock_guard lock(self->m);
      self->hilo = name;
      self->vistas.emplace_back(Clock::now(), c.lang);
      self->cv.notify_all();
    };
  }
  // Returns the count seen when the wait ends. A test can therefore assert arrival (equal to n) or
  // silence (0 after a short `hasta`) with the same call.
  std::size_t esperar(std::size_t n, std::chrono::milliseconds hasta = test_support::PATIENCE) {
    std::unique_lock lock(m);
    cv.wait_for(lock, hasta, [&] { return vistas.size() >= n; });
    return vistas.size();
  }
};

class Watcher : public ::testing::Test {
 protected:
  test::TempDir tmp;
  // Members initialise in declaration order, so `tmp` exists before its path is used here.
  Directorios dirs = Directorios::bajo(tmp.path);
  std::shared_ptr<Llamadas> llamadas = std::make_shared<Llamadas>();

  // Drift off, so that only file changes call back.
  void guardar_lang(const std::string& lang) {
    DruvConfig c = DruvConfig::default_();
    c.theme_drift = false;
    c.lang = lang;
    // ASSERT in a void helper returns only from the helper; the calling test goes on after a
    // failed save.
    ASSERT_TRUE(c.save(dirs));
  }
};

TEST_F(Watcher, ASaveThroughARenameGivesOneCallbackAfterTheDebounce) {
  guardar_lang("a");
  auto w = ConfigWatcher::spawn(llamadas->callback(llamadas), dirs);
  ASSERT_TRUE(w) << w.error().display();
  EXPECT_TRUE(w->tiene_hilo());

  // Taken before the save, so the settle check below measures from before the write began.
  const auto saved = Clock::now();
  guardar_lang("b");
  ASSERT_EQ(llamadas->esperar(1), 1u);
  // Sleeping past the first callback gives any second, late callback time to appear before the
  // count is checked.
  std::this_thread::sleep_for(500ms);
  std::lock_guard lock(llamadas->m);
  ASSERT_EQ(llamadas->vistas.size(), 1u);
  EXPECT_EQ(llamadas->vistas[0].second, "b");
  // The callback runs on the debounce thread, not on the test's thread.
  EXPECT_EQ(llamadas->hilo, "druv-config-deb");
  // The reload comes no sooner than the settling time after the change.
  EXPECT_GE(llamadas->vistas[0].first - saved, ASENTAMIENTO);
}

TEST_F(Watcher, ABurstOfEventsSettlesIntoOneReload) {
  guardar_lang("a");
  auto w = ConfigWatcher::spawn(llamadas->callback(llamadas), dirs);
  ASSERT_TRUE(w);
  Clock::time_point last;
  // Plain writes and renames, so that the gaps stay near 100 ms. A loaded machine can stretch
  // a gap near or past the settling time; each such gap may end one burst early, and only those.
  const fs::path target = *user_config_path(dirs);
  // Written beside the target, so each rename swaps a complete file into place in one step.
  const fs::path tmp_file = target.parent_path() / "config.json.tmp";
  size_t long_gaps = 0;
  for (int i = 0; i < 10; ++i) {
    test::escribir(tmp_file, R"({"theme_drift": false, "lang": "n)" + std::to_string(i) + "\"}");
    const auto now = Clock::now();
    // A gap of at least three quarters of the settling time counts as long. If the settling time
    // were 400 ms, any gap of 300 ms or more would count. Each long gap allows one extra callback
    // in the bound below.
    if (i > 0 && now - last >= ASENTAMIENTO * 3 / 4) ++long_gaps;
    last = now;
    fs::rename(tmp_file, target);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(llamadas->esperar(1), 1u);
  std::this_thread::sleep_for(400ms);
  std::lock_guard lock(llamadas->m);
  ASSERT_GE(llamadas->vistas.size(), 1u);
  // One reload for the burst plus at most one for each long gap.
  EXPECT_LE(llamadas->vistas.size(), 1 + long_gaps);
  EXPECT_EQ(llamadas->vistas.back().second, "n9");
  // `last` is taken just before the final rename, so the last reload has waited out the settling
  // time after the final change.
  EXPECT_GE(llamadas->vistas.back().first - last, ASENTAMIENTO);
}

TEST_F(Watcher, OtherFilesAndTheCredentialsFileAreIgnored) {
  guardar_lang("a");
  auto w = ConfigWatcher::spawn(llamadas->callback(llamadas), dirs);
  ASSERT_TRUE(w);
  test::escribir(*credentials_path(dirs), R"({"lang": "x"})");
  test::escribir(*config_dir(dirs) / "otro.json", "{}");
  test::escribir(*config_dir(dirs) / "config.json.bak", "{}");
  // The credentials file, an unrelated name and a backup beside config.json must all pass the 700
  // ms wait with no call.
  EXPECT_EQ(llamadas->esperar(1, 700ms), 0u);
  // The context layer is watched.
  test::escribir(*context_config_path(dirs), R"({"lang": "ctx", "theme_drift": false})");
  ASSERT_EQ(llamadas->esperar(1), 1u);
  std::lock_guard lock(llamadas->m);
  EXPECT_EQ(llamadas->vistas[0].second, "ctx");
}

TEST_F(Watcher, CreatesAMissingDirectoryAndReportsOneItCannotMake) {
  {
    auto w = ConfigWatcher::spawn(llamadas->callback(llamadas), dirs);
    ASSERT_TRUE(w);
    // spawn makes the configuration directory when it is missing.
    EXPECT_TRUE(fs::is_directory(*config_dir(dirs)));
  }
  test::TempDir other;
  // A regular file where `.config` should be makes directory creation fail, reported as Io.
  test::escribir(other.path / ".config", "not a directory");
  auto bad = ConfigWatcher::spawn(llamadas->callback(llamadas), Directorios::bajo(other.path));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ConfigError::Io);
  auto none = ConfigWatcher::spawn(llamadas->callback(llamadas), Directorios{});
  ASSERT_FALSE(none);
  // Empty Directorios yield NoDirs rather than an Io failure.
  EXPECT_EQ(none.error().kind, ConfigError::NoDirs);

  auto [tx, rx] = canal::crear();
  // A bare file name has no parent directory to watch.
  auto sin_parent = spawn_layer_watcher("config.json", tx, false);
  ASSERT_FALSE(sin_parent);
  EXPECT_EQ(sin_parent.error().display(), "io: config path sin parent");
  // For this call a missing directory is reported, not made.
  auto ausente = spawn_layer_watcher(other.path / "nada" / "config.json", tx, false);
  ASSERT_FALSE(ausente);
  EXPECT_EQ(ausente.error().display(), "io: directorio de capa de sistema ausente");
}

TEST_F(Watcher, KeepsFollowingTheDirectoryAfterItIsRemovedAndMadeAgain) {
  guardar_lang("a");
  test::Eventos eventos;
  auto w = ConfigWatcher::spawn(llamadas->callback(llamadas), dirs);
  ASSERT_TRUE(w);
  // Removing the whole tree must produce a "went away" error, and the watcher must still deliver
  // the next save.
  fs::remove_all(*config_dir(dirs));
  // The watcher says the directory went away before it is made again.
  EXPECT_TRUE(test_support::wait_until([&] {
    auto vistos = eventos.vistos();
    return std::any_of(vistos.begin(), vistos.end(), [](const test::EventoVisto& e) {
      return e.message == "druv-config: watcher error" &&
             e.error.find("went away") != std::string::npos;
    });
  }));
  guardar_lang("b");
  EXPECT_TRUE(test_support::wait_until([&] {
    std::lock_guard lock(llamadas->m);
    return !llamadas->vistas.empty() && llamadas->vistas.back().second == "b";
  }));
}

// The configuration directory is a path: moved away with its parent, or
// swapped through a symbolic link, what stands at it next is what is loaded.
TEST_F(Watcher, ReloadsWhenThePathNamesAnotherDirectory) {
  guardar_lang("a");
  auto w = ConfigWatcher::spawn(llamadas->callback(llamadas), dirs);
  ASSERT_TRUE(w);
  const fs::path config = tmp.path / ".config";
  const fs::path druv = *config_dir(dirs);
  // Waits for the latest call, not just any call, to carry `lang`, so intermediate reloads do not
  // satisfy it.
  auto llega = [&](const std::string& lang) {
    std::unique_lock lock(llamadas->m);
    return llamadas->cv.wait_for(lock, test_support::PATIENCE, [&] {
      return !llamadas->vistas.empty() && llamadas->vistas.back().second == lang;
    });
  };
  // Builds a separate tree holding its own config.json and returns the druv directory inside it,
  // ready to be linked to.
  auto otra = [&](const std::string& name, const std::string& lang) {
    const fs::path dir = tmp.path / name / "druv";
    test::escribir(dir / "config.json", R"({"theme_drift": false, "lang": ")" + lang + "\"}");
    return dir;
  };

  // The user's directory moved aside and an empty one made: the defaults.
  fs::rename(config, tmp.path / ".config.bak");
  fs::create_directories(druv);
  EXPECT_TRUE(llega(DruvConfig::default_().lang));
  guardar_lang("b");
  EXPECT_TRUE(llega("b"));

  // The directory replaced by a link, then the link retargeted in one rename.
  fs::remove_all(druv);
  fs::create_directory_symlink(otra("uno", "c"), druv);
  EXPECT_TRUE(llega("c"));
  const fs::path dos = otra("dos", "d");
  // The link is made under a spare name and then renamed over druv, so the path switches targets
  // in one step.
  fs::create_directory_symlink(dos, config / "druv.nuevo");
  fs::rename(config / "druv.nuevo", druv);
  EXPECT_TRUE(llega("d"));
  // Editing a file inside the link's target reloads as well, so the watch follows what the path
  // currently names.
  test::escribir(dos / "config.json", R"({"theme_drift": false, "lang": "e"})");
  EXPECT_TRUE(llega("e"));
}

TEST_F(Watcher, AThrowingCallbackBecomesAWarningAndTheThreadGoesOn) {
  guardar_lang("a");
  test::Eventos eventos;
  auto inner = llamadas->callback(llamadas);
  auto w = ConfigWatcher::spawn(
      [inner](DruvConfig c) {
        // Read before the move, because `c` is moved into `inner` and its lang is not read after
        // that.
        const bool boom = c.lang == "boom";
        inner(std::move(c));
        // Throwing after recording means the failing call is still counted.
        if (boom) throw std::runtime_error("callback failed");
      },
      dirs);
  ASSERT_TRUE(w);
  guardar_lang("boom");
  ASSERT_EQ(llamadas->esperar(1), 1u);
  guardar_lang("after");
  // A second call proves the debounce thread outlived the exception.
  ASSERT_EQ(llamadas->esperar(2), 2u);
  auto vistos = eventos.vistos();
  EXPECT_TRUE(std::any_of(vistos.begin(), vistos.end(), [](const test::EventoVisto& e) {
    return e.message == "druv-config: watcher error" &&
           e.error.find("callback failed") != std::string::npos;
  }));
}

TEST(LayerHandler, LostEventsAndARemovedDirectoryCountAsAChange) {
  test::Eventos eventos;
  auto [tx, rx] = canal::crear();
  auto handler = manejador_de_capa("config.json", tx);
  using fswatch::ErrorKind;
  struct Case {
    ErrorKind kind;
    bool sends;
  };
  // Overflow and Removed each send one change; Failed sends nothing. All three are logged, which
  // gives the three events checked below.
  for (auto c : {Case{ErrorKind::Overflow, true}, Case{ErrorKind::Removed, true},
                 Case{ErrorKind::Failed, false}}) {
    handler(std::unexpected(fswatch::Error{"lost", c.kind}));
    // A zero timeout polls the channel without waiting.
    EXPECT_EQ(rx.recibir_por(0ms) == canal::Recibido::Mensaje, c.sends);
    EXPECT_EQ(rx.recibir_por(0ms), canal::Recibido::Vencido);  // one message at most
  }
  EXPECT_EQ(eventos.vistos().size(), 3u);
  // Only an event naming the layer's own file sends a change.
  handler(fswatch::Event{fswatch::EventKind::Modify, {"/d/other.json"}});
  EXPECT_EQ(rx.recibir_por(0ms), canal::Recibido::Vencido);
  handler(fswatch::Event{fswatch::EventKind::Modify, {"/d/config.json"}});
  EXPECT_EQ(rx.recibir_por(0ms), canal::Recibido::Mensaje);
}

TEST_F(Watcher, ReleasingTheWatcherEndsTheDebounceThread) {
  guardar_lang("a");
  std::weak_ptr<Llamadas> alive;
  {
    // Owned only within this scope and by the callback it builds.
    auto owned = std::make_shared<Llamadas>();
    alive = owned;
    auto w = ConfigWatcher::spawn(owned->callback(owned), dirs);
    ASSERT_TRUE(w);
  }
  // The thread drops the callback, and with it the last reference, as it ends.
  EXPECT_TRUE(test_support::wait_until([&] { return alive.expired(); }));
}

TEST(WakeUps, IntervalTable) {
  using std::chrono::milliseconds;
  DruvConfig c = DruvConfig::default_();
  reloj::RelojDeGrabacion idle;
  EXPECT_EQ(intervalo_de_espera(c, idle), milliseconds(1500));
  c.accent_gradient_speed = 300;
  // A speed of 300 gives 1500 / 3 = 500 ms.
  EXPECT_EQ(intervalo_de_espera(c, idle), milliseconds(500));
  c.accent_gradient_speed = 100000;  // capped at 10x, and the wait at 0.25 s
  EXPECT_EQ(intervalo_de_espera(c, idle), milliseconds(250));
  c.accent_gradient_speed = 0;
  // A speed of 0 falls back to the base 1500 ms.
  EXPECT_EQ(intervalo_de_espera(c, idle), milliseconds(1500));
  reloj::RelojDeGrabacion rec;
  rec.grabando = true;
  rec.velocidad = 3.0;
  // While recording, the recording's speed of 3.0 gives the same 500 ms.
  EXPECT_EQ(intervalo_de_espera(c, rec), milliseconds(500));
  rec.velocidad = std::nan("");
  // A NaN speed is treated as no speed, which leaves the base interval.
  EXPECT_EQ(intervalo_de_espera(c, rec), milliseconds(1500));
  rec.velocidad = std::numeric_limits<double>::infinity();
  // An infinite speed lands at the 250 ms floor instead of overflowing.
  EXPECT_EQ(intervalo_de_espera(c, rec), milliseconds(250));

  c.accent = "torvik";
  EXPECT_EQ(intervalo_de_espera(c, rec), milliseconds(60000));
  c.theme_drift_hours = 1;
  EXPECT_EQ(intervalo_de_espera(c, rec), milliseconds(2000));
  c.theme_drift_hours = 0;
  // Zero hours give the same wait as one hour.
  EXPECT_EQ(intervalo_de_espera(c, rec), milliseconds(2000));
  c.theme_drift_hours = 4294967295u;
  // The largest 32-bit hour count still fits: 10737418237 s, held as 64-bit milliseconds.
  EXPECT_EQ(intervalo_de_espera(c, rec), milliseconds(std::int64_t{10737418237} * 1000));
  c.theme_drift = false;
  // With drift off there is no timed wake-up at all.
  EXPECT_EQ(intervalo_de_espera(c, rec), std::nullopt);
}

TEST(Channel, DisconnectsOnceSendersAreGoneAndMessagesDrained) {
  auto [tx, rx] = canal::crear();
  {
    canal::Emisor copia = tx;
    // A copied sender that sends and is then destroyed does not disconnect the channel while `tx`
    // lives.
    EXPECT_TRUE(copia.enviar());
  }
  EXPECT_EQ(rx.recibir_por(0ms), canal::Recibido::Mensaje);
  EXPECT_EQ(rx.recibir_por(10ms), canal::Recibido::Vencido);
  EXPECT_TRUE(tx.enviar());
  { canal::Emisor gone = std::move(tx); }
  EXPECT_EQ(rx.recibir(), canal::Recibido::Mensaje);
  EXPECT_EQ(rx.recibir(), canal::Recibido::Desconectado);
}

}  // namespace
}  // namespace druv_config
