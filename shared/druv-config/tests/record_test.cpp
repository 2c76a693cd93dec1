/*
 * Checks how DruvConfig and its sections are read from and written to JSON text and trees. It
 * covers per-key versus record defaults, the sorted written form and its round trip, which kinds
 * and ranges fail the whole read, and exact error texts with their locations. Error texts are also
 * checked never to repeat input values or unknown key names. The last tests cover small section
 * helpers: wheel direction, module switches, and the AI and agent settings.
 */
#include <gtest/gtest.h>

#include "druv-config/config.hpp"
#include "druv-config/esquema.hpp"

namespace druv_config {
namespace {

using nlohmann::json;

// Folds success into the text <ok>, so one string comparison can check both outcomes.
std::string error_de(std::string_view text) {
  auto r = DruvConfig::from_text(text);
  return r ? std::string("<ok>") : r.error().text;
}

TEST(Record, EmptyObjectGivesPerKeyDefaultsAndMergedLoadTheRecordDefault) {
  auto r = DruvConfig::from_text("{}");
  ASSERT_TRUE(r);
  DruvConfig expected = DruvConfig::default_();
  // Reading {} differs from default_ only in three fields whose per-key default is empty while the
  // record default is not; clearing them makes the two equal.
  EXPECT_NE(*r, expected);
  expected.wallpaper_kind.clear();
  expected.wallpaper_procedural.clear();
  expected.ai.llm.backend.clear();
  EXPECT_EQ(*r, expected);

  const DruvConfig d = DruvConfig::default_();
  EXPECT_EQ(d.wallpaper_kind, "remoto");
  EXPECT_EQ(d.wallpaper_procedural, "fluido");
  EXPECT_EQ(d.ai.llm.backend, "deepseek");
  EXPECT_EQ(d.theme_variant, "feltari");
  EXPECT_EQ(d.accents,
            (std::vector<std::string>{"#6E8CDC", "#B9C9E8", "#E8C97A", "#E89B6E", "#8FB58C"}));
  EXPECT_EQ(d.olvar_opacidad, 92);
  EXPECT_TRUE(d.brisel.reactiva && d.brisel.titila_idle);
}

TEST(Record, WrittenFormHasEveryKeySortedAndReadsBack) {
  const DruvConfig d = DruvConfig::default_();
  json t = d.to_json();
  ASSERT_EQ(t.size(), 30u);
  std::vector<std::string> keys;
  for (auto it = t.begin(); it != t.end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), "accent");
  EXPECT_EQ(keys.back(), "wallpaper_provider");
  // Small sections are written in full, with empty strings and zero counts included, unlike the AI
  // section below.
  EXPECT_EQ(
      t["modules"].dump(),
      R"({"lumvet":true,"olvar":true,"palvek":true,"sorbek":true,"trenop":true,"vindo":true})");
  EXPECT_EQ(t["cuota"].dump(), R"({"certificador_bin":"","historias":0})");
  EXPECT_EQ(t["entrada"].dump(), R"({"rueda_raton":"","rueda_touchpad":""})");
  // The AI section leaves out its empty collections.
  EXPECT_FALSE(t["ai"].contains("ias"));
  EXPECT_FALSE(t["ai"].contains("por_rol"));
  EXPECT_FALSE(t["ai"].contains("por_app"));
  EXPECT_EQ(t["ai"]["llm"].size(), 5u);

  auto back = DruvConfig::from_json(t);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);

  // 18446744073709551615 is the u64 maximum. The text round trip must return it exactly, together
  // with non-empty AI lists, a palette entry and a false optional switch.
  DruvConfig busy = DruvConfig::default_();
  busy.palette["bg_app"] = "#000";
  busy.ai.ias.emplace_back();
  busy.ai.ias.back().nombre = "IA";
  busy.ai.ias.back().llm.api_key.asignar("k");
  busy.ai.por_rol["chat"] = "IA";
  busy.agente.turno = false;
  busy.agente.escritorios = {1, 18446744073709551615u};
  busy.cuota.historias = 18446744073709551615u;
  auto again = DruvConfig::from_text(busy.to_json().dump());
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(*again, busy);
}

