/*
 * Checks key derivation and signing against the RFC 8032 vectors. It also checks that a zero seed,
 * altered signatures and invalid keys are refused, that a moved-from key pair keeps no usable
 * secret, and what the hash function gives for empty input.
 */
#include "format/firma.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/cable.hpp"

namespace {

// Reads two hex digits at a time. A lone trailing digit is ignored, and std::stoi throws on a pair
// that is not hex.
std::vector<std::uint8_t> hex(const std::string& s) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

// Bytes past the decoded hex stay zero, so a shorter string gives a zero-padded array.
template <std::size_t N>
std::array<std::uint8_t, N> arr(const std::string& s) {
  auto v = hex(s);
  std::array<std::uint8_t, N> a{};
  std::copy(v.begin(), v.end(), a.begin());
  return a;
}

// Each field of one vector is a hex string; an empty message string decodes to no bytes.
struct Vector {
  const char* semilla;
  const char* publica;
  const char* mensaje;
  const char* firma;
};

// RFC 8032, section 7.1, tests 1 to 3.
const Vector RFC8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6594a7c15e9716ed28dc027beceea1ec40a"},
};

// Signing is deterministic, so the signature must equal the vector byte for byte, not merely
// verify.
TEST(Firma, MatchesTheRfc8032Vectors) {
  for (const auto& v : RFC8032) {
    auto par = firma::ParClaves::desde_semilla(arr<32>(v.semilla));
    ASSERT_TRUE(par.has_value());
    EXPECT_EQ(par->publica(), arr<32>(v.publica));
    const auto mensaje = hex(v.mensaje);
    const auto f = par->firmar(mensaje);
    EXPECT_EQ(f, arr<64>(v.firma));
    EXPECT_TRUE(firma::verificar(par->publica(), mensaje, f));
  }
}

TEST(Firma, RefusesTheZeroSeedAndBadSignatures) {
  EXPECT_FALSE(firma::ParClaves::desde_semilla(firma::Semilla{}).has_value());

  const auto& v = RFC8032[1];
  const auto clave = arr<32>(v.publica);
  auto f = arr<64>(v.firma);
  const auto mensaje = hex(v.mensaje);
  // The right signature over a different message fails, and so does the right message once one
  // signature bit is flipped.
  EXPECT_FALSE(firma::verificar(clave, hex("73"), f));
  f[10] ^= 1;
  EXPECT_FALSE(firma::verificar(clave, mensaje, f));
  // A key that is not a curve point, and one of small order, are refused rather than trusted.
  firma::ClavePublica basura{};
  basura.fill(0xff);
  EXPECT_FALSE(firma::verificar(basura, mensaje, arr<64>(v.firma)));
  EXPECT_FALSE(firma::verificar(firma::ClavePublica{}, mensaje, arr<64>(v.firma)));
}

TEST(Firma, MovedFromKeyPairHoldsNoSecret) {
  auto par = firma::ParClaves::desde_semilla(arr<32>(RFC8032[0].semilla));
  ASSERT_TRUE(par.has_value());
  // Moving out leaves the optional par still engaged, so it can be called below.
  firma::ParClaves otro = std::move(*par);
  EXPECT_EQ(otro.publica(), arr<32>(RFC8032[0].publica));
  // The moved-from pair signs with a zeroed secret key, so its signature no longer verifies.
  const auto f = par->firmar(hex("72"));
  EXPECT_FALSE(firma::verificar(otro.publica(), hex("72"), f));
}

// Hashing the empty input must give this fixed 32-byte digest.
TEST(Cable, HashesWithBlake3) {
  const auto h = cable::hash({});
  EXPECT_EQ(h, arr<32>("af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"));
}

}  // namespace
