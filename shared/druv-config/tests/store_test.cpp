/*
 * Exercises the layered configuration store: resolving paths from Directorios, merging the user,
 * credentials and context layers over the defaults, sparse diffing, secret extraction, and saves
 * that are atomic and private to the owner. The Store fixture gives each test its own temporary
 * home, so files written by one test never reach another. Tests seed layer files with
 * test::escribir, call DruvConfig::load or save, and read the results back with test::leer. A
 * final block checks Directorios::del_entorno against environment variables, which Entorno puts
 * back afterwards.
 */
#include "druv-config/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../src/archivo.hpp"
#include "util.hpp"

namespace druv_config {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// tmp is declared before dirs, so its directory already exists when dirs is built from it; members
// are initialised in declaration order.
class Store : public ::testing::Test {
 protected:
  test::TempDir tmp;
  Directorios dirs = Directorios::bajo(tmp.path);
  // These helpers dereference without checking, which holds because dirs comes from
  // Directorios::bajo on a real path.
  fs::path user() const { return *user_config_path(dirs); }
  fs::path context() const { return *context_config_path(dirs); }
  fs::path cred() const { return *credentials_path(dirs); }
};

TEST_F(Store, PathsLieInTheConfigurationDirectory) {
  EXPECT_EQ(user(), tmp.path / ".config/druv/config.json");
  EXPECT_EQ(context(), tmp.path / ".config/druv/context.json");
  EXPECT_EQ(cred(), tmp.path / ".config/druv/credenciales.json");
  EXPECT_EQ(DruvConfig::path(dirs), user());
  EXPECT_EQ(DruvConfig::path_for(Layer::System, dirs), std::nullopt);
  EXPECT_EQ(DruvConfig::path_for(Layer::Context, dirs), context());
  // With a default-constructed Directorios no path resolves, so loading yields the defaults and
  // saving fails with NoDirs.
  Directorios none;
  EXPECT_EQ(user_config_path(none), std::nullopt);
  EXPECT_EQ(DruvConfig::load(none), DruvConfig::default_());
  EXPECT_EQ(DruvConfig::load_layer(Layer::User, none), std::nullopt);
  auto saved = DruvConfig::default_().save(none);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ConfigError::NoDirs);
}

TEST_F(Store, LayersMergeInOrderOverTheDefaults) {
  EXPECT_EQ(DruvConfig::load(dirs), DruvConfig::default_());
  // The merge order is user, then credentials, then context. accent "#123456" from user loses to
  // context, and lang "en" loses to credentials' "de".
  test::escribir(user(), R"({"accent": "#123456", "lang": "en", "theme_variant": "dark",
                             "modules": {"olvar": false}, "accents": ["#fff"]})");
  test::escribir(cred(), R"({"lang": "de", "theme_variant": "light"})");
  test::escribir(context(), R"({"accent": "torvik", "theme_variant": "aurora"})");
  auto c = DruvConfig::load(dirs);
  EXPECT_EQ(c.accent, "torvik");
  EXPECT_EQ(c.lang, "de");               // credentials over user
  EXPECT_EQ(c.theme_variant, "aurora");  // context over credentials
  EXPECT_FALSE(c.module_enabled("olvar"));
  // modules merges key by key: only olvar is set, so all six entries remain.
  EXPECT_EQ(c.modules.size(), 6u);  // the other five stay at their defaults
  // A list is replaced whole, not appended to the default accents.
  EXPECT_EQ(c.accents, std::vector<std::string>{"#fff"});
  // No layer sets wallpaper_kind, so it keeps the default record's value.
  EXPECT_EQ(c.wallpaper_kind, "remoto");

  // Only the layers below context are merged here, so accent stays at the user's value and
  // theme_variant takes credentials' "light". Nothing lies below User or System, which leaves just
  // the defaults.
  json below = efectiva_hasta(Layer::Context, dirs);
  EXPECT_EQ(below["accent"], "#123456");
  EXPECT_EQ(below["theme_variant"], "light");
  EXPECT_TRUE(json_igual(efectiva_hasta(Layer::User, dirs), DruvConfig::default_().to_json()));
  EXPECT_TRUE(json_igual(efectiva_hasta(Layer::System, dirs), DruvConfig::default_().to_json()));

  // A layer read alone takes per-key defaults for what it lacks.
  auto layer = DruvConfig::load_layer(Layer::User, dirs);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->lang, "en");
  // The per-key default is empty, unlike the "remoto" that load takes from the full default
  // record.
  EXPECT_EQ(layer->wallpaper_kind, "");
  EXPECT_EQ(layer->ai.llm.backend, "");
}

