/*
 * Times Url parsing (absolute, relative and non-ASCII host) and serialising with href, using
 * Google Benchmark. Each loop hands its result to DoNotOptimize so the compiler cannot drop the
 * work being measured.
 */
#include <benchmark/benchmark.h>

#include "support/url.h"

namespace palmora {
namespace {

void parseAbsolute(benchmark::State& state) {
  for (auto _ : state) {
    Result<Url> url =
        Url::parse("https://updates.palmora.example/desktop/%7B%7Btarget%7D%7D/latest.json?v=1.0.1");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(parseAbsolute);

void parseRelative(benchmark::State& state) {
  // The base is parsed once outside the loop, so only the resolution of the relative reference is
  // timed.
  const Url base = Url::parse("https://app.palmora.example/a/b/c").unwrap();
  for (auto _ : state) {
    Result<Url> url = Url::parse("../d/./e?q#f", &base);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(parseRelative);

void parseInternationalHost(benchmark::State& state) {
  for (auto _ : state) {
    // The literal is split because a hex escape takes in every hex digit that follows it, and the
    // next letter is a hex digit.
    Result<Url> url = Url::parse("https://b\xC3\xBC"
                                 "cher.example/");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(parseInternationalHost);

void serialise(benchmark::State& state) {
  const Url url = Url::parse("https://user:pw@app.palmora.example:8443/a/b?q=1#f").unwrap();
  for (auto _ : state)
    benchmark::DoNotOptimize(url.href());
}
BENCHMARK(serialise);

} // namespace
} // namespace palmora
