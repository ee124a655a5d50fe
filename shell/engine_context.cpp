/*
 * Implements the engine context table and the data folder register, each guarding its state with a
 * mutex. Records are keyed by data folder, with the empty optional as a key like any other. A use
 * object hands its label back through release when it is destroyed.
 */
#include "shell/engine_context.h"

#include <cstdlib>
#include <cstring>

#include "support/panic.h"

namespace palmora {

bool automationRequested() {
  const char* value = std::getenv(kAutomationVariable);
  // Any other value, "TRUE" or "1" included, leaves automation off.
  return value != nullptr && std::strcmp(value, "true") == 0;
}

EngineContextUse::~EngineContextUse() {
  // A null table marks a use made under automation, so nothing is released.
  if (table_)
    table_->release(dataFolder_, label_);
}

void EngineContextTable::enter(Records& records, const std::optional<std::string>& dataFolder,
                               const std::string& label, const std::vector<std::string>& protocols) {
  // operator[] creates an empty record the first time a folder is entered.
  EngineContext& record = records[dataFolder];
  record.dataFolder = dataFolder;
  record.labels.insert(label);
  record.protocols.insert(protocols.begin(), protocols.end());
}

std::unique_ptr<EngineContextUse> EngineContextTable::useOf(const std::optional<std::string>& dataFolder,
                                                            const std::string& label, bool automation) {
  // Under automation the record stays for the rest of the process.
  return std::make_unique<EngineContextUse>(automation ? nullptr : shared_from_this(), dataFolder, label);
}

EngineContextTable::Records EngineContextTable::snapshot() {
  return withRecords([](const Records& records) { return records; });
}

void EngineContextTable::checkNotPoisoned() const {
  if (poisoned_)
    panic(kPoisonedContextStoreText);
}

void EngineContextTable::release(const std::optional<std::string>& dataFolder, const std::string& label) {
  withRecords([&](Records& records) {
    auto found = records.find(dataFolder);
    // An unknown folder is ignored, and an absent label leaves the record as it is.
    if (found == records.end())
      return;
    found->second.labels.erase(label);
    if (found->second.labels.empty())
      records.erase(found);
  });
}

void DataFolderRegister::record(const std::string& folder) {
  std::lock_guard guard(lock_);
  folders_.insert(folder);
}

std::set<std::string> DataFolderRegister::folders() const {
  std::lock_guard guard(lock_);
  return folders_;
}

} // namespace palmora