TEST_F(Store, ChatBackendKeepsItsRecordDefaultUnlessALayerSetsIt) {
  test::escribir(user(), R"({"ai": {"llm": {"model": "m"}}})");
  auto c = DruvConfig::load(dirs);
  // The layer sets only model, so after merging over the default record the backend keeps that
  // record's value.
  EXPECT_EQ(c.ai.llm.backend, "deepseek");
  EXPECT_EQ(c.ai.llm.model, "m");
  EXPECT_EQ(DruvConfig::load_layer(Layer::User, dirs)->ai.llm.backend, "");
  // de_casa reads the same home as dirs and, like load_layer, leaves backend at its empty per-key
  // default.
  EXPECT_EQ(DruvConfig::de_casa(tmp.path).ai.llm.backend, "");
  // A home with no configuration files yields exactly the defaults.
  EXPECT_EQ(DruvConfig::de_casa(tmp.path / "nowhere"), DruvConfig::default_());
}

TEST_F(Store, BrokenLayersAreSkippedOrFallBackToDefaults) {
  // Captures every event emitted from here to the end of the test.
  test::Eventos eventos;
  // Invalid JSON: skipped with a warning, the other layers still apply.
  test::escribir(user(), R"({"lang": "en", "api_key": "sk-123" )");
  test::escribir(context(), R"({"theme_variant": "dark"})");
  auto c = DruvConfig::load(dirs);
  // The whole user layer is dropped, so lang falls back to the default "es-PE".
  EXPECT_EQ(c.lang, "es-PE");
  EXPECT_EQ(c.theme_variant, "dark");
  auto vistos = eventos.vistos();
  ASSERT_EQ(vistos.size(), 1u);
  EXPECT_EQ(vistos[0].message, "druv-config: parse failed");
  // The reported path is quoted.
  EXPECT_EQ(vistos[0].path, "\"" + user().string() + "\"");
  // The parse error must not echo the file's contents, so the key value never reaches the event.
  EXPECT_EQ(vistos[0].error.find("sk-123"), std::string::npos);

  // A wrongly typed value anywhere replaces every layer with the defaults.
  test::escribir(user(), R"({"lang": null})");
  EXPECT_EQ(DruvConfig::load(dirs), DruvConfig::default_());
  EXPECT_EQ(DruvConfig::load_layer(Layer::User, dirs), std::nullopt);
  EXPECT_EQ(eventos.vistos().back().message, "druv-config: parse failed");

  // Scalars replace the whole tree; a list is read in the array form.
  for (const char* top : {"null", "true", "3", "\"x\""}) {
    test::escribir(context(), top);
    // The failing top-level text is streamed into the message so a failure shows which case broke.
    EXPECT_EQ(DruvConfig::load(dirs), DruvConfig::default_()) << top;
  }
  test::escribir(user(), "{}");
  // The array form also replaces the merged tree: its values fill theme_variant and theme_drift in
  // that order, and wallpaper_kind ends empty rather than "remoto".
  test::escribir(context(), R"(["light", false])");
  auto listed = DruvConfig::load(dirs);
  EXPECT_EQ(listed.theme_variant, "light");
  EXPECT_FALSE(listed.theme_drift);
  EXPECT_EQ(listed.wallpaper_kind, "");

  // An unreadable layer (a directory under the name) is a read failure.
  fs::remove(context());
  fs::create_directory(context());
  const auto before = eventos.vistos().size();
  EXPECT_EQ(DruvConfig::load(dirs), DruvConfig::default_());
  ASSERT_EQ(eventos.vistos().size(), before + 1);
  EXPECT_EQ(eventos.vistos().back().message, "druv-config: read failed");
}

