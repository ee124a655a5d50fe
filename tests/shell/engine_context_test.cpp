/*
 * Tests EngineContextTable, which keeps one record per data folder, with a missing folder
 * (nullopt) as a key of its own. Each record holds the labels of the webviews using it and the
 * union of their protocols. Records are written inside withRecords through the static enter. useOf
 * then returns a handle whose reset drops its label, and a record disappears once it has no
 * labels, unless the automation flag was passed. Further tests cover a lock poisoned by an
 * exception and the exact value that turns automation on.
 */
#include "shell/engine_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace palmora {
namespace {

using Records = EngineContextTable::Records;

TEST(EngineContext, OneRecordPerDataFolderLivesAsLongAsAWebViewUsesIt) {
  auto table = std::make_shared<EngineContextTable>();
  const std::optional<std::string> folder = "/data/com.palmora.ledger";
  table->withRecords([&](Records& records) {
    // Both labels share one folder, so their protocols merge into one set.
    EngineContextTable::enter(records, folder, "main", {"shell", "ipc"});
    EngineContextTable::enter(records, folder, "second", {"shell"});
    EngineContextTable::enter(records, std::nullopt, "elsewhere", {});
  });
  // The third argument is the automation flag. With false, releasing a handle removes its label.
  auto main = table->useOf(folder, "main", false);
  auto second = table->useOf(folder, "second", false);
  auto elsewhere = table->useOf(std::nullopt, "elsewhere", false);

  // snapshot returns a copy of the records, keyed by the optional folder.
  Records records = table->snapshot();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[folder].labels, (std::set<std::string>{"main", "second"}));
  EXPECT_EQ(records[folder].protocols, (std::set<std::string>{"ipc", "shell"}));
  EXPECT_EQ(records[std::nullopt].labels, std::set<std::string>{"elsewhere"});

  // Releasing one handle removes only its own label. The folder's record stays while "second"
  // still uses it.
  main.reset();
  EXPECT_EQ(table->snapshot()[folder].labels, std::set<std::string>{"second"});
  second.reset();
  elsewhere.reset();
  // Once every handle is released, both records are gone, including the one for the missing
  // folder.
  EXPECT_TRUE(table->snapshot().empty());
}

TEST(EngineContext, UnderAutomationARecordStaysForTheRestOfTheProcess) {
  auto table = std::make_shared<EngineContextTable>();
  table->withRecords([&](Records& records) { EngineContextTable::enter(records, "/d", "main", {}); });
  // With automation true, releasing the only handle leaves the record in the table.
  table->useOf("/d", "main", true).reset();
  EXPECT_EQ(table->snapshot().size(), 1u);
}

TEST(EngineContextDeathTest, ALockPoisonedByFailedWorkEndsTheProcessAtItsNextUse) {
  auto table = std::make_shared<EngineContextTable>();
  // The exception thrown inside withRecords reaches the caller, but the lock it held is left
  // poisoned.
  EXPECT_THROW(table->withRecords([](Records&) -> int { throw std::runtime_error("failed while locked"); }),
               std::runtime_error);
  // The next use of the table ends the process with a panic message. The message names the source
  // file with a line and column, then says the store is poisoned.
  EXPECT_DEATH(table->snapshot(), "panicked at shell/engine_context\\.cpp:[0-9]+:[0-9]+:\nthe engine context "
                                  "store is poisoned\n");
}

TEST(EngineContext, AutomationIsOnForExactlyTrue) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{nullptr, false}, {"true", true}, {"TRUE", false}, {"1", false},
               {"true ", false}, {"", false},    {"\xff", false}};
  for (const auto& c : cases) {
    if (c.value)
      ::setenv(kAutomationVariable, c.value, 1);
    else
      ::unsetenv(kAutomationVariable);
    EXPECT_EQ(automationRequested(), c.on) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv(kAutomationVariable);
}

} // namespace
} // namespace palmora
