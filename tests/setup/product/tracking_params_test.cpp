/*
 * Checks the three URL rewriters. Each one inserts its parameter group right after every '?' in
 * the URL, or appends '?' plus the group when there is none. Because each call puts its group
 * ahead of what is already there, chaining client, track and then app-from leaves the last group
 * applied first in the query.
 */
#include "setup/product/tracking_params.h"

#include <gtest/gtest.h>

#include "foundation/string_helpers.h"

namespace {

TrackingValues Values() {
  TrackingValues v;
  v.brand = "Tarvex";
  v.productCode = "Lumenix";
  v.package64 = true;
  v.install = true;
  v.version = "2.4.1.8";
  return v;
}

const std::string kTrack = "c_bm=tarvex&c_app=lumenix&c_sys=x64&c_dt=click&c_wh=install&c_ad=tarvex_lumenix&c_ver=2418";

TEST(TrackingParams, InsertionRuleForEachStep) {
  struct Case {
    const char* name;
    std::string url;
    std::string client, track, appFrom;
  };
  // This is the expected client_m value: the five bytes of the machine id in Base64, then
  // URL-encoded.
  const std::string m = UrlEncode(Base64Encode(reinterpret_cast<const unsigned char*>("AA-BB"), 5));
  // With no query, the track group keeps its trailing '&'. With two '?', every parameter group is
  // inserted after each of them.
  const Case cases[] = {
      {"no ?", "http://h/p", "http://h/p?client_m=" + m, "http://h/p?" + kTrack + "&",
       "http://h/p?c_app_from=official"},
      {"one ?", "http://h/p?v=1", "http://h/p?client_m=" + m + "&v=1", "http://h/p?" + kTrack + "&v=1",
       "http://h/p?c_app_from=official&v=1"},
      {"two ?", "http://h/p?a=1?b=2", "http://h/p?client_m=" + m + "&a=1?client_m=" + m + "&b=2",
       "http://h/p?" + kTrack + "&a=1?" + kTrack + "&b=2",
       "http://h/p?c_app_from=official&a=1?c_app_from=official&b=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AppendClientParamsTo(c.url, "AA-BB", ""), c.client);
    EXPECT_EQ(AppendTrackParamsTo(c.url, Values(), false, 0, ""), c.track);
    EXPECT_EQ(AppendAppFromParamTo(c.url, "official"), c.appFrom);
  }
}

TEST(TrackingParams, TokenAppFromAndMachineIdEncoding) {
  // "+" and "/" and "=" of Base64 are percent-encoded.
  const std::string id = "\xfb\xff";
  EXPECT_EQ(AppendClientParamsTo("u", id, ""), "u?client_m=%2B%2F8%3D");
  // client_t follows client_m only when the token is not empty.
  EXPECT_EQ(AppendClientParamsTo("u", id, "tok"), "u?client_m=%2B%2F8%3D&client_t=tok");
  // An empty app-from value leaves the URL untouched.
  EXPECT_EQ(AppendAppFromParamTo("http://h/p?v=1", ""), "http://h/p?v=1");
}

TEST(TrackingParams, KindsPopupBitnessAndExistingTag) {
  TrackingValues v = Values();
  struct Case {
    bool popup;
    int kind;
    const char* suffix;
    const char* expected;
  };
  // A popup gives c_dt=popup. Kind 1 adds _thankyou, kind 2 uses a fixed tag that ignores the
  // suffix, kind 3 appends the suffix, and kind 7 ignores the suffix and keeps the bare tag.
  const Case cases[] = {
      {true, 1, "", "c_dt=popup&c_wh=install&c_ad=tarvex_lumenix_thankyou&"},
      {false, 2, "", "c_dt=click&c_wh=install&c_ad=tarvex_lumenix_intsall_old&"},
      {false, 3, "spring", "c_dt=click&c_wh=install&c_ad=tarvex_lumenix_spring&"},
      {false, 7, "spring", "c_dt=click&c_wh=install&c_ad=tarvex_lumenix&"},
  };
  for (const Case& c : cases) {
    const std::string url = AppendTrackParamsTo("u?x=1", v, c.popup, c.kind, c.suffix);
    EXPECT_NE(url.find(c.expected), std::string::npos) << url;
  }
  v.package64 = false;
  v.install = false;
  // When the URL already carries c_ad, the inserted group leaves c_ad out, and the existing value
  // stays in its place.
  const std::string url = AppendTrackParamsTo("u?x=1&c_ad=mine", v, false, 1, "");
  EXPECT_EQ(url, "u?c_bm=tarvex&c_app=lumenix&c_sys=x86&c_dt=click&c_wh=uninstall&c_ver=2418&x=1&c_ad=mine");
}

TEST(TrackingParams, ThankYouUrlInOrder) {
  const std::string page = "https://www.tarvex.example/thankyou.htm?ad=lumenix_client_thankyou&s=lumenix_client&v=2.4.1.8";
  std::string url = AppendClientParamsTo(page, "AA-BB", "T0K");
  url = AppendTrackParamsTo(url, Values(), true, 1, "");
  url = AppendAppFromParamTo(url, "official");
  const std::string m = UrlEncode(Base64Encode(reinterpret_cast<const unsigned char*>("AA-BB"), 5));
  // The groups appear in reverse call order: app-from, then track, then client, then the page's
  // own query.
  EXPECT_EQ(url,
            "https://www.tarvex.example/thankyou.htm?c_app_from=official&"
            "c_bm=tarvex&c_app=lumenix&c_sys=x64&c_dt=popup&c_wh=install&c_ad=tarvex_lumenix_thankyou&c_ver=2418&"
            "client_m=" + m + "&client_t=T0K&"
            "ad=lumenix_client_thankyou&s=lumenix_client&v=2.4.1.8");
}

}  // namespace
