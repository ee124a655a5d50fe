#pragma once
// The shell's records of browser-engine contexts, one per data folder: which web views use it and
// which protocols they registered. One lock guards the whole table; work that fails by an
// exception while holding it leaves the table poisoned, and the next use ends the process.

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palmora {

inline constexpr const char* kAutomationVariable = "SHELL_WEBVIEW_AUTOMATION";
inline constexpr const char* kPoisonedContextStoreText = "the engine context store is poisoned";

// Automation is on exactly when the variable holds the four characters "true".
bool automationRequested();

struct EngineContext {
  std::optional<std::string> dataFolder;
  std::set<std::string> labels;    // the web views using it
  std::set<std::string> protocols; // the protocol names registered with it
};

class EngineContextTable;

// A web view's use of its record; the label leaves the record with it, and the record goes with
// its last label, unless automation keeps every record for the rest of the process.
class EngineContextUse {
public:
  EngineContextUse(std::shared_ptr<EngineContextTable> table, std::optional<std::string> dataFolder,
                   std::string label)
      : table_(std::move(table)), dataFolder_(std::move(dataFolder)), label_(std::move(label)) {}
  ~EngineContextUse();
  EngineContextUse(const EngineContextUse&) = delete;
  EngineContextUse& operator=(const EngineContextUse&) = delete;

private:
  std::shared_ptr<EngineContextTable> table_;
  std::optional<std::string> dataFolder_;
  std::string label_;
};

class EngineContextTable : public std::enable_shared_from_this<EngineContextTable> {
public:
  using Records = std::map<std::optional<std::string>, EngineContext>;

  // Runs `work` with the records while holding the table's lock.
  template <typename Work> auto withRecords(Work&& work) {
    std::lock_guard guard(lock_);
    checkNotPoisoned();
    PoisonOnException poison{poisoned_, std::uncaught_exceptions()};
    return work(records_);
  }

  // Adds `label` and `protocols` to the record of `dataFolder`, made when there is none. Call
  // inside withRecords.
  static void enter(Records& records, const std::optional<std::string>& dataFolder, const std::string& label,
                    const std::vector<std::string>& protocols);

  // The web view's use of the record it entered, to be held as long as the web view lives; under
  // automation it releases nothing. Call outside withRecords.
  std::unique_ptr<EngineContextUse> useOf(const std::optional<std::string>& dataFolder,
                                          const std::string& label, bool automation);

  // Takes `label` out of its record, and the record out of the table once no label is left.
  void release(const std::optional<std::string>& dataFolder, const std::string& label);

  // A copy of the records, for reading.
  Records snapshot();

private:
  struct PoisonOnException {
    bool& poisoned;
    int exceptionsBefore;
    ~PoisonOnException() {
      if (std::uncaught_exceptions() > exceptionsBefore)
        poisoned = true;
    }
  };

  void checkNotPoisoned() const;

  std::mutex lock_;
  bool poisoned_ = false;
  Records records_;
};

// The shell's register of the data folders its web views were given.
class DataFolderRegister {
public:
  void record(const std::string& folder);
  std::set<std::string> folders() const;

private:
  mutable std::mutex lock_;
  std::set<std::string> folders_;
};

} // namespace palmora
