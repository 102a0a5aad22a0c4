// Extraction speed of the in-process 7-Zip front end against 7zz on the same archive, and
// the whole UnpackPackage of a package holding it. Every run is a child process, so its
// wall time, CPU time and peak memory are its own.
//   unpack_bench WORK_DIR [SIZE_MIB] [ROUNDS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/text_conversion.h"
#include "package/alone_main.h"
#include "package/package_unpacker.h"

namespace fs = std::filesystem;

namespace {

struct Measure {
  double wall = 0, cpu = 0;
  long peakKiB = 0;
  int status = -1;
};

Measure RunChild(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::getenv("BENCH_VERBOSE")) {
      FILE* null = std::fopen("/dev/null", "w");
      if (null) dup2(fileno(null), 1);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  m.peakKiB = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

// Half incompressible, half text-like data, so both the decoder and the writer work.
void MakeData(const std::string& folder, uint64_t totalMiB) {
  fs::create_directories(folder);
  std::mt19937_64 random(42);
  const uint64_t fileMiB = 16;
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  for (uint64_t f = 0; f * fileMiB < totalMiB; ++f) {
    std::ofstream out(folder + "/part" + std::to_string(f) + ".bin", std::ios::binary);
    for (uint64_t m = 0; m < fileMiB; ++m) {
      if (m % 2 == 0) {
        for (auto& v : block) v = random();
      } else {
        for (size_t i = 0; i < block.size(); ++i) block[i] = 0x2020656e696c2061ull + (i % 61) + (random() % 4 == 0 ? random() % 7 : 0);
      }
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
}

int RunAlone(const std::string& archive, const std::string& out) {
  std::vector<std::string> args{"unpack_bench", "x", archive, "-o" + out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return AloneMain(static_cast<int>(argv.size()), argv.data(), nullptr, nullptr, nullptr);
}

int RunUnpack(const std::string& package, const std::string& out) {
  const std::wstring p = Utf8StringToWide(package), o = Utf8StringToWide(out);
  return UnpackPackage(p.c_str(), nullptr, o.c_str(), true, true) == 0 ? 0 : 1;
}

void Print(const char* name, const Measure& m, double mib) {
  std::printf("%-28s %8.2f s  %8.2f s CPU  %8.1f MiB/s  peak %7.1f MiB  exit %d\n", name, m.wall, m.cpu, mib / m.wall,
              m.peakKiB / 1024.0, m.status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--alone") return RunAlone(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--unpack") return RunUnpack(argv[2], argv[3]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: unpack_bench WORK_DIR [SIZE_MIB] [ROUNDS]\n");
    return 2;
  }
  const std::string work = fs::absolute(argv[1]).string();
  const uint64_t sizeMiB = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string maker = (fs::path(self).parent_path().parent_path().parent_path() / "tools/package_maker/package_maker").string();
  const std::string data = work + "/data", archive = work + "/payload.7z", package = work + "/package.exe";
  fs::create_directories(work);
  if (!fs::exists(archive)) {
    std::printf("making %llu MiB of data and its archive...\n", static_cast<unsigned long long>(sizeMiB));
    MakeData(data, sizeMiB);
    if (RunChild({"7zz", "a", "-mx=1", "-bso0", "-bsp0", archive, data + "/*"}).status != 0) return 1;
  }
  if (!fs::exists(package)) {
    std::ofstream(work + "/uninstaller") << "#!/bin/sh\n";
    if (RunChild({maker, "--payload", archive, "--uninstaller", work + "/uninstaller", "--out", package}).status != 0) {
      std::fprintf(stderr, "package_maker failed\n");
      return 1;
    }
  }
  uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data))
    if (entry.is_regular_file()) bytes += entry.file_size();
  const double mib = bytes / 1048576.0;
  std::printf("archive %.1f MiB, unpacked %.1f MiB, %d rounds (best wall time kept)\n",
              fs::file_size(archive) / 1048576.0, mib, rounds);

  Measure best7zz, bestAlone, bestUnpack;
  best7zz.wall = bestAlone.wall = bestUnpack.wall = 1e30;
  auto keep = [](Measure* best, const Measure& m) {
    if (m.status == 0 && m.wall < best->wall) *best = m;
    if (m.status != 0) best->status = m.status;
  };
  const std::string out = work + "/out";
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(out);
    keep(&best7zz, RunChild({"7zz", "x", "-y", "-bso0", "-bsp0", "-o" + out, archive}));
    fs::remove_all(out);
    keep(&bestAlone, RunChild({self, "--alone", archive, out}));
    fs::remove_all(out);
    keep(&bestUnpack, RunChild({self, "--unpack", package, out}));
  }
  fs::remove_all(out);
  Print("7zz x", best7zz, mib);
  Print("AloneMain x", bestAlone, mib);
  Print(fs::file_size(archive) > GetUnpackTuning().bufferRouteLimit ? "UnpackPackage (file route)" : "UnpackPackage (buffer route)", bestUnpack, mib);
  std::printf("AloneMain / 7zz throughput: %.3f\n", best7zz.wall / bestAlone.wall);
  std::printf("UnpackPackage / 7zz throughput: %.3f\n", best7zz.wall / bestUnpack.wall);
  return 0;
}
