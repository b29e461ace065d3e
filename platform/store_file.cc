#include "platform/store_file.h"

#include <fcntl.h>
#include <unistd.h>

bool store_file_probe() {
  bool existed = access(kStoreFileName, F_OK) == 0;
  int fd = open(kStoreFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  if (!existed) unlink(kStoreFileName);
  return true;
}