// Nested objects recurse. Arrays, scalars and null replace the value, and a null is stored rather
// than deleting the key, as with "c" and "w".
TEST(Merge, ObjectsMergeKeyByKeyAndEverythingElseIsReplaced) {
  json base = json::parse(R"({"a": {"x": 1, "y": [1, 2]}, "b": 1, "c": {"z": 1}})");
  merge_json(base, json::parse(R"({"a": {"y": [3], "w": null}, "b": {"n": 1}, "c": null})"));
  EXPECT_EQ(base, json::parse(R"({"a": {"x": 1, "y": [3], "w": null}, "b": {"n": 1}, "c": null})"));
}

// Equality is type-aware (1 and 1.0 differ), a key missing from current yields nothing, nested
// objects that end up empty are dropped, a new empty object is kept, and arrays are compared
// whole.
TEST(Diff, KeepsOnlyWhatDiffers) {
  struct Case {
    const char* base;
    const char* current;
    const char* diff;
  };
  const Case cases[] = {
      {"1", "1", "{}"},
      {"1", "1.0", "1.0"},
      {"-1", "1", "1"},
      {R"({"a": 1, "b": 2})", R"({"a": 1})", "{}"},
      {R"({"a": 1})", R"({"a": 1, "n": {}})", R"({"n": {}})"},
      {R"({"a": {"x": 1}})", R"({"a": {}})", "{}"},
      {R"({"a": [1, 2]})", R"({"a": [1, 3]})", R"({"a": [1, 3]})"},
      {R"({"a": {"x": 1, "y": 2}})", R"({"a": {"x": 1, "y": 3}})", R"({"a": {"y": 3}})"},
      {R"({"a": "s"})", R"({"a": null})", R"({"a": null})"},
  };
  for (const auto& c : cases) {
    json d = diff_sparse(json::parse(c.base), json::parse(c.current));
    EXPECT_TRUE(json_igual(d, json::parse(c.diff)))
        << c.base << " vs " << c.current << " -> " << d.dump();
  }
  // Integer and floating values never compare equal, signed and unsigned integers with the same
  // value do, and NaN is unequal to itself.
  EXPECT_FALSE(json_igual(json(1), json(1.0)));
  EXPECT_TRUE(json_igual(json(std::int64_t{5}), json(std::uint64_t{5})));
  EXPECT_FALSE(json_igual(json(std::nan("")), json(std::nan(""))));
}

// Only object keys are checked, recursing into objects but never into arrays. Names match exactly
// and by case, so "Token", "api_keys" and "my_secret" stay. A matched key moves with its whole
// subtree, the mirror keeps the nesting path, and objects left empty are removed from the stripped
// tree.
TEST(Secrets, MovesSecretNamedKeysIntoAMirror) {
  struct Case {
    const char* tree;
    const char* stripped;
    const char* mirror;
  };
  const Case cases[] = {
      {R"("text")", R"("text")", "{}"},
      {R"([{"token": 1}])", R"([{"token": 1}])", "{}"},
      {R"({"a": {"b": {"api_key": "k"}}})", "{}", R"({"a": {"b": {"api_key": "k"}}})"},
      {R"({"token": "", "secret": null, "x": 1})", R"({"x": 1})",
       R"({"token": "", "secret": null})"},
      {R"({"password": {"token": 1, "y": 2}})", "{}", R"({"password": {"token": 1, "y": 2}})"},
      {R"({"palette": {}, "x": 1})", R"({"x": 1})", "{}"},
      {R"({"l": [{"token": "t"}]})", R"({"l": [{"token": "t"}]})", "{}"},
      {R"({"Token": 1, "api_keys": 2, "my_secret": 3, "passphrase": 4})",
       R"({"Token": 1, "api_keys": 2, "my_secret": 3})", R"({"passphrase": 4})"},
  };
  for (const auto& c : cases) {
    json tree = json::parse(c.tree);
    json mirror = extraer_secretos(tree);
    EXPECT_EQ(tree, json::parse(c.stripped)) << c.tree;
    EXPECT_EQ(mirror, json::parse(c.mirror)) << c.tree;
  }
}

