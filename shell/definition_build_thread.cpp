/*
 * Runs one piece of work on a new thread with an 8 MiB stack and the definition-build name, and
 * blocks the caller until it finishes. Any failure to prepare or create the thread ends the
 * process through panic.
 */
#include "shell/definition_build_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

#include "support/panic.h"

namespace palmora {
namespace {

void* runWork(void* argument) {
  prepareCurrentThread(kDefinitionBuildThreadName);
  (*static_cast<const std::function<void()>*>(argument))();
  return nullptr;
}

[[noreturn]] void failToCreate(int code) {
  panic("unable to create thread with 8MiB stack: " + std::string(std::strerror(code)) + " (os error " +
        std::to_string(code) + ")");
}

} // namespace

void runOnDefinitionBuildThread(const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (int code = ::pthread_attr_init(&attributes); code != 0)
    failToCreate(code);
  if (int code = ::pthread_attr_setstacksize(&attributes, kDefinitionBuildStackSize); code != 0)
    failToCreate(code);
  pthread_t thread;
  // pthread_create takes a non-const pointer; runWork casts it back to const, and the join below
  // keeps `work` alive for the thread's whole run.
  int code = ::pthread_create(&thread, &attributes, runWork, const_cast<std::function<void()>*>(&work));
  ::pthread_attr_destroy(&attributes);
  if (code != 0)
    failToCreate(code);
  ::pthread_join(thread, nullptr);
}

} // namespace palmora