TEST(Record, WrongKindsAndRangesFailTheWholeRead) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  const Case cases[] = {
      {R"({"olvar_opacidad": 256})", "out of range, expected u8"},
      {R"({"theme_drift_hours": -1})", "negative integer, expected u32"},
      {R"({"theme_drift_hours": 24.0})", "floating point, expected u32"},
      {R"({"theme_drift_hours": 4294967296})", "out of range"},
      {R"({"accents": "#fff"})", "expected a sequence"},
      {R"({"lang": null})", "null, expected a string"},
      {R"({"modules": {"olvar": "yes"}})", "expected a boolean"},
      {R"({"palette": {"bg_app": 1}})", "expected a string"},
      {R"({"brisel": 3})", "expected struct BriselSettings"},
      {R"({"entrada": "natural"})", "expected struct EntradaConfig"},
      {R"("feltari")", "expected struct DruvConfig"},
      {R"({"ai": {"semantic": {"dim": -2}}})", "expected u64"},
      {R"({"ai": {"semantic": {"dim": 1.5}}})", "floating point"},
      {R"({"ai": {"semantic": {"enabled": "true"}}})", "expected a boolean"},
      {R"({"ai": {"por_rol": {"chat": 1}}})", "expected a string"},
      {R"({"ai": {"llm": null}})", "expected struct LlmSettings"},
      {R"({"ai": {"ias": [["IA"]]}})", "expected struct NamedLlm"},
      {R"({"agente": {"concedido_en": 1.5}})", "floating point"},
      {R"({"agente": {"concedido_en": -1}})", "negative"},
      {R"({"agente": {"revocado": null}})", "expected a boolean"},
      {R"({"agente": {"escritorios": ["a"]}})", "expected u64"},
      {R"({"agente": {"autoridades": null}})", "expected a sequence"},
  };
  // Each case must fail and its error must contain the fragment; error_de runs a second time only
  // to print the text when a check fails.
  for (const auto& c : cases) {
    EXPECT_NE(error_de(c.text).find(c.message_part), std::string::npos)
        << c.text << " -> " << error_de(c.text);
  }
  // The same rules hold for the tree form.
  EXPECT_FALSE(DruvConfig::from_json(json::parse(R"({"olvar_opacidad": 256})")));
}

TEST(Record, ErrorTextsNeverQuoteTheInput) {
  const std::string secret = "sk-very-secret";
  // The secret sits in an unknown key's value, in malformed text and in a wrongly typed value;
  // every case must fail and none may quote it.
  for (std::string text : {R"({"ai": {"llm": {"api_key": 5}}, "x": "sk-very-secret"})",
                           R"({"lang": "sk-very-secret" x})", R"({"lang": sk-very-secret})",
                           R"({"theme_drift": "sk-very-secret"})"}) {
    auto e = error_de(text);
    EXPECT_EQ(e.find(secret), std::string::npos) << e;
    EXPECT_NE(e, "<ok>");
  }
}

// One rule for every object of a text: records, sections, maps and values the
// record skips all fail on a repeated key. Keys the record does not know are
// input, so they are shown by position only.
TEST(Record, RepeatedKeysFailEveryObjectOfAText) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"lang": "a", "lang": "b"})", "duplicate field `lang` at /"},
      {R"({"ai": {"voz": {"wake": true, "wake": false}}})", "duplicate field `wake` at /ai/voz"},
      {R"({"agente": {"turno": null, "turno": true}})", "duplicate field `turno` at /agente"},
      {R"({"lang": "a", "sk-secret": 1, "sk-secret": 2})",
       "duplicate field (unknown key, member 2) at /"},
      {R"({"brisel": {"zz": 1, "reactiva": true, "zz": 2}})",
       "duplicate field (unknown key, member 2) at /brisel"},
      {R"({"palette": {"x": "1", "sk-secret": "2", "x": "3"}})",
       "duplicate field (map key, member 2) at /palette"},
      {R"({"ai": {"por_rol": {"chat": "a", "chat": "b"}}})",
       "duplicate field (map key, member 1) at /ai/por_rol"},
      {R"({"extra": {"lang": 1, "lang": 2}})", "duplicate field (inside an unknown key) at /"},
      {R"({"entrada": {"sk-secret": [0, {"a": {"b": 1, "b": 2}}]}})",
       "duplicate field (inside an unknown key) at /entrada"},
  };
  // Own keys are named, while repeated unknown or map keys are shown by the 0-based text position
  // of the repeat: lang, sk-secret, sk-secret gives member 2. Inside an unknown key, only the
  // enclosing location is given.
  for (const auto& c : cases) EXPECT_EQ(error_de(c.text), c.error) << c.text;
  // The same keys once each, in objects that do not repeat them, are fine.
  auto r = DruvConfig::from_text(
      R"({"palette": {"x": "1"}, "extra": {"x": {"x": 1}}, "ai": {"por_rol": {"x": "a"}}})");
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->palette.at("x"), "1");
}

