/*
 * Exercises the AiConfig registry: a principal LLM setting plus named entries. It covers lookup by
 * name, resolution through per-application and per-role mappings, and editing operations that must
 * keep names unique and mappings consistent. Most tests start from registro and check both the
 * result and, for refused edits, that the record is left unchanged.
 */
#include <gtest/gtest.h>

#include "druv-config/ai.hpp"

namespace druv_config {
namespace {

NamedLlm entrada(std::string nombre, std::string backend) {
  NamedLlm e;
  e.nombre = std::move(nombre);
  e.llm.backend = std::move(backend);
  return e;
}

// principal "deepseek", entries a (backend "x") and b (backend "y").
AiConfig registro() {
  AiConfig ai;
  ai.llm.backend = "deepseek";
  ai.ias.push_back(entrada("a", "x"));
  ai.ias.push_back(entrada("b", "y"));
  return ai;
}

TEST(Registry, LabelsNamesAndLookups) {
  AiConfig ai = registro();
  EXPECT_EQ(ai.principal_label(), "principal");
  // nombres lists the principal's label first, then the entries in their order. Lookups are exact,
  // so a leading space or a different case finds nothing.
  EXPECT_EQ(ai.nombres(), (std::vector<std::string>{"principal", "a", "b"}));
  EXPECT_EQ(ai.por_nombre("principal"), &ai.llm);
  EXPECT_EQ(ai.por_nombre("b")->backend, "y");
  EXPECT_EQ(ai.por_nombre(" b"), nullptr);
  EXPECT_EQ(ai.por_nombre("B"), nullptr);
  ai.principal_nombre = "  Jefe ";
  EXPECT_EQ(ai.principal_label(), "Jefe");
  // Once the principal has its own name, trimmed to Jefe, the default label principal no longer
  // finds it.
  EXPECT_EQ(ai.por_nombre("principal"), nullptr);
  // The principal wins over an entry of the same name, the first entry over
  // later duplicates.
  ai.ias.push_back(entrada("Jefe", "z"));
  ai.ias.push_back(entrada("a", "w"));
  EXPECT_EQ(ai.por_nombre("Jefe"), &ai.llm);
  EXPECT_EQ(ai.por_nombre("a")->backend, "x");
  // An entry without a name answers to the empty name.
  ai.ias.push_back(entrada("", "v"));
  EXPECT_EQ(ai.por_nombre("")->backend, "v");
}

TEST(Registry, ResolvePrefersApplicationThenRoleThenPrincipal) {
  AiConfig ai = registro();
  ai.por_app["editor"] = "missing";
  ai.por_app["mail"] = "b";
  ai.por_app["blank"] = "  ";
  ai.por_app["empty"] = "";
  ai.por_rol["chat"] = "a";
  ai.por_rol["boss"] = "principal";
  // An application mapping to a name that exists nowhere falls to the principal without trying the
  // role; an unmapped application falls back to the role.
  EXPECT_EQ(&ai.resolve("chat", "editor"), &ai.llm);  // the role is not consulted then
  EXPECT_EQ(ai.resolve("chat", "unmapped").backend, "x");
  EXPECT_EQ(ai.resolve("chat", std::nullopt).backend, "x");
  EXPECT_EQ(ai.resolve(std::nullopt, "mail").backend, "y");
  EXPECT_EQ(&ai.resolve("chat", "blank"), &ai.llm);
  EXPECT_EQ(&ai.resolve("chat", "empty"), &ai.llm);
  EXPECT_EQ(&ai.resolve("boss", std::nullopt), &ai.llm);
  EXPECT_EQ(&ai.resolve(std::nullopt, std::nullopt), &ai.llm);
  // A blank mapping never reaches an entry named by the empty text.
  ai.ias.push_back(entrada("", "v"));
  EXPECT_EQ(&ai.resolve(std::nullopt, "empty"), &ai.llm);
}

TEST(Registry, UniqueNamesAddAndDuplicate) {
  AiConfig ai;
  EXPECT_EQ(ai.agregar_ia(), "IA");
  // Generated names start at IA and then add a number from 2 upward. Blank requests get the same
  // base, other requests are trimmed, and a name taken by the principal's label also gets a
  // number.
  EXPECT_EQ(ai.agregar_ia(), "IA 2");
  EXPECT_EQ(ai.agregar_ia(), "IA 3");
  EXPECT_TRUE(ai.ias[2].llm == LlmSettings{});
  EXPECT_EQ(ai.nombre_ia_unico(" \t "), "IA 4");
  EXPECT_EQ(ai.nombre_ia_unico("  nuevo "), "nuevo");
  EXPECT_EQ(ai.nombre_ia_unico("principal"), "principal 2");

  AiConfig named;
  named.principal_nombre = "IA";
  EXPECT_EQ(named.agregar_ia(), "IA 2");
  EXPECT_EQ(named.nombre_ia_unico(""), "IA 3");

  ai.set_ia_campo("IA", "api_key", "sk-1");
  // Copies add copia, then copia 2, and carry the api_key across. The principal can be copied, and
  // an unknown name gives nullopt; the six entries are three added and three copies.
  EXPECT_EQ(ai.duplicar_ia("IA"), "IA copia");
  EXPECT_EQ(ai.duplicar_ia("IA"), "IA copia 2");
  EXPECT_EQ(ai.por_nombre("IA copia 2")->api_key, "sk-1");
  EXPECT_EQ(ai.duplicar_ia("principal"), "principal copia");
  EXPECT_EQ(ai.duplicar_ia("nadie"), std::nullopt);
  EXPECT_EQ(ai.ias.size(), 6u);
}

TEST(Registry, RemoveDropsTheEntryAndItsMappings) {
  AiConfig ai = registro();
  ai.por_rol["chat"] = "a";
  ai.por_rol["code"] = "b";
  ai.por_app["mail"] = "a";
  ai.por_app["web"] = "principal";
  EXPECT_FALSE(ai.eliminar_ia("principal"));
  EXPECT_FALSE(ai.eliminar_ia("zz"));
  // The argument points into the entry being removed, yet the mappings naming it must still be
  // dropped.
  EXPECT_TRUE(ai.eliminar_ia(ai.ias[0].nombre));  // a view of the entry's own name
  EXPECT_EQ(ai.nombres(), (std::vector<std::string>{"principal", "b"}));
  EXPECT_EQ(ai.por_rol, (std::map<std::string, std::string>{{"code", "b"}}));
  // Mappings to the principal survive the removal.
  EXPECT_EQ(ai.por_app, (std::map<std::string, std::string>{{"web", "principal"}}));
}

TEST(Registry, RenameRulesAndMappings) {
  AiConfig ai = registro();
  ai.por_rol["chat"] = "a";
  ai.por_app["mail"] = "a";
  const AiConfig antes(ai);
  for (const char* taken : {"  ", "", "b", "principal", " b "}) {
    // Blank names, names taken by an entry or the principal, and a taken name padded with spaces
    // are all refused without any change.
    EXPECT_FALSE(ai.renombrar_ia("a", taken)) << taken;
    EXPECT_EQ(ai, antes);
  }
  EXPECT_FALSE(ai.renombrar_ia("nadie", "c"));
  EXPECT_EQ(ai, antes);

  EXPECT_TRUE(ai.renombrar_ia("a", "  c "));
  EXPECT_EQ(ai.ias[0].nombre, "c");
  // A rename stores the trimmed name and moves every role and application mapping along with it.
  EXPECT_EQ(ai.por_rol.at("chat"), "c");
  EXPECT_EQ(ai.por_app.at("mail"), "c");
  EXPECT_TRUE(ai.renombrar_ia("c", "c"));  // to itself: allowed, nothing changes

  EXPECT_TRUE(ai.renombrar_ia("principal", " Jefe "));
  EXPECT_EQ(ai.principal_nombre, "Jefe");
  ai.principal_nombre = "  Jefe  ";
  EXPECT_TRUE(ai.renombrar_ia("Jefe", "Jefe"));
  EXPECT_EQ(ai.principal_nombre, "Jefe");  // stored trimmed
}

TEST(Registry, SetFieldOnlyForFourFields) {
  AiConfig ai = registro();
  EXPECT_TRUE(ai.set_ia_campo("principal", "backend", " openai "));
  // Values are stored as given; only the four field names, matched exactly, are accepted.
  EXPECT_EQ(ai.llm.backend, " openai ");  // not trimmed
  EXPECT_TRUE(ai.set_ia_campo("b", "model", "m"));
  EXPECT_TRUE(ai.set_ia_campo("b", "endpoint", "e"));
  EXPECT_TRUE(ai.set_ia_campo("b", "api_key", "k"));
  EXPECT_EQ(ai.ias[1].llm.api_key, "k");
  const AiConfig antes(ai);
  EXPECT_FALSE(ai.set_ia_campo("b", "alcance", "x"));
  EXPECT_FALSE(ai.set_ia_campo("b", "Backend", "x"));
  EXPECT_FALSE(ai.set_ia_campo("nadie", "model", "x"));
  EXPECT_EQ(ai, antes);
}

TEST(Registry, PromoteSwapsWithThePrincipal) {
  AiConfig ai = registro();
  ai.por_rol["chat"] = "b";
  EXPECT_FALSE(ai.hacer_principal("principal"));
  EXPECT_FALSE(ai.hacer_principal("nadie"));
  EXPECT_TRUE(ai.hacer_principal("b"));
  EXPECT_EQ(ai.llm.backend, "y");
  EXPECT_EQ(ai.principal_nombre, "b");
  ASSERT_EQ(ai.ias.size(), 2u);
  // Promotion swaps places: the entry's settings and name become the principal's, and the old
  // principal takes the entry's position under its old label.
  EXPECT_EQ(ai.ias[1].nombre, "principal");  // at the promoted entry's position
  EXPECT_EQ(ai.ias[1].llm.backend, "deepseek");
  EXPECT_EQ(&ai.resolve("chat", std::nullopt), &ai.llm);  // the mapping now reaches the principal
  // Promoting the old principal, now an entry, swaps back and restores the original order.
  EXPECT_TRUE(ai.hacer_principal("principal"));
  EXPECT_EQ(ai.llm.backend, "deepseek");
  EXPECT_EQ(ai.nombres(), (std::vector<std::string>{"principal", "a", "b"}));
}

}  // namespace
}  // namespace druv_config