TEST_F(Store, UserSaveSplitsSecretsIntoAPrivateCredentialsFile) {
  // An unchanged record writes an empty object and no credentials file.
  test::escribir(cred(), R"({"stale": 1})");
  ASSERT_TRUE(DruvConfig::default_().save(dirs));
  // The user file is the diff against the defaults, so an unchanged record writes "{}".
  EXPECT_EQ(test::leer(user()), "{}");
  EXPECT_FALSE(fs::exists(cred()));

  DruvConfig c = DruvConfig::load(dirs);
  c.lang = "en";
  c.ai.llm.api_key.asignar("sk-1");
  NamedLlm e;
  e.nombre = "otro";
  e.llm.api_key.asignar("sk-2");
  c.ai.ias.push_back(std::move(e));
  auto saved = c.save(dirs);
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(*saved, user());
  const std::string user_text = test::leer(user());
  EXPECT_EQ(user_text.find("sk-1"), std::string::npos);
  // The second key sits inside a list entry of ai.ias, so it stays in the user file.
  EXPECT_NE(user_text.find("sk-2"), std::string::npos);  // lists are not searched
  // The credentials file holds only the mirror, indented by two spaces with no trailing newline.
  EXPECT_EQ(test::leer(cred()),
            "{\n  \"ai\": {\n    \"llm\": {\n      \"api_key\": \"sk-1\"\n    }\n  }\n}");
  for (const auto& p : {user(), cred()}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Both files are written with owner-only read and write permission.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
  // Reloading merges the credentials back, reproducing the saved record exactly.
  EXPECT_EQ(DruvConfig::load(dirs), c);
  // No temporary file is left beside the targets.
  for (const auto& entry : fs::directory_iterator(user().parent_path()))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();

  // Once the secret is back at its default the credentials file goes away.
  c.ai.llm.api_key.asignar("");
  ASSERT_TRUE(c.save(dirs));
  EXPECT_FALSE(fs::exists(cred()));
  EXPECT_EQ(DruvConfig::load(dirs), c);
}

// archivo::nombre_temporal gives the name a save writes first, so a link planted there would
// redirect the secret unless the save refuses to write through it.
TEST_F(Store, PlantedNamesNeverReceiveTheCredentials) {
  fs::create_directories(cred().parent_path());
  const fs::path victim = tmp.path / "victim";
  test::escribir(victim, "untouched");
  // A hard link and a symbolic link at the names the next writes try first.
  fs::create_hard_link(victim, archivo::nombre_temporal(cred()));
  DruvConfig c = DruvConfig::default_();
  c.ai.llm.api_key.asignar("sk-1");
  auto saved = c.save(dirs);
  ASSERT_TRUE(saved) << saved.error().display();
  // The symlink is planted only after the first save, so the second save meets it at the temporary
  // name.
  fs::create_symlink(victim, archivo::nombre_temporal(cred()));
  c.ai.llm.api_key.asignar("sk-2");
  saved = c.save(dirs);
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(test::leer(victim), "untouched");
  EXPECT_NE(test::leer(cred()).find("sk-2"), std::string::npos);
}

// Removing stale credentials: a directory at that path is an Io error and is left in place, while
// a symlink is unlinked itself and its target survives.
TEST_F(Store, ASaveWithoutSecretsNeverRemovesADirectoryAtTheCredentialsPath) {
  fs::create_directories(cred());
  auto saved = DruvConfig::default_().save(dirs);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ConfigError::Io);
  EXPECT_TRUE(fs::is_directory(cred()));
  // A link goes, not what it points to.
  fs::remove(cred());
  test::escribir(tmp.path / "elsewhere", "{}");
  fs::create_symlink(tmp.path / "elsewhere", cred());
  ASSERT_TRUE(DruvConfig::default_().save(dirs));
  EXPECT_FALSE(fs::is_symlink(cred()));
  EXPECT_TRUE(fs::exists(tmp.path / "elsewhere"));
}