TEST(Record, ErrorLocationsNameOwnKeysAndMapEntriesByPosition) {
  EXPECT_EQ(error_de(R"({"ai": {"semantic": {"dim": -2}}})"),
            "invalid value: negative integer, expected u64 at /ai/semantic/dim");
  EXPECT_EQ(error_de(R"({"accents": ["#fff", 3]})"),
            "invalid type: integer, expected a string at /accents/1");
  // The bad value is written first yet reported as #1, because map entries are counted in sorted
  // key order, where a precedes sk-secret.
  EXPECT_EQ(error_de(R"({"palette": {"sk-secret": 1, "a": "x"}})"),
            "invalid type: integer, expected a string at /palette/#1");
  // A key holding a control character is still shown only as #0.
  EXPECT_EQ(error_de(R"({"ai": {"por_rol": {"sk-secret\n": 1}}})"),
            "invalid type: integer, expected a string at /ai/por_rol/#0");
  EXPECT_EQ(DruvConfig::from_json(json::parse(R"({"modules": {"sk-secret": 1}})")).error().text,
            "invalid type: integer, expected a boolean at /modules/#0");
}

TEST(Record, TextMayOnlyBeFollowedByWhiteSpace) {
  EXPECT_TRUE(DruvConfig::from_text("{}\n\t\r "));
  EXPECT_NE(error_de("{} x").find("trailing characters"), std::string::npos);
  EXPECT_NE(error_de("{}{}").find("trailing characters"), std::string::npos);
  EXPECT_NE(error_de("").find("invalid JSON"), std::string::npos);
  // Two hundred opening brackets are reported as too deep rather than as cut-off text.
  EXPECT_NE(error_de(std::string(200, '[')).find("nesting"), std::string::npos);
  // A NUL byte and a byte-order mark are stray bytes like any other.
  using namespace std::string_literals;
  // Byte positions count from 1. The object is 13 bytes, so the NUL after it is byte 14, and the
  // NUL in the next case is byte 4.
  EXPECT_EQ(error_de("{\"lang\":\"en\"}\0garbage"s), "trailing characters at byte 14");
  EXPECT_EQ(error_de("{}\n\0"s), "trailing characters at byte 4");
  EXPECT_NE(error_de("{\"lang\":\0\"en\"}"s).find("invalid JSON"), std::string::npos);
  EXPECT_EQ(error_de("\xEF\xBB\xBF{}"), "invalid JSON at byte 1");
}

TEST(Record, ArrayFormTakesValuesInDeclarationOrder) {
  // The array form fills fields in declaration order, theme_variant then theme_drift; the rest
  // keep their per-key defaults, such as 24 hours and an empty wallpaper_kind.
  auto r = DruvConfig::from_text(R"(["feltari", false])");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->theme_variant, "feltari");
  EXPECT_FALSE(r->theme_drift);
  EXPECT_EQ(r->theme_drift_hours, 24u);
  EXPECT_EQ(r->wallpaper_kind, "");

  json too_long = json::array();
  for (int i = 0; i < 31; ++i) too_long.push_back(nullptr);
  // One value more than the 30 keys of the written form is reported as trailing characters from
  // text, but as an invalid length from a tree.
  EXPECT_EQ(error_de(too_long.dump()), "trailing characters at /");
  auto tree = DruvConfig::from_json(too_long);
  ASSERT_FALSE(tree);
  EXPECT_NE(tree.error().text.find("invalid length 31, expected fewer elements in array"),
            std::string::npos);

  // Sections too, but never an `ias` entry.
  auto s =
      DruvConfig::from_text(R"({"entrada": ["natural"], "ai": {"voz": ["a", "b", "c", true]}})");
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(s->entrada.rueda_raton, "natural");
  EXPECT_TRUE(s->ai.voz.wake);
  EXPECT_FALSE(s->ai.voz.manos_libres);
  EXPECT_FALSE(DruvConfig::from_text(R"({"brisel": [true, true, true]})"));
}

TEST(Record, UnknownKeysAreSkippedAtEveryLevel) {
  auto r = DruvConfig::from_text(
      R"({"nuevo": [1, {"a": null}], "cuota": {"x": 1}, "entrada": {"Rueda_raton": "natural"},
          "brisel": {"otra": 0}, "agente": {"Perfil": "x"}, "ai": {"ias": [{"nombre": "n", "llm": {"backend": "b"}}]}})");
  ASSERT_TRUE(r) << r.error().text;
  // Keys are case-sensitive, so Rueda_raton and Perfil are unknown and leave their fields empty.
  EXPECT_EQ(r->entrada.rueda_raton, "");
  EXPECT_EQ(r->agente.perfil, "");
  ASSERT_EQ(r->ai.ias.size(), 1u);
  EXPECT_EQ(r->ai.ias[0].nombre, "n");
  EXPECT_EQ(r->ai.ias[0].llm.backend, "");  // a nested object is not a key of an entry
}

