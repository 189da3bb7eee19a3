#include "host/product_info.h"

#include <gtest/gtest.h>

namespace host {
namespace {

ProductDescriptor about_product() {
  ProductDescriptor d;
  d.id = "plinthwork-norb44";
  d.name = "Norb44";
  d.vendor = "Velmor";
  d.version = "1.0.1";
  d.url = "https://example.invalid";
  return d;
}

TEST(ProductInfo, ExtraEntriesJoinAndWinOverTheDefinitions) {
  const ProductDescriptor d = about_product();
  const nlohmann::json base = {{"id", "plinthwork-norb44"},
                               {"name", "Norb44"},
                               {"vendor", "Velmor"},
                               {"version", "1.0.1"},
                               {"url", "https://example.invalid"}};
  EXPECT_EQ(product_info_json(d, nullptr), base);
  EXPECT_EQ(product_info_json(d, nlohmann::json::array({1, 2})), base);
  nlohmann::json merged = base;
  merged["built"] = "2026-01-05";
  merged["name"] = "Norb44 (debug)";
  EXPECT_EQ(product_info_json(d, {{"built", "2026-01-05"}, {"name", "Norb44 (debug)"}}), merged);
}

// The provider is process-wide and the first one stays: this is the only
// test of the program that installs one.
TEST(ProductInfo, FirstProviderStays) {
  // Static: the provider outlives the test.
  static int calls = 0;
  set_product_info_provider([] {
    ++calls;
    return nlohmann::json{{"built", "first"}};
  });
  set_product_info_provider([] { return nlohmann::json{{"built", "second"}}; });
  const ProductDescriptor d = about_product();
  EXPECT_EQ(product_info_json(d)["built"], "first");
  // Asked anew on every call.
  EXPECT_EQ(product_info_json(d)["built"], "first");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace host
