/*
 * Keeps stamped JSON records in a bounded ring, and masks secrets in text bound for a log. Records
 * enter through record_with_id, which numbers and appends them under one lock, so the order in the
 * ring is the order of the numbers. redact_summary shares no state with the ring: it walks the
 * text word by word, carrying over only whether the next word is a secret, then trims and cuts the
 * result.
 */
#include "vrel-socket/net_tap.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "common/lower_case.h"
#include "common/text.h"
#include "common/ulid.h"

namespace vrel {

NetTap::NetTap(std::string origin, std::size_t capacity, TapSwitch state)
    : origin_(std::move(origin)), capacity_(capacity), enabled_(state == TapSwitch::On) {}

std::optional<std::string> NetTap::record(nlohmann::json value) { return record_with_id(std::move(value), std::nullopt); }

namespace {

std::uint64_t wall_clock_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A system clock set before the epoch gives 0 instead of wrapping to a huge unsigned number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::optional<std::string> NetTap::record_with_id(nlohmann::json value, std::optional<std::string> id) {
  // A poisoned lock only means another record was being kept when something
  // failed; the ring is still a ring of whole records.
  auto state = state_.lock();
  if (!enabled_) return std::nullopt;
  std::string kept_id = id ? std::move(*id) : new_ulid_text();
  if (!value.is_object()) return std::nullopt;
  ++state->seq;
  // An `id` or `seq` the value brings along is overwritten, while its own `ts` stays. The first
  // record kept gets number 1.
  value["id"] = kept_id;
  value["seq"] = state->seq;
  if (!value.contains("ts")) value["ts"] = wall_clock_ms();
  state->records.push_back(std::move(value));
  // With a capacity of 3, the fourth record pushes out the first and `dropped` becomes 1. With a
  // capacity of 0 the new record itself goes at once, though its identifier is still returned.
  while (state->records.size() > capacity_) {
    state->records.pop_front();
    ++state->dropped;
  }
  return kept_id;
}

// Returns a copy made while the lock is held, so the caller can read it while other threads go on
// recording.
std::deque<nlohmann::json> NetTap::records() { return state_.lock()->records; }
std::uint64_t NetTap::seq() { return state_.lock()->seq; }
std::uint64_t NetTap::dropped() { return state_.lock()->dropped; }

std::string new_ulid_text() { return common::Ulid::new_ulid().to_string(); }

// ---- redact_summary ---------------------------------------------------------

namespace {

// Entries here and in kSchemeWords must be lower case, since they are compared with lowered text.
constexpr std::array<std::string_view, 11> kSensitiveKeys = {
    "authorization", "cookie", "token", "secret", "password", "apikey",
    "jwt", "session", "signature", "sig", "credential"};
// Words after which the next word is the secret itself: "Bearer abc".
constexpr std::array<std::string_view, 5> kSchemeWords = {"jwt", "basic", "token", "bearer", "digest"};
constexpr std::string_view kKeyJoiners = " -.[]_";
constexpr std::string_view kClosers = "),;]}";
constexpr std::string_view kRedacted = "[redacted]";

// "abc)," becomes "abc"; a word made of closers alone becomes empty.
std::string_view without_closers(std::string_view word) {
  const std::size_t end = word.find_last_not_of(kClosers);
  return end == std::string_view::npos ? std::string_view() : word.substr(0, end + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_scheme_word(std::string_view text) {
  const std::string lower = ascii_lower(text);
  return std::find(kSchemeWords.begin(), kSchemeWords.end(), lower) != kSchemeWords.end();
}

// "x-api-token" and "Session_ID.sig" are sensitive, "tokens" and
// "mytoken" are not: a listed word counts inside a key only where a
// separator sets it off in front.
bool is_sensitive_key(std::string_view key) {
  const std::string lower = common::full_lower_case(key);
  for (std::string_view word : kSensitiveKeys) {
    if (lower == word) return true;
    // The search starts at 1 so that there is a character in front to look at. In "x-api-token"
    // the word is found at 6 and the "-" at 5 makes the key sensitive.
    for (std::size_t at = lower.find(word, 1); at != std::string::npos; at = lower.find(word, at + 1)) {
      if (kKeyJoiners.find(lower[at - 1]) != std::string_view::npos) return true;
    }
  }
  return false;
}

std::u32string trimmed(std::u32string text) {
  const auto first = std::find_if_not(text.begin(), text.end(), common::is_white_space);
  // The backward search stops at `first`, so text that is all white space gives an empty range,
  // not a reversed one.
  const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), common::is_white_space).base();
  return {first, last};
}

}  // namespace

std::string redact_summary(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // True while the next word that is not empty has to be masked.
  bool pending = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = text.find(' ', start);
    // Two spaces in a row give an empty word, which is copied as it is and leaves `pending` alone:
    // in "token:  abc" the "abc" is still masked.
    const std::string_view word = text.substr(start, space == std::string_view::npos ? space : space - start);
    if (start != 0) out.push_back(' ');

    if (pending && !word.empty()) {
      out += kRedacted;
      // A scheme word is masked too and passes the flag on: "Authorization: Bearer abc" becomes
      // "Authorization: [redacted] [redacted]".
      pending = is_scheme_word(without_closers(word));
    } else {
      // "=" is tried before ":", so "token=a:b" splits into the key "token" and the value "a:b".
      std::size_t separator = word.find('=');
      if (separator == std::string_view::npos) separator = word.find(':');
      if (separator == std::string_view::npos || !is_sensitive_key(word.substr(0, separator))) {
        out += word;
      } else if (separator + 1 == word.size()) {
        out += word;
        pending = true;
      } else {
        const std::string_view value = word.substr(separator + 1);
        const std::string_view bare = without_closers(value);
        out += word.substr(0, separator + 1);
        // "token=abc)," becomes "token= [redacted]),". The space leaves "token=" as a word of its
        // own, so a second pass over the result still sees the key and masks what follows.
        out += ' ';
        out += kRedacted;
        out += value.substr(bare.size());
        pending = is_scheme_word(bare);
      }
    }

    if (space == std::string_view::npos) break;
    start = space + 1;
  }

  // Cut by code points and not by bytes, so that no UTF-8 sequence is split at the limit.
  std::u32string chars = trimmed(common::utf8_to_utf32(out));
  if (chars.size() > kSummaryMaxChars) chars.resize(kSummaryMaxChars);
  return common::utf32_to_utf8(chars);
}

}  // namespace vrel