TEST(Record, SmallSectionsDefaultWhetherAbsentOrEmpty) {
  auto absent = DruvConfig::from_text("{}");
  auto empty = DruvConfig::from_text(R"({"brisel": {}, "cuota": {}, "entrada": {}})");
  ASSERT_TRUE(absent && empty);
  EXPECT_EQ(*absent, *empty);
  // An empty brisel object still switches both flags on, just as when it is absent.
  EXPECT_TRUE(empty->brisel.reactiva);
  EXPECT_TRUE(empty->brisel.titila_idle);
}

TEST(Record, WheelDirectionIsNaturalOnlyForTheTrimmedExactWord) {
  struct Case {
    const char* text;
    bool natural;
  };
  const Case cases[] = {
      {"natural", true}, {"  natural \n", true}, {"\xC2\xA0natural", true}, {"Natural", false},
      {"", false},       {"classic", false},     {"natur al", false}};
  // Only the exact word natural after trimming counts, and the two leading bytes of the third case
  // are trimmed as well; case, inner spaces and other words do not count. The swap checks that the
  // two wheels are read independently.
  for (const auto& c : cases) {
    EntradaConfig e;
    e.rueda_raton = c.text;
    EXPECT_EQ(e.raton_natural(), c.natural) << c.text;
    EXPECT_FALSE(e.touchpad_natural());
    std::swap(e.rueda_raton, e.rueda_touchpad);
    EXPECT_EQ(e.touchpad_natural(), c.natural);
  }
}

TEST(Record, ModulesAbsentCountAsEnabled) {
  DruvConfig d = DruvConfig::default_();
  EXPECT_TRUE(d.module_enabled("palvek"));
  d.toggle_module("palvek");
  EXPECT_FALSE(d.module_enabled("palvek"));
  d.modules.clear();
  // Any name not in the map counts as enabled, and toggling an absent name stores false.
  EXPECT_TRUE(d.module_enabled("anything"));
  d.toggle_module("nuevo");
  EXPECT_EQ(d.modules.at("nuevo"), false);
  d.toggle_module("nuevo");
  EXPECT_TRUE(d.module_enabled("nuevo"));
  EXPECT_TRUE(d.module_enabled(" nuevo"));  // untrimmed: a different, absent name
}

TEST(AiSection, EmptyObjectAndInnerOperations) {
  auto r = desde_texto<AiConfig>("{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->llm.backend, "");
  // is_set is false for an empty or blank backend; one non-blank character is enough.
  EXPECT_FALSE(r->llm.is_set());
  // effective_llamado falls back to olvar when the name is empty and otherwise trims it.
  EXPECT_EQ(r->voz.effective_llamado(), "olvar");
  EXPECT_FALSE(r->semantic.enabled);
  r->voz.llamado = "  hola ";
  EXPECT_EQ(r->voz.effective_llamado(), "hola");
  r->llm.backend = " \t";
  EXPECT_FALSE(r->llm.is_set());
  r->llm.backend = " x";
  EXPECT_TRUE(r->llm.is_set());
}

TEST(AiSection, EntriesWriteTheirSettingsBesideTheName) {
  AiConfig ai;
  NamedLlm e;
  e.nombre = "b";
  e.llm.backend = "x";
  e.llm.api_key.asignar("k");
  ai.ias.push_back(std::move(e));
  // An entry is written flat: its settings' keys sit beside nombre in sorted order, and api_key is
  // written as given.
  json t = a_arbol(ai);
  EXPECT_EQ(
      t["ias"].dump(),
      R"([{"alcance":"","api_key":"k","backend":"x","endpoint":"","model":"","nombre":"b"}])");
}

TEST(AgentSection, OptionalSwitchesAndOmittedLists) {
  auto r = desde_texto<AgenteSettings>(R"({"turno": null, "observe": false, "root": true})");
  ASSERT_TRUE(r);
  // A null turno reads as no value and is left out on writing, while explicit false and true
  // switches are written.
  EXPECT_FALSE(r->turno.has_value());
  EXPECT_EQ(r->observe, std::optional<bool>(false));
  json t = a_arbol(*r);
  EXPECT_FALSE(t.contains("turno"));
  EXPECT_EQ(t["observe"], false);
  EXPECT_EQ(t["root"], true);
  // autoridades is written even when empty; the other lists are omitted when empty.
  EXPECT_EQ(t["autoridades"], json::array());
  for (auto k :
       {"escritorios", "unidades", "deploy_origenes", "deploy_destinos", "equipos", "documentos"})
    EXPECT_FALSE(t.contains(k)) << k;
  auto back = desde_arbol<AgenteSettings>(t);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *r);
  // {} reads as a default-constructed AgenteSettings.
  EXPECT_EQ(*desde_texto<AgenteSettings>("{}"), AgenteSettings{});
}

}  // namespace
}  // namespace druv_config
