/*
 * Tests serveLocalAsset, the custom-protocol handler that answers webview requests from the
 * embedded asset table. handlerFor builds a LocalContentHandler from a table, the security
 * settings and the main window's origin. serve sends one request, waits on a promise for its
 * callback and checks that exactly one answer came. The tests cover path lookup and its fallbacks,
 * content types, request methods, undecodable assets as 500 answers, header order and validation,
 * CSP rewriting with nonces and hashes, the response hook, and answering from a worker thread.
 */
#include "shell/local_content_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <latch>
#include <thread>

#include "definition/build_values.h"
#include "platform/protocol_url.h"
#include "shell/local_request_path.h"
#include "shell/window_origin.h"
#include "tests/shell/asset_table_builder.h"
#include "tests/test_files.h"

namespace palmora {
namespace {

using testing::AssetTableBuilder;

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}
std::string textOf(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> offlinePage() {
  return testing::readFileBytes(PALMORA_SOURCE_DIR "/dist/index.html");
}

// The main window's origin: that of the hosted application's address.
std::string mainWindowOrigin() {
  return windowOrigin(Url::parse(build_values::kAppUrl).unwrap(), false);
}

// Every answer, success or failure, carries Access-Control-Allow-Origin set to this origin, as the
// header expectations below show.
LocalContentHandler handlerFor(const EmbeddedAssetTable& table, PageSecuritySettings security = {}) {
  auto definition = std::make_shared<AppDefinition>();
  definition->assets = table;
  definition->config.app.security = std::move(security);
  return {mainWindowOrigin(), definition, nullptr};
}

// Serves one request through the protocol handler and waits for its one answer.
LocalResponse serve(const LocalContentHandler& handler, LocalRequest request) {
  // The counter is a shared_ptr captured by value, so the callback can count calls even if it runs
  // after serve has returned.
  auto calls = std::make_shared<std::atomic<int>>(0);
  std::promise<LocalResponse> answer;
  auto answered = answer.get_future();
  serveLocalAsset(handler, std::move(request), [&answer, calls](LocalResponse response) {
    // Only the first answer fulfils the promise, because a second set_value would throw. Extra
    // answers are only counted.
    if (calls->fetch_add(1) == 0)
      answer.set_value(std::move(response));
  });
  LocalResponse response = answered.get();
  EXPECT_EQ(calls->load(), 1);
  return response;
}

LocalResponse serve(const LocalContentHandler& handler, std::string uri) {
  // A plain GET with no headers and an empty body.
  return serve(handler, LocalRequest{"GET", std::move(uri), {}, {}});
}

struct PathCase {
  std::string_view uri;
  std::string_view contentType;
};

TEST(LocalContentProtocol, EveryPathServesTheOfflinePageWithItsType) {
  const auto handler = handlerFor(compiledAssetTable());
  // The compiled table holds only /index.html, so every path falls back to the offline page.
  // Content-Type comes from the request path. A listed extension such as js or css decides first.
  // Otherwise the body's signature is sniffed, and the HTML page is typed text/html even under
  // .png or .bin. A host other than localhost falls outside the request form, so its path counts
  // as empty.
  const PathCase cases[] = {
      {"shell://localhost/", "text/html"},
      {"shell://localhost", "text/html"},
      {"shell://localhost/index.html", "text/html"},
      {"shell://localhost/index.html?x=1#top", "text/html"},
      {"shell://localhost/%69ndex.html", "text/html"},
      {"shell://localhost/index.html/", "text/html"},
      {"shell://localhost/INDEX.HTML", "text/html"},   // no such key, but the extension is lower-cased
      {"shell://localhost/about", "text/html"},        // falls back, typed by its signature
      {"shell://localhost/app.js", "text/javascript"}, // a listed extension decides first
      {"shell://localhost/style.css", "text/css"},
      {"shell://localhost/logo.png", "text/html"}, // sniffed
      {"shell://localhost/file.bin", "text/html"}, // the signature comes before the "bin" rule
      {"shell://localhost/a/b/c", "text/html"},
      {"shell://otherhost/app.js", "text/html"}, // outside the request form: the empty path
  };
  const auto page = offlinePage();
  for (const auto& c : cases) {
    const auto response = serve(handler, std::string(c.uri));
    EXPECT_EQ(response.status, 200) << c.uri;
    // Success headers are exactly these two, in this order.
    const std::vector<HttpHeader> expected{{"Access-Control-Allow-Origin", mainWindowOrigin()},
                                           {"Content-Type", std::string(c.contentType)}};
    EXPECT_EQ(response.headers, expected) << c.uri;
    EXPECT_EQ(response.body, page) << c.uri;
  }
}

TEST(LocalContentProtocol, AddressesFromTheWebViewAreServed) {
  const auto handler = handlerFor(compiledAssetTable());
  const auto response = serve(handler, *protocolFormOf("http://shell.localhost/app.js?v=2", "http", "shell"));
  EXPECT_EQ(response.header("Content-Type"), "text/javascript");
  EXPECT_EQ(response.body, offlinePage());
}

TEST(LocalContentProtocol, AnyMethodGetsTheSameAnswer) {
  const auto handler = handlerFor(compiledAssetTable());
  const auto get = serve(handler, "shell://localhost/about");
  // The method, the request headers and the body do not change the answer: each one must equal the
  // plain GET.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "HEAD", "PATCH"}) {
    const auto response =
        serve(handler, LocalRequest{method,
                                    "shell://localhost/about",
                                    {{"Content-Type", "application/json"}, {"Origin", "null"}},
                                    bytesOf("{\"a\":1}")});
    EXPECT_EQ(response.status, get.status) << method;
    EXPECT_EQ(response.headers, get.headers) << method;
    EXPECT_EQ(response.body, get.body) << method;
  }
}

struct FailureCase {
  std::string_view uri;
  std::string_view body;
};

TEST(LocalContentProtocol, TableWhoseOnlyStreamDoesNotDecodeAnswersNotFound) {
  AssetTableBuilder builder;
  // The only entry cannot be decoded, so every lookup fails, including the fallback to the index
  // page.
  const auto table = builder.stored("/index.html", bytesOf("\x1b\x44\x01 not a whole stream")).build();
  const auto handler = handlerFor(table);
  // The message names the percent-decoded path without its leading slash, and the root is reported
  // as index.html. "%FF" is not valid UTF-8, so it is reported as the replacement character.
  const FailureCase cases[] = {
      {"shell://localhost/", "asset not found: index.html"},
      {"shell://localhost", "asset not found: index.html"},
      {"shell://localhost/about", "asset not found: about"},
      {"shell://localhost/%69ndex.html", "asset not found: index.html"},
      {"shell://localhost/%FF", "asset not found: \xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    const auto response = serve(handler, std::string(c.uri));
    EXPECT_EQ(response.status, 500) << c.uri;
    // On failure Content-Type comes before the origin header, the reverse of a successful answer.
    const std::vector<HttpHeader> expected{{"Content-Type", "text/plain"},
                                           {"Access-Control-Allow-Origin", mainWindowOrigin()}};
    EXPECT_EQ(response.headers, expected) << c.uri;
    EXPECT_EQ(textOf(response.body), c.body) << c.uri;
  }
}

TEST(LocalContentProtocol, LookupTriesThePathThenPageThenFolderIndexThenTheIndexPage) {
  AssetTableBuilder builder;
  const auto table = builder.page("/index.html", "<p>index</p>")
                         .page("/exact", "exact")
                         .page("/about.html", "<p>about</p>")
                         .page("/docs/index.html", "<p>docs</p>")
                         .page("/app.js", "let x = 1;")
                         .build();
  const auto handler = handlerFor(table);
  // The lookup order is: the exact key, then the key plus ".html", then the key plus
  // "/index.html", and finally "/index.html". "/docs/" reaches the docs index because its trailing
  // slash is dropped. "a%5Cb" decodes to a backslash, which matches no key, so it falls back to
  // the index page.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"shell://localhost/exact", "exact"},        {"shell://localhost/about", "<p>about</p>"},
      {"shell://localhost/docs", "<p>docs</p>"},   {"shell://localhost/docs/", "<p>docs</p>"},
      {"shell://localhost/app.js", "let x = 1;"},  {"shell://localhost/missing.js", "<p>index</p>"},
      {"shell://localhost/a%5Cb", "<p>index</p>"},
  };
  for (const auto& [uri, body] : cases)
    EXPECT_EQ(textOf(serve(handler, std::string(uri)).body), body) << uri;
  // The type follows the request path, not the served key.
  EXPECT_EQ(serve(handler, "shell://localhost/missing.js").header("Content-Type"), "text/javascript");
  EXPECT_EQ(serve(handler, "shell://localhost/exact").header("Content-Type"), "text/html");
}

TEST(LocalContentProtocol, EarlierFallbacksWinOverLaterOnes) {
  AssetTableBuilder builder;
  const auto table = builder.page("/index.html", "<p>index</p>")
                         .page("/x", "x")
                         .page("/x.html", "<p>x page</p>")
                         .page("/x/index.html", "<p>x folder</p>")
                         .page("/y.html", "<p>y page</p>")
                         .page("/y/index.html", "<p>y folder</p>")
                         .build();
  const auto handler = handlerFor(table);
  // The exact key beats both the ".html" page and the folder index.
  EXPECT_EQ(textOf(serve(handler, "shell://localhost/x").body), "x");
  EXPECT_EQ(textOf(serve(handler, "shell://localhost/y").body), "<p>y page</p>");
  // A trailing slash is dropped before the suffixes are tried, so "/y/" finds y.html before
  // y/index.html.
  EXPECT_EQ(textOf(serve(handler, "shell://localhost/y/").body), "<p>y page</p>");
}

// Whether bytes are read as UTF-8 follows the key that served them, not the request path.
TEST(LocalContentProtocol, ThePageFoundForAPathIsReadAsHtml) {
  AssetTableBuilder builder;
  const auto table = builder.page("/about.html", "<p>a\xff</p>").page("/raw", "a\xff").build();
  const auto handler = handlerFor(table);
  // "/about" is served from /about.html, so its body is read as UTF-8, and the invalid byte
  // becomes the replacement character. "/raw" has no .html key, so its bytes pass through
  // unchanged.
  EXPECT_EQ(textOf(serve(handler, "shell://localhost/about").body), "<p>a\xef\xbf\xbd</p>");
  EXPECT_EQ(textOf(serve(handler, "shell://localhost/raw").body), "a\xff");
}

TEST(LocalContentProtocol, HtmlPagesAreReadAsUtf8AndOtherAssetsAsBytes) {
  AssetTableBuilder builder;
  const auto table = builder
                         .page("/index.html", "<p>a\xff"
                                              "b</p>")
                         .page("/data.bin", "a\xff"
                                            "b")
                         .build();
  const auto handler = handlerFor(table);
  EXPECT_EQ(textOf(serve(handler, "shell://localhost/").body), "<p>a\xef\xbf\xbd"
                                                               "b</p>");
  EXPECT_EQ(textOf(serve(handler, "shell://localhost/data.bin").body), "a\xff"
                                                                       "b");
  // A .bin path whose body does not look like HTML is typed as a byte stream. Compare file.bin
  // above, which carried the HTML page.
  EXPECT_EQ(serve(handler, "shell://localhost/data.bin").header("Content-Type"), "application/octet-stream");
}

TEST(LocalContentProtocol, CustomHeadersGoFirstInTheirFixedOrder) {
  PageSecuritySettings security;
  auto& h = security.headers;
  h.shellCustomHeader = std::string("custom");
  h.xContentTypeOptions = std::string("nosniff");
  // The fields are set in a different order from the one expected below, so the output order
  // belongs to the handler.
  h.timingAllowOrigin = std::vector<std::string>{"https://a.example", "https://b.example"};
  h.serviceWorkerAllowed = std::string("/");
  h.permissionsPolicy = std::map<std::string, std::string>{{"geolocation", "()"}, {"camera", "(self)"}};
  h.crossOriginResourcePolicy = std::string("same-site");
  h.crossOriginOpenerPolicy = std::string("same-origin");
  h.crossOriginEmbedderPolicy = std::string("require-corp");
  h.accessControlMaxAge = std::string("600");
  h.accessControlExposeHeaders = std::vector<std::string>{"X-One"};
  h.accessControlAllowMethods = std::vector<std::string>{"GET", "POST"};
  // An empty list is still sent, as a header with an empty value.
  h.accessControlAllowHeaders = std::vector<std::string>{};
  h.accessControlAllowCredentials = std::string("true");
  const auto response = serve(handlerFor(compiledAssetTable(), security), "shell://localhost/");

  // Lists are joined with ", ". Permissions-Policy entries are written as "name value" and joined
  // with "; ", in std::map key order, which puts camera before geolocation. The configured headers
  // come first, then the origin header, then Content-Type.
  const std::vector<HttpHeader> expected{
      {"Access-Control-Allow-Credentials", "true"},
      {"Access-Control-Allow-Headers", ""},
      {"Access-Control-Allow-Methods", "GET, POST"},
      {"Access-Control-Expose-Headers", "X-One"},
      {"Access-Control-Max-Age", "600"},
      {"Cross-Origin-Embedder-Policy", "require-corp"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-site"},
      {"Permissions-Policy", "camera (self); geolocation ()"},
      {"Service-Worker-Allowed", "/"},
      {"Timing-Allow-Origin", "https://a.example, https://b.example"},
      {"X-Content-Type-Options", "nosniff"},
      {"Shell-Custom-Header", "custom"},
      {"Access-Control-Allow-Origin", mainWindowOrigin()},
      {"Content-Type", "text/html"},
  };
  EXPECT_EQ(response.headers, expected);
}

TEST(LocalContentProtocol, HeaderValueThatCannotBeSentFailsTheWholeAnswer) {
  PageSecuritySettings security;
  security.headers.xContentTypeOptions = std::string("nosniff");
  // CR LF cannot appear in a header value, so this value cannot be sent.
  security.headers.shellCustomHeader = std::string("a\r\nSet-Cookie: x=1");
  const auto response = serve(handlerFor(compiledAssetTable(), security), "shell://localhost/");
  // One bad value fails the whole answer: the valid nosniff header is dropped along with the body.
  EXPECT_EQ(response.status, 500);
  const std::vector<HttpHeader> expected{{"Content-Type", "text/plain"},
                                         {"Access-Control-Allow-Origin", mainWindowOrigin()}};
  EXPECT_EQ(response.headers, expected);
  EXPECT_EQ(textOf(response.body), "invalid value for header Shell-Custom-Header");
}

TEST(LocalContentProtocol, NoPolicyIsSentWithoutAConfiguredOne) {
  const auto response = serve(handlerFor(compiledAssetTable()), "shell://localhost/");
  EXPECT_FALSE(response.header("Content-Security-Policy").has_value());
}

// A page with nonce placeholders, served under a configured policy with counted nonces.
struct PolicyFixture {
  // The builder is kept as a member beside the table built from it.
  AssetTableBuilder builder;
  EmbeddedAssetTable table;

  PolicyFixture() {
    // The page has two script placeholders and one style placeholder. app.js contains the
    // placeholder text too, to show that non-HTML assets are left alone.
    table = builder
                .page("/index.html", "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script>"
                                     "<style nonce=\"__SHELL_STYLE_NONCE__\"></style>"
                                     "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script>")
                .page("/app.js", "// __SHELL_SCRIPT_NONCE__")
                .globalHash(CspHashKind::Style, "'sha256-globalstyle'")
                .pageHashes("/index.html", {{CspHashKind::Script, "'sha256-pagescript'"}})
                .build();
  }

  LocalResponse serve(std::string policy, CspModificationSwitch stop,
                      std::string uri = "shell://localhost/") {
    PageSecuritySettings security;
    security.csp = std::move(policy);
    security.disableCspModification = std::move(stop);
    auto handler = handlerFor(table, security);
    // The counter starts at 100, so the nonces drawn are 101, 102 and so on, in order. This
    // replaces the system nonces and makes the results predictable.
    auto counter = std::make_shared<std::uint64_t>(100);
    handler.nextNonce = [counter]() -> Result<std::uint64_t> { return ++*counter; };
    // The qualified name reaches the free serve function, which this member of the same name would
    // otherwise hide.
    return palmora::serve(handler, std::move(uri));
  }
};

struct PolicyCase {
  const char* name;
  std::string policy;
  // Either a flag that stops every change, or a list of directive names to leave alone.
  CspModificationSwitch stop;
  std::string expectedPolicy;
  std::string expectedPage;
};

TEST(LocalContentProtocol, ConfiguredPolicyGetsNoncesAndHashes) {
  const std::string untouchedPage =
      "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script><style nonce=\"__SHELL_STYLE_NONCE__\"></style>"
      "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script>";
  // In the first case, script placeholders are numbered first, taking 101 and 102, and the style
  // placeholder then takes 103. script-src keeps its 'none' and gains 'self', its nonces and the
  // page's script hash. style-src does not exist yet, so it is added with 'self', its nonce and
  // the global style hash. Hashes go only to the directive of their kind.
  const PolicyCase cases[] = {
      {"directives get self, nonces, then hashes", "default-src 'self'; script-src 'none'", false,
       "default-src 'self'; script-src 'none' 'self' 'nonce-101' 'nonce-102' 'sha256-pagescript'; "
       "style-src 'self' 'nonce-103' 'sha256-globalstyle'",
       "<script nonce=\"101\"></script><style nonce=\"103\"></style><script nonce=\"102\"></script>"},
      {"self is not added twice; a later directive replaces an earlier",
       "script-src a;  script-src  'self'  b ;", false,
       "script-src 'self' b 'nonce-101' 'nonce-102' 'sha256-pagescript'; "
       "style-src 'self' 'nonce-103' 'sha256-globalstyle'",
       "<script nonce=\"101\"></script><style nonce=\"103\"></style><script nonce=\"102\"></script>"},
      {"the flag stops every change", "default-src 'none'", true, "default-src 'none'", untouchedPage},
      {"the list stops the directives it names", "default-src 'none'", std::vector<std::string>{"script-src"},
       "default-src 'none'; style-src 'self' 'nonce-101' 'sha256-globalstyle'",
       "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script><style nonce=\"101\"></style>"
       "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script>"},
  };
  for (const auto& c : cases) {
    PolicyFixture fixture;
    const auto response = fixture.serve(c.policy, c.stop);
    EXPECT_EQ(response.status, 200) << c.name;
    EXPECT_EQ(response.header("Content-Security-Policy"), c.expectedPolicy) << c.name;
    EXPECT_EQ(textOf(response.body), c.expectedPage) << c.name;
    // The policy header is appended after all other headers.
    EXPECT_EQ(response.headers.back().name, "Content-Security-Policy") << c.name;
  }
}

TEST(LocalContentProtocol, PolicyOnlyForHtmlPages) {
  PolicyFixture fixture;
  // app.js is not an HTML page, so no policy is sent and its placeholder text stays as it is.
  const auto response = fixture.serve("default-src 'self'", false, "shell://localhost/app.js");
  EXPECT_FALSE(response.header("Content-Security-Policy").has_value());
  EXPECT_EQ(textOf(response.body), "// __SHELL_SCRIPT_NONCE__");
}

TEST(LocalContentProtocol, EveryAnswerGetsFreshSystemNonces) {
  AssetTableBuilder builder;
  // The placeholder is the whole page, so the served body is exactly the nonce that was drawn.
  const auto table = builder.page("/index.html", "__SHELL_SCRIPT_NONCE__").build();
  PageSecuritySettings security;
  security.csp = "script-src 'self'";
  const auto handler = handlerFor(table, security);
  const auto first = serve(handler, "shell://localhost/");
  const auto second = serve(handler, "shell://localhost/");
  // Without nextNonce, two answers draw different nonces. The nonce placed in the page matches the
  // one in the policy and is made only of digits.
  EXPECT_NE(first.body, second.body);
  EXPECT_EQ(first.header("Content-Security-Policy"), "script-src 'self' 'nonce-" + textOf(first.body) + "'");
  EXPECT_EQ(textOf(first.body).find_first_not_of("0123456789"), std::string::npos);
}

TEST(LocalContentProtocol, ResponseHookSeesTheRequestAndMayChangeTheAnswer) {
  auto handler = handlerFor(compiledAssetTable());
  // The hook runs after the answer is built. It receives the request and may add headers and
  // change the status.
  handler.responseHook = [](const LocalRequest& request, LocalResponse& response) {
    response.headers.push_back({"X-Seen-Uri", request.uri});
    response.status = 203;
  };
  const auto response = serve(handler, "shell://localhost/app.js");
  EXPECT_EQ(response.status, 203);
  EXPECT_EQ(response.header("X-Seen-Uri"), "shell://localhost/app.js");
}

TEST(LocalContentProtocol, HandlerReturnsAtOnceAndAnswersFromAWorker) {
  auto handler = handlerFor(compiledAssetTable());
  std::latch returned(1);
  // The hook blocks until the test thread counts down. If serveLocalAsset ran the hook on the
  // calling thread, it would never return, and count_down would never be reached.
  handler.responseHook = [&returned](const LocalRequest&, LocalResponse&) { returned.wait(); };
  std::promise<std::thread::id> answeredOn;
  auto thread = answeredOn.get_future();
  serveLocalAsset(handler, LocalRequest{"GET", "shell://localhost/", {}, {}},
                  [&answeredOn](LocalResponse) { answeredOn.set_value(std::this_thread::get_id()); });
  returned.count_down(); // reached only because the handler did not wait for the answer
  // The answer must come from a thread other than the caller's.
  EXPECT_NE(thread.get(), std::this_thread::get_id());
}

TEST(LocalContentProtocol, ManyRequestsAtOnceEachGetOneAnswer) {
  const auto handler = handlerFor(compiledAssetTable());
  constexpr int kRequests = 64;
  std::atomic<int> answers{0};
  std::latch done(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    // 64 requests with distinct .js paths are all started before any answer is awaited. Each must
    // be answered with the offline page and a 200 status.
    serveLocalAsset(handler, LocalRequest{"GET", "shell://localhost/" + std::to_string(i) + ".js", {}, {}},
                    [&](LocalResponse response) {
                      if (response.status == 200 && response.body == offlinePage())
                        answers.fetch_add(1);
                      done.count_down();
                    });
  }
  // done.wait returns only after every callback has counted down, whatever order they finish in.
  done.wait();
  EXPECT_EQ(answers.load(), kRequests);
}

} // namespace
} // namespace palmora