TEST_F(Store, ContextSaveRepeatsNothingFromTheLayersBelow) {
  test::escribir(user(), R"({"lang": "en", "stale": true})");
  DruvConfig c = DruvConfig::load(dirs);
  c.accent = "plith";
  // A context save is diffed against the defaults merged with the user layer, so only the changed
  // accent is written.
  ASSERT_TRUE(c.save_to(Layer::Context, dirs));
  EXPECT_EQ(test::leer(context()), "{\n  \"accent\": \"plith\"\n}");
  // A user save is diffed against the defaults alone and drops unknown keys.
  ASSERT_TRUE(c.save(dirs));
  // "stale" is not a field of the record, so it disappears when the record is written back.
  EXPECT_EQ(test::leer(user()), "{\n  \"accent\": \"plith\",\n  \"lang\": \"en\"\n}");
  // System has no path, so saving to it fails with NoDirs.
  auto system = c.save_to(Layer::System, dirs);
  ASSERT_FALSE(system);
  EXPECT_EQ(system.error().kind, ConfigError::NoDirs);
}

TEST_F(Store, SaveReportsAnUnwritableDirectory) {
  // A regular file where the configuration directory must be created makes the save fail with Io,
  // and its message starts with "io: ".
  test::escribir(tmp.path / ".config", "a file where the directory should be");
  auto r = DruvConfig::default_().save(dirs);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ConfigError::Io);
  EXPECT_EQ(r.error().display().rfind("io: ", 0), 0u);
  // A text that is not UTF-8 cannot be written as JSON.
  fs::remove(tmp.path / ".config");
  DruvConfig bad = DruvConfig::default_();
  bad.lang = "\xFF";
  auto j_err = bad.save(dirs);
  ASSERT_FALSE(j_err);
  EXPECT_EQ(j_err.error().kind, ConfigError::Json);
  // The JSON error stops the save before anything is written.
  EXPECT_FALSE(fs::exists(user()));
  // de_json wraps a JsonError, and display prefixes its text with "json: ".
  ConfigError j = ConfigError::de_json(JsonError{"bad"});
  EXPECT_EQ(j.display(), "json: bad");
}

}  // namespace
}  // namespace druv_config

namespace druv_config {
namespace {

// This binary starts no threads, so the environment may be changed here.
class Entorno {
 public:
  // Each variable's earlier value, or its absence, is recorded before it is changed; a null value
  // unsets the variable.
  explicit Entorno(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [k, v] : vars) {
      const char* old = std::getenv(k);
      saved_.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
      if (v)
        ::setenv(k, v, 1);
      else
        ::unsetenv(k);
    }
  }
  // Restores every recorded variable, unsetting those that were absent before.
  ~Entorno() {
    for (auto& [k, v] : saved_) {
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An absolute XDG path gets "druv" appended. A relative, unset or empty one falls back to the
// matching directory under HOME.
TEST(Dirs, FollowTheXdgRules) {
  {
    Entorno e({{"HOME", "/h"},
               {"XDG_CONFIG_HOME", "/x/cfg"},
               {"XDG_STATE_HOME", "relative/state"},
               {"XDG_DATA_HOME", nullptr}});
    auto d = Directorios::del_entorno();
    EXPECT_EQ(d.config, std::filesystem::path("/x/cfg/druv"));
    EXPECT_EQ(d.state, std::filesystem::path("/h/.local/state/druv"));  // relative: ignored
    EXPECT_EQ(d.data, std::filesystem::path("/h/.local/share/druv"));
  }
  {
    Entorno e({{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}});
    EXPECT_EQ(Directorios::del_entorno().config, std::filesystem::path("/h/.config/druv"));
  }
}

}  // namespace
}  // namespace druv_config
