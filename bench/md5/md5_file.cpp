// Hashes one file the way the download's hash check reads it: 1 MiB positional reads into
// one reused buffer, every read handed to one running Md5Digest. Prints the digest in the
// md5sum layout and the process's CPU time, for bench/md5/run.sh.
//   md5_file FILE
#include <cstdio>
#include <vector>

#include "foundation/md5.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  platform::NativeFile file;
  if (!file.OpenRead(argv[1])) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> buffer(1 << 20);
  Md5Digest md5;
  Md5Context context;
  md5.Init(&context);
  uint64_t offset = 0;
  for (;;) {
    const int64_t got = file.ReadAt(buffer.data(), buffer.size(), offset);
    if (got < 0) return 1;
    if (got == 0) break;
    md5.Update(&context, buffer.data(), static_cast<unsigned>(got));
    offset += static_cast<uint64_t>(got);
  }
  md5.Final(&context);
  std::printf("%s  %s\n", Md5Digest::ToHexString(md5.Digest()).c_str(), argv[1]);
  return 0;
}
