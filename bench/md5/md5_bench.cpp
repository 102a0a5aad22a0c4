// MD5 throughput: our digest against OpenSSL's, over memory and over a file in 1 MiB blocks.
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/md5.h"

namespace {

std::string RandomBytes(size_t size) {
  std::mt19937 random(1);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

void BM_OurMd5Buffer(benchmark::State& state) {
  const std::string data = RandomBytes(static_cast<size_t>(state.range(0)));
  Md5Digest md5;
  unsigned char out[16];
  for (auto _ : state) {
    md5.HashBuffer(data.data(), static_cast<unsigned>(data.size()), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslMd5Buffer(benchmark::State& state) {
  const std::string data = RandomBytes(static_cast<size_t>(state.range(0)));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), out, &size, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The 64 MiB file the file benchmarks read, made once under a unique name in the temporary
// folder (TMPDIR, else /tmp). Its name is removed as soon as it is made and the benchmarks
// open it again through the descriptor kept here, so nothing is left behind, however the run
// ends, and no other user's file of the same name is ever opened.
class SharedFile {
 public:
  static SharedFile& Get() {
    static SharedFile file;
    return file;
  }
  // A new stream reading the file from its start; nullptr (and Error() says why) when there is none.
  FILE* Open() const {
    if (fd_ < 0) return nullptr;
    return std::fopen(("/proc/self/fd/" + std::to_string(fd_)).c_str(), "rb");
  }
  const std::string& Error() const { return error_; }
  static constexpr int64_t kSize = 64 << 20;

 private:
  SharedFile() {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string folder = tmpdir && *tmpdir ? tmpdir : P_tmpdir;
    std::string name = folder + "/lumenix-md5-bench-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
      error_ = "cannot make a temporary file in " + folder + ": " + std::strerror(errno);
      return;
    }
    ::unlink(name.c_str());
    const std::string block = RandomBytes(1 << 20);
    for (int64_t written = 0; written < kSize;) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = "cannot write the temporary file in " + folder + ": " + std::strerror(n < 0 ? errno : ENOSPC);
        ::close(fd);
        return;
      }
      written += n;
    }
    fd_ = fd;
  }
  ~SharedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd_ = -1;
  std::string error_;
};

class FileFixture : public benchmark::Fixture {
 public:
  // The file, or nullptr after the state was told why it is missing.
  static FILE* OpenOrSkip(benchmark::State& state) {
    FILE* file = SharedFile::Get().Open();
    if (!file) {
      const std::string& why = SharedFile::Get().Error();
      state.SkipWithError((why.empty() ? "cannot open the temporary file: " + std::string(std::strerror(errno)) : why)
                              .c_str());
    }
    return file;
  }
  static constexpr int64_t kSize = SharedFile::kSize;
};

BENCHMARK_DEFINE_F(FileFixture, WholeFileHex)(benchmark::State& state) {
  FILE* file = OpenOrSkip(state);
  if (!file) return;
  char buffer[64];
  char* text = buffer;
  for (auto _ : state) benchmark::DoNotOptimize(CalcFileMd5Hex(file, &text, sizeof(buffer)));
  std::fclose(file);
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK_DEFINE_F(FileFixture, BlockList1MiB)(benchmark::State& state) {
  FILE* file = OpenOrSkip(state);
  if (!file) return;
  for (auto _ : state) {
    std::vector<std::string> list;
    benchmark::DoNotOptimize(GetBlockMd5List(file, 1 << 20, &list));
  }
  std::fclose(file);
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK_DEFINE_F(FileFixture, OpenSslWholeFile)(benchmark::State& state) {
  std::vector<char> chunk(1 << 20);
  for (auto _ : state) {
    FILE* file = OpenOrSkip(state);
    if (!file) break;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) EVP_DigestUpdate(context, chunk.data(), n);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(context, out, &size);
    EVP_MD_CTX_free(context);
    std::fclose(file);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

}  // namespace

BENCHMARK(BM_OurMd5Buffer)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_OpenSslMd5Buffer)->Arg(64)->Arg(1 << 20);
BENCHMARK_REGISTER_F(FileFixture, WholeFileHex);
BENCHMARK_REGISTER_F(FileFixture, BlockList1MiB);
BENCHMARK_REGISTER_F(FileFixture, OpenSslWholeFile);

BENCHMARK_MAIN();
