// Cost of the grant check that every bridge call goes through.

#include <benchmark/benchmark.h>

#include "definition/command_grant_table.h"
#include "shell/command_dispatch.h"
#include "shell/command_grant_check.h"
#include "shell/origin_classification.h"

namespace palmora {
namespace {

// Measures the command grant check three ways: resolving a command for a local page, running the
// full check and dispatch for an https page with a registry that finds no plugins, and building
// the grant table from the permission catalogue. The first two share one grant, built on first
// use, so building the table stays out of their timings. The third rebuilds the table on every
// iteration.
const LockedCommandGrant& clientGrant() {
  static const LockedCommandGrant grant(buildCommandGrantTable(buildPermissionCatalogue()));
  return grant;
}

void resolveGranted(benchmark::State& state) {
  const Url page = Url::parse("http://shell.localhost/index.html").unwrap();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        clientGrant().resolve("plugin:window|title", OriginKind::Local, page, "main", "main"));
  }
}
BENCHMARK(resolveGranted);

void refuseHostedPage(benchmark::State& state) {
  // Returning null for every name keeps the lookup from reaching any plugin's code, so only the
  // check and dispatch path is timed.
  class NoPlugins : public PluginRegistry {
    std::shared_ptr<Plugin> findPlugin(std::string_view) const override { return nullptr; }
  } plugins;
  NoAppCommands app;
  const Url page = Url::parse("https://app.palmora.example/ledger").unwrap();
  // classifyOrigin runs once, outside the loop, so its cost is not in the figure.
  const BridgeCommand call{"plugin:window|title", nullptr, classifyOrigin(page, false), page, "main", "main"};
  for (auto _ : state) {
    checkAndDispatch(clientGrant(), plugins, app, call,
                     [](Result<nlohmann::json> outcome) { benchmark::DoNotOptimize(outcome); });
  }
}
BENCHMARK(refuseHostedPage);

void buildGrant(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(buildCommandGrantTable(buildPermissionCatalogue()));
}
BENCHMARK(buildGrant);

} // namespace
} // namespace palmora
