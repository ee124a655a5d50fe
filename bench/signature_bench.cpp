// Verifying a 256 MiB prehashed release in memory, beside the minisign tool verifying the same
// file in the same run, turn about. Counters: each side's median seconds per verification, their
// ratio (ours / minisign) and this process's peak resident memory next to the payload's size.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/update/minisign_tool.h"
#include "update/signature_verification.h"

namespace palmora {
namespace {

constexpr std::size_t kPayloadSize = std::size_t{256} << 20;

// A signed release in a temporary folder, kept in memory as the update task holds it.
struct SignedRelease {
  MinisignKeys keys;
  std::vector<std::uint8_t> payload;
  std::string publicKey, signature;

  SignedRelease() {
    payload.resize(kPayloadSize);
    std::uint64_t state = 0x9E3779B97F4A7C15u; // splitmix64: incompressible, reproducible
    for (std::size_t i = 0; i + 8 <= payload.size(); i += 8) {
      std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
      z ^= z >> 31;
      std::memcpy(payload.data() + i, &z, 8);
    }
    std::ofstream(file(), std::ios::binary)
        .write(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (!keys.generate("release"))
      std::abort();
    publicKey = keys.publicKey("release");
    signature = keys.sign("release", file(), "timestamp:1\tfile:release.exe\tversion:1.2.0");
    if (signature.empty())
      std::abort();
  }

  std::filesystem::path file() const { return keys.folder() / "release.exe"; }
};

double secondsOf(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Medians, so that a busy moment on the machine hits neither side's figure much.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void VerifyPrehashedBesideMinisign(benchmark::State& state) {
  static const SignedRelease release;
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    bool minisignOk = false;
    theirs.push_back(secondsOf([&] {
      minisignOk = runMinisign(
          {"-V", "-q", "-m", release.file().string(), "-p", release.keys.publicKeyFile("release").string()});
    }));
    bool oursOk = false;
    ours.push_back(secondsOf([&] {
      oursOk = verifyReleaseSignature({release.publicKey, release.signature, "1.2.0", false}, release.payload)
                   .ok();
    }));
    if (!oursOk || !minisignOk)
      state.SkipWithError("a verification failed");
    state.SetIterationTime(ours.back());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peakMiB = usage.ru_maxrss / 1024.0;
  state.counters["ours_median_s"] = median(ours);
  state.counters["minisign_median_s"] = median(theirs);
  state.counters["ratio"] = median(ours) / median(theirs);
  state.counters["peak_MiB"] = peakMiB;
  state.counters["over_payload_MiB"] = peakMiB - static_cast<double>(kPayloadSize >> 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadSize));
}
BENCHMARK(VerifyPrehashedBesideMinisign)->UseManualTime()->Iterations(16)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace palmora
