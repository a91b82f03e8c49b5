#include "fileserver/transfer_store.h"

#include <gtest/gtest.h>

#include "fileserver_fixture.h"

namespace talvesso {
namespace {

TEST(TransferStore, RowsAreNewestFirstAndCleanUpKeepsWaitingAndRunning) {
  test::TRecordingObserver observer;
  TTransferStore store(&observer);
  // Five rows; from the top their states will be 3, 10, 0, 1, 6... then clean-up.
  std::vector<std::shared_ptr<TTransferRow>> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(store.AddStatusRow());
  EXPECT_EQ(observer.Added.load(), 5);
  const TTransferState statesOldestFirst[] = {TTransferState::Error, TTransferState::NoFile, TTransferState::Waiting, TTransferState::Complete,
                                       TTransferState::Sending};
  for (int i = 0; i < 5; ++i)
    rows[i]->Modify([&](TTransferFields& d) { d.State = statesOldestFirst[i]; });

  auto shown = store.Rows();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown.front().Id, rows[4]->Id());  // newest on top
  EXPECT_EQ(shown.back().Id, rows[0]->Id());

  auto removed = store.RemoveFinished();
  EXPECT_EQ(removed.size(), 3u);
  shown = store.Rows();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Data.State, TTransferState::Sending);
  EXPECT_EQ(shown[1].Data.State, TTransferState::Waiting);

  // A row removed from the list stays usable by whoever still holds it.
  rows[3]->Modify([](TTransferFields& d) { d.Position = 1; });
  EXPECT_EQ(rows[3]->View().Data.Position, 1);
  store.Clear();
  EXPECT_EQ(store.Count(), 0u);
}

}  // namespace
}  // namespace talvesso
