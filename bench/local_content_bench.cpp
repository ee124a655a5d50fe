// One request for the offline page: decode, sniff and headers, on the calling thread and
// through the async runtime.

#include <benchmark/benchmark.h>

#include <future>
#include <memory>

#include "definition/build_values.h"
#include "shell/local_content_protocol.h"
#include "shell/window_origin.h"

namespace palmora {
namespace {

LocalContentHandler offlinePageHandler() {
  auto definition = std::make_shared<AppDefinition>();
  definition->assets = compiledAssetTable();
  return {windowOrigin(Url::parse(build_values::kAppUrl).unwrap(), false), definition, nullptr};
}

// "/about" takes every fallback and is typed by its signature: the longest road.
void BM_AnswerOfflinePage(benchmark::State& state) {
  const auto handler = offlinePageHandler();
  const LocalRequest request{"GET", "shell://localhost/about", {}, {}};
  for (auto _ : state) {
    LocalResponse response = answerLocalRequest(handler, request);
    benchmark::DoNotOptimize(response);
  }
}
// Medians over repeated runs, so that a busy moment on the machine does not make the figure.
BENCHMARK(BM_AnswerOfflinePage)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ServeOfflinePageThroughRuntime(benchmark::State& state) {
  const auto handler = offlinePageHandler();
  for (auto _ : state) {
    std::promise<LocalResponse> answer;
    auto answered = answer.get_future();
    serveLocalAsset(handler, LocalRequest{"GET", "shell://localhost/about", {}, {}},
                    [&answer](LocalResponse response) { answer.set_value(std::move(response)); });
    benchmark::DoNotOptimize(answered.get());
  }
}
// The answer is made on a worker: wall-clock time is the figure that counts.
BENCHMARK(BM_ServeOfflinePageThroughRuntime)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
} // namespace palmora
