// MD5 throughput: our digest against OpenSSL's, over memory and over a file in 1 MiB blocks.
#include <openssl/evp.h>

#include <cstdio>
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

// A 64 MiB file hashed whole (1 KiB reads through the stream) and as 1 MiB blocks.
class FileFixture : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    if (!path_.empty()) return;
    path_ = std::string(P_tmpdir) + "/lumenix-md5-bench.bin";
    const std::string block = RandomBytes(1 << 20);
    FILE* out = std::fopen(path_.c_str(), "wb");
    for (int i = 0; i < 64; ++i) std::fwrite(block.data(), 1, block.size(), out);
    std::fclose(out);
  }
  static constexpr int64_t kSize = 64 << 20;
  std::string path_;
};

BENCHMARK_DEFINE_F(FileFixture, WholeFileHex)(benchmark::State& state) {
  FILE* file = std::fopen(path_.c_str(), "rb");
  char buffer[64];
  char* text = buffer;
  for (auto _ : state) benchmark::DoNotOptimize(CalcFileMd5Hex(file, &text, sizeof(buffer)));
  std::fclose(file);
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK_DEFINE_F(FileFixture, BlockList1MiB)(benchmark::State& state) {
  FILE* file = std::fopen(path_.c_str(), "rb");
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
    FILE* file = std::fopen(path_.c_str(), "rb");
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
