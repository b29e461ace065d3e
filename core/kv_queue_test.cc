/*
 * Runs the queue functions on four linked records: an empty queue, first-in first-out order with
 * its counts, and stepping, deleting from the middle and inserting at both ends.
 */
#include "core/kv_queue.h"

#include <gtest/gtest.h>

namespace {

struct Rec {
  q_link_type link;
  int id;
};

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    q_init(&q);
    for (int i = 0; i < 4; ++i) {
      r[i].id = i;
      q_link(&r[i], &r[i].link);
    }
  }
  // Follows the next links from the first element until the head comes round again, so the result
  // shows the ring itself and not what cnt claims.
  std::vector<int> order() {
    std::vector<int> ids;
    for (q_link_type* l = q.link.next; l != &q.link; l = l->next) {
      ids.push_back(static_cast<Rec*>(l->self)->id);
    }
    return ids;
  }
  q_type q;
  Rec r[4];
};

TEST_F(QueueTest, EmptyQueueGivesNoRecord) {
  EXPECT_EQ(q_get(&q), nullptr);
  EXPECT_EQ(q_check(&q), nullptr);
  EXPECT_EQ(q_cnt(&q), 0);
}

TEST_F(QueueTest, FifoOrderAndCounts) {
  for (int i = 0; i < 3; ++i) q_put(&q, &r[i].link);
  EXPECT_EQ(q_check(&q), &r[0]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(q_cnt(&q), 3 - i);
    EXPECT_EQ(q_get(&q), &r[i]);
    EXPECT_EQ(r[i].link.q, nullptr);
  }
  EXPECT_EQ(q_cnt(&q), 0);
  EXPECT_EQ(q_get(&q), nullptr);
}

TEST_F(QueueTest, NextDeleteAndInsert) {
  for (int i = 0; i < 3; ++i) q_put(&q, &r[i].link);
  EXPECT_EQ(q_next(&q, &r[0].link), &r[1].link);
  EXPECT_EQ(q_next(&q, &r[2].link), nullptr);
  q_delete(&r[1].link);
  EXPECT_EQ(order(), (std::vector<int>{0, 2}));
  EXPECT_EQ(q_cnt(&q), 2);
  // Record 0 is first, so its prev is the head and record 3 lands between them, giving 3, 0, 2.
  q_insert(&r[3].link, &r[0].link);
  EXPECT_EQ(order(), (std::vector<int>{3, 0, 2}));
  EXPECT_EQ(q_get(&q), &r[3]);
  // In front of the head is the tail.
  q_insert(&r[1].link, &q.link);
  EXPECT_EQ(order(), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(q_cnt(&q), 3);
  EXPECT_EQ(r[1].link.q, &q);
}

}  // namespace
