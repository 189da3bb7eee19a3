#include "vrel-socket/handshake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "vrel-socket/socket_settings.h"

namespace vrel {
namespace {

SocketSettings settings_for_checks() {
  SocketSettings settings;
  settings.token = "tok3n";
  settings.allowed_origins = {"http://127.0.0.1:8800", "vst://editor"};
  settings.port = 4711;
  return settings;
}

TEST(VrelHandshake, ChecksHostOriginAndTokenInThatOrder) {
  struct Case {
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> token;
    HandshakeVerdict verdict;
  };
  const std::string nul_host("127.0.0.1:4711\0", 15);
  const std::vector<Case> cases = {
      {"127.0.0.1:4711", std::nullopt, "tok3n", HandshakeVerdict::Accepted},
      {"localhost:4711", std::nullopt, "tok3n", HandshakeVerdict::Accepted},
      {"localhost:4711", "vst://editor", "tok3n", HandshakeVerdict::Accepted},
      {"LOCALHOST:4711", std::nullopt, "tok3n", HandshakeVerdict::HostHeader},
      // Either name without its port, or with the colon and no number.
      {"127.0.0.1", std::nullopt, "tok3n", HandshakeVerdict::HostHeader},
      {"localhost", std::nullopt, "tok3n", HandshakeVerdict::HostHeader},
      {"127.0.0.1:", std::nullopt, "tok3n", HandshakeVerdict::HostHeader},
      {"localhost:", std::nullopt, "tok3n", HandshakeVerdict::HostHeader},
      {"localhost:04711", std::nullopt, "tok3n", HandshakeVerdict::HostHeader},
      {"[::1]:4711", std::nullopt, "tok3n", HandshakeVerdict::HostHeader},
      {"127.0.0.1:4712", std::nullopt, "tok3n", HandshakeVerdict::HostHeader},
      {"127.0.0.1:4711 ", std::nullopt, "tok3n", HandshakeVerdict::HostHeader},
      {nul_host, std::nullopt, "tok3n", HandshakeVerdict::HostHeader},
      {std::nullopt, std::nullopt, "tok3n", HandshakeVerdict::HostHeader},
      // Both wrong: the Host decides.
      {"localhost:1", "http://evil.example", std::nullopt, HandshakeVerdict::HostHeader},
      {"127.0.0.1:4711", "http://127.0.0.1:8800/", "tok3n", HandshakeVerdict::Origin},
      {"127.0.0.1:4711", "", "tok3n", HandshakeVerdict::Origin},
      {"127.0.0.1:4711", "vst://editor\x7f", "tok3n", HandshakeVerdict::Origin},
      {"127.0.0.1:4711", "http://evil.example", std::nullopt, HandshakeVerdict::Origin},
      {"127.0.0.1:4711", std::nullopt, std::nullopt, HandshakeVerdict::Token},
      {"127.0.0.1:4711", std::nullopt, "tok3", HandshakeVerdict::Token},
      {"127.0.0.1:4711", std::nullopt, "tok3nn", HandshakeVerdict::Token},
      {"127.0.0.1:4711", std::nullopt, "Tok3n", HandshakeVerdict::Token},
      {"127.0.0.1:4711", std::nullopt, "", HandshakeVerdict::Token},
  };
  const SocketSettings settings = settings_for_checks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.value_or("(no host)") + " | " + c.origin.value_or("(no origin)") + " | " +
                 c.token.value_or("(no token)"));
    EXPECT_EQ(check_handshake(settings, {c.host, c.origin}, c.token), c.verdict);
  }
}

TEST(VrelHandshake, EmptyAllowListRefusesEveryOrigin) {
  SocketSettings settings = settings_for_checks();
  settings.allowed_origins.clear();
  EXPECT_EQ(check_handshake(settings, {"127.0.0.1:4711", "vst://editor"}, "tok3n"), HandshakeVerdict::Origin);
  EXPECT_EQ(check_handshake(settings, {"127.0.0.1:4711", std::nullopt}, "tok3n"), HandshakeVerdict::Accepted);
}

TEST(VrelHandshake, ReasonTexts) {
  EXPECT_EQ(verdict_reason(HandshakeVerdict::HostHeader), "host header");
  EXPECT_EQ(verdict_reason(HandshakeVerdict::Origin), "origin");
  EXPECT_EQ(verdict_reason(HandshakeVerdict::Token), "token");
  EXPECT_EQ(verdict_reason(HandshakeVerdict::Accepted), "");
}

TEST(VrelHandshake, HeaderTextIsVisibleAsciiOrTab) {
  EXPECT_TRUE(is_header_text(""));
  EXPECT_TRUE(is_header_text(" !~\t"));
  EXPECT_FALSE(is_header_text("a\x1f"));
  EXPECT_FALSE(is_header_text("a\x7f"));
  EXPECT_FALSE(is_header_text("\xc3\xa9"));
  EXPECT_FALSE(is_header_text(std::string("a\0b", 3)));
}

TEST(VrelHandshake, DecodesTheQueryAsForm) {
  struct Case {
    std::string query;
    std::optional<std::string> token;  // none: the query does not decode
    bool has_token = true;
  };
  const std::vector<Case> cases = {
      {"token=abc", "abc"},
      {"token=a%20b+c", "a b c"},
      {"token=%26%3D%25", "&=%"},
      {"token=%c3%A9", "\xc3\xa9"},
      {"token=first&token=last", "last"},
      {"a=1&&token=x&", "x"},
      {"tok%65n=x", "x"},
      {"token=", ""},
      {"token", ""},
      {"", std::nullopt, false},
      {"other=1", std::nullopt, false},
      {"token=%zz", std::nullopt},
      {"token=%4", std::nullopt},
      {"token=%", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto fields = decode_query(c.query);
    if (!c.token && c.has_token) {
      EXPECT_FALSE(fields.has_value());
      continue;
    }
    ASSERT_TRUE(fields.has_value());
    const auto found = fields->find("token");
    if (!c.has_token) {
      EXPECT_EQ(found, fields->end());
    } else {
      ASSERT_NE(found, fields->end());
      EXPECT_EQ(found->second, *c.token);
    }
  }
}

TEST(VrelHandshake, SlotsStopAtTheCapAndComeBackOnce) {
  std::atomic<std::size_t> open{0};
  std::vector<ConnectionSlot> slots;
  for (int i = 0; i < 16; ++i) {
    auto slot = ConnectionSlot::take(open, 16);
    ASSERT_TRUE(slot.has_value());
    slots.push_back(std::move(*slot));
  }
  EXPECT_FALSE(ConnectionSlot::take(open, 16).has_value());
  EXPECT_EQ(open.load(), 16u);
  slots.pop_back();
  EXPECT_EQ(open.load(), 15u);
  auto again = ConnectionSlot::take(open, 16);
  EXPECT_TRUE(again.has_value());
  again.reset();
  slots.clear();
  EXPECT_EQ(open.load(), 0u);
}

}  // namespace
}  // namespace vrel
