#include "support/panic.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/result.h"

namespace palmora {

void panic(std::string_view message, std::source_location where) {
  std::string report = "thread panicked at ";
  report += where.file_name();
  report += ':';
  report += std::to_string(where.line());
  report += ":\n";
  report += message;
  report += '\n';
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

void panicOnError(const Error& error) {
  panic("called `Result::unwrap()` on an `Err` value: " + (error.kind.empty() ? error.message : error.kind));
}

}  // namespace palmora
