// The store's file: what is written is read back, and nothing is replaced
// by a rename.
#include "platform/store_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

class StoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv-store-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

TEST_F(StoreFile, WritesReadBackAndSurviveReopening) {
  const std::string path = dir_ + "/s";
  {
    auto f = store_io_open_file(path);
    ASSERT_NE(f, nullptr);
    const uint8_t a[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(f->write(0, a, 5));
    ASSERT_TRUE(f->write(5, a, 3));
    f->written();  // the syncer takes it; closing syncs what is left
    EXPECT_EQ(f->size(), 8u);
    uint8_t b[8];
    ASSERT_TRUE(f->read(0, b, 8));
    EXPECT_EQ(b[7], 3);
    EXPECT_FALSE(f->read(4, b, 5));  // past the end
    ASSERT_TRUE(f->truncate(6));
    EXPECT_TRUE(f->sync());
  }
  auto f = store_io_open_file(path);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size(), 6u);
  EXPECT_EQ(store_io_open_file(dir_ + "/no-such-dir/s"), nullptr);
}

// Two programs in one folder must not share the store: the second open is
// refused while the first holds the file, and allowed once it is closed.
TEST_F(StoreFile, OneHolderAtATime) {
  const std::string path = dir_ + "/s";
  auto first = store_io_open_file(path);
  ASSERT_NE(first, nullptr);
  errno = 0;
  EXPECT_EQ(store_io_open_file(path), nullptr);
  EXPECT_EQ(errno, EWOULDBLOCK);
  first.reset();
  EXPECT_NE(store_io_open_file(path), nullptr);
}

TEST_F(StoreFile, RenameNeverReplaces) {
  const std::string a = dir_ + "/a", b = dir_ + "/b";
  ASSERT_NE(store_io_open_file(a), nullptr);
  ASSERT_NE(store_io_open_file(b), nullptr);
  EXPECT_FALSE(store_rename(a, b));
  EXPECT_TRUE(store_file_exists(a));
  EXPECT_TRUE(store_rename(a, dir_ + "/c"));
  EXPECT_FALSE(store_file_exists(a));
  EXPECT_TRUE(store_file_exists(dir_ + "/c"));
}

}  // namespace
