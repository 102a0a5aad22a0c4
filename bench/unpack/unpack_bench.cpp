// The unpack against the manual route on the same package: extraction time and peak memory
// against `7zz x`, the payload copy into the temporary archive against `cp`, and the whole
// UnpackPackage with the memory it keeps afterwards. Every run is a child process, so its
// wall time, CPU time and peak memory are its own; the runs of a round alternate.
//   unpack_bench WORK_DIR [SIZE_MIB] [ROUNDS]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/text_conversion.h"
#include "package/alone_main.h"
#include "package/package_info.h"
#include "package/package_unpacker.h"
#include "package/setup_info.h"
#include "platform/file.h"

namespace fs = std::filesystem;

namespace {

// Figures of one child run; status stays -1 when the child did not exit normally.
struct Measure {
  double wall = 0, cpu = 0;
  long peakKiB = 0;
  double writtenBackMiB = 0;  // pages the whole machine wrote to disk during the run
  int status = -1;
  std::map<std::string, double> extra;  // figures the child reported
};

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// Scans /proc/vmstat as name and value pairs; a missing key or an unreadable file gives 0.
double Vmstat(const std::string& key) {
  std::ifstream in("/proc/vmstat");
  std::string name;
  double value = 0;
  while (in >> name >> value)
    if (name == key) return value;
  return 0;
}
// Pages written to disk since boot (the whole machine's).
double WrittenPages() { return Vmstat("nr_written"); }

// Runs a child; figures it writes as "name value" lines to the file named by the
// UNPACK_BENCH_REPORT variable come back in extra.
Measure RunChild(const std::vector<std::string>& args, const std::string& report = "") {
  // Drops any old report first, so only lines of this child are read back.
  if (!report.empty()) fs::remove(report);
  // Counter and clock are sampled before fork, so fork and exec are inside the measured time.
  const double writtenBefore = WrittenPages();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    // execvp takes char*; the strings live until exec replaces the child.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Set only in the child, so the parent's environment is unchanged.
    if (!report.empty()) setenv("UNPACK_BENCH_REPORT", report.c_str(), 1);
    // The child's stdout goes to /dev/null unless BENCH_VERBOSE is set; stderr is kept.
    if (!std::getenv("BENCH_VERBOSE")) {
      FILE* null = std::fopen("/dev/null", "w");
      if (null) dup2(fileno(null), 1);
    }
    execvp(argv[0], argv.data());
    // A failed exec exits with 127, which makes the series fail its Ok check.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns this child's own resource use, so CPU time and ru_maxrss (KiB on Linux) belong
  // to this run alone.
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  m.peakKiB = usage.ru_maxrss;
  // Counter is machine-wide, so other processes' writes count too; 25,600 pages of 4096 bytes give
  // 100 MiB.
  m.writtenBackMiB = (WrittenPages() - writtenBefore) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // A name reported twice keeps its last value.
  if (!report.empty()) {
    std::ifstream in(report);
    std::string name;
    double value;
    while (in >> name >> value) m.extra[name] = value;
    fs::remove(report);
  }
  return m;
}

// Appends one "name value" line; without UNPACK_BENCH_REPORT it does nothing, so child modes run
// by hand only exit with their status.
void Report(const std::string& name, double value) {
  const char* path = std::getenv("UNPACK_BENCH_REPORT");
  if (!path) return;
  std::ofstream(path, std::ios::app) << name << " " << value << "\n";
}

// The VmRSS value in kB; atol skips the spaces and stops at " kB". -1 when the line is missing.
long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The newline is added because the callers' formats end with %s.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line + "\n";
}

// Two parts incompressible to one text-like part, in 16 MiB files: it packs to about 2/3.
void MakeData(const std::string& folder, uint64_t totalMiB) {
  // The fixed seed makes the same size always produce the same data.
  fs::create_directories(folder);
  std::mt19937_64 random(42);
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i)
    text += "a line of text " + std::to_string(i % 61) + " with words " + std::to_string(i * 7 % 1000) + "\n";
  text.resize(1 << 20);
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  // One file per started 16 MiB: 40 MiB gives part0 to part2, 48 MiB in all; a size of 0 gives no
  // files.
  for (uint64_t f = 0; f * 16 < totalMiB; ++f) {
    std::ofstream out(folder + "/part" + std::to_string(f) + ".bin", std::ios::binary);
    for (uint64_t m = 0; m < 16; ++m) {
      // Blocks 2, 5, 8, 11 and 14 of each file are text, so a file holds 11 MiB random and 5 MiB
      // text.
      if (m % 3 != 2) {
        for (auto& v : block) v = random();
        // 1 << 17 eight-byte values make exactly 1 MiB.
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
      } else {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
      }
    }
  }
}

// Moments of a run, from the log lines of the unpacker, the 7-Zip runner and AloneMain.
std::map<std::string, std::chrono::steady_clock::time_point> g_moments;
// Matches whole log lines, newline included, and keeps the time of the latest occurrence of each
// listed line.
void OnLogLine(const char* text) {
  static const char* const kLines[] = {"Unpack file use File.\n", "Unpack file use buffer.\n", "Begin unpack file.\n",
                                       "begin run WriteFile!\n",  "end run WriteFile!\n",       "begin run Unzip!\n",
                                       "Everything is Ok\n"};
  for (const char* line : kLines)
    if (std::strcmp(text, line) == 0) g_moments[line] = std::chrono::steady_clock::now();
}
// -1 when either moment was not logged, which shows up as -1 in the printed figures.
double Between(const char* from, const char* to) {
  if (!g_moments.count(from) || !g_moments.count(to)) return -1;
  return std::chrono::duration<double>(g_moments[to] - g_moments[from]).count();
}

// Runs AloneMain inside this process with the argument list "x ARCHIVE -oOUT" and reports its
// duration as extract_s.
int RunAlone(const std::string& archive, const std::string& out) {
  std::vector<std::string> args{"unpack_bench", "x", archive, "-o" + out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  const auto start = std::chrono::steady_clock::now();
  const int result = AloneMain(static_cast<int>(argv.size()), argv.data(), nullptr, nullptr, nullptr);
  Report("extract_s", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return result;
}

// The unpack's parts, timed from the log lines: the file route copies the payload into the
// temporary archive; the buffer route reads it into memory and the runner writes it out.
// The extraction ends with 7-Zip's "Everything is Ok"; the rest is the temporary archive's
// removal, the uninstaller and the trim.
int RunUnpack(const std::string& package, const std::string& out) {
  // The callback must be in place before UnpackPackage starts so every moment is caught, and is
  // removed right after.
  GetLog()->SetCallback(&OnLogLine);
  const std::wstring p = Utf8StringToWide(package), o = Utf8StringToWide(out);
  const bool ok = UnpackPackage(p.c_str(), nullptr, o.c_str(), true, true) == 0;
  // Taken at once, so the report writing after it is not counted in rest_s.
  const auto end = std::chrono::steady_clock::now();
  GetLog()->SetCallback(nullptr);
  // Stored under "end" so Between can measure from 7-Zip's last line to the unpack's return.
  g_moments["end"] = end;
  // Resident memory of this process after the unpack, that is, what the unpack leaves held.
  Report("rss_after_kib", static_cast<double>(ResidentKiB()));
  // The route is known only from which line the unpacker logged.
  const bool fileRoute = g_moments.count("Unpack file use File.\n") != 0;
  Report("file_route", fileRoute ? 1 : 0);
  if (fileRoute) {
    Report("copy_s", Between("Unpack file use File.\n", "Begin unpack file.\n"));
    Report("extract_s", Between("Begin unpack file.\n", "Everything is Ok\n"));
  } else {
    Report("read_s", Between("Unpack file use buffer.\n", "Begin unpack file.\n"));
    Report("write_s", Between("begin run WriteFile!\n", "end run WriteFile!\n"));
    Report("extract_s", Between("begin run Unzip!\n", "Everything is Ok\n"));
  }
  Report("rest_s", Between("Everything is Ok\n", "end"));
  return ok ? 0 : 1;
}

// The unpacker's copy of the payload, alone.
int RunCopy(const std::string& package, const std::string& target, bool inKernel) {
  // Reads the package's payload offset and size, opens the package and creates target with mode
  // 0600, then copies the payload in pieces of copyPieceSize; inKernel chooses the kernel copy or
  // reads and writes. Only the copy and the close are timed as copy_s, and a failed close fails
  // the run.
  SetupInfo info;
  if (ReadPackageInfo(Utf8StringToWide(package).c_str(), &info) != 0) return 1;
  platform::NativeFile source, archive;
  if (!source.OpenRead(package) || !archive.CreateNoFollow(target, 0600)) return 1;
  const size_t piece = GetUnpackTuning().copyPieceSize;
  std::unique_ptr<char[]> buffer(new char[piece + 1]);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = archive.CopyFrom(source, info.PayloadOffset(), info.PayloadSize(), buffer.get(), piece, inKernel) &&
                  archive.Close() == 0;
  Report("copy_s", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return ok ? 0 : 1;
}

// Cuts the payload out of a package, for the manual route.
bool ExtractPayload(const std::string& package, const std::string& archive) {
  // Uses the kernel route, in this process rather than a child.
  return RunCopy(package, archive, true) == 0;
}

// All runs of one command and their summaries.
struct Series {
  explicit Series(std::string n) : name(std::move(n)) {}
  std::string name;
  std::vector<Measure> runs;
  void Add(const Measure& m) { runs.push_back(m); }
  // False when there are no runs or any run exited with a non-zero status.
  bool Ok() const {
    return !runs.empty() && std::all_of(runs.begin(), runs.end(), [](const Measure& m) { return m.status == 0; });
  }
  // Takes a member pointer; for an even count it picks the upper middle, index 2 of 4. An empty
  // series gives 0.
  double Median(double Measure::*field) const {
    std::vector<double> v;
    for (const auto& m : runs) v.push_back(m.*field);
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  // Uses only the runs that reported key; none gives -1.
  double MedianExtra(const std::string& key) const {
    std::vector<double> v;
    for (const auto& m : runs)
      if (m.extra.count(key)) v.push_back(m.extra.at(key));
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
  }
  // An empty series gives 1e30.
  double Best() const {
    double best = 1e30;
    for (const auto& m : runs) best = std::min(best, m.wall);
    return best;
  }
  long PeakKiB() const {
    long peak = 0;
    for (const auto& m : runs) peak = std::max(peak, m.peakKiB);
    return peak;
  }
};

// Throughput is mib over the median wall time; peak is the largest of any run, not a median.
void Print(const Series& s, double mib) {
  const double wall = s.Median(&Measure::wall);
  std::printf("%-40s %7.2f s (best %5.2f)  %6.2f s CPU  %7.1f MiB/s  peak %7.1f MiB  written back %5.0f MiB%s\n",
              s.name.c_str(), wall, s.Best(), s.Median(&Measure::cpu), mib / wall, s.PeakKiB() / 1024.0,
              s.Median(&Measure::writtenBackMiB), s.Ok() ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  // The child modes, reached when RunChild runs this binary again; each needs exactly two
  // arguments.
  if (argc == 4 && std::string(argv[1]) == "--alone") return RunAlone(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--unpack") return RunUnpack(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--copy") return RunCopy(argv[2], argv[3], true);
  if (argc == 4 && std::string(argv[1]) == "--copy-rw") return RunCopy(argv[2], argv[3], false);
  if (argc < 2) {
    std::fprintf(stderr, "usage: unpack_bench WORK_DIR [SIZE_MIB] [ROUNDS]\n");
    return 2;
  }
  const std::string work = fs::absolute(argv[1]).string();
  // Defaults: 1536 MiB of data and 3 rounds.
  const uint64_t sizeMiB = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1536;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  // This binary's own path, so children can run its child modes.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // Three levels up from the binary: BUILD/bench/unpack/unpack_bench gives
  // BUILD/tools/package_maker/package_maker.
  const std::string maker =
      (fs::path(self).parent_path().parent_path().parent_path() / "tools/package_maker/package_maker").string();
  const std::string data = work + "/data", archive = work + "/payload.7z", package = work + "/package.exe";
  fs::create_directories(work);
  // An existing package is reused, and the data is made only together with a new package.
  if (!fs::exists(package)) {
    std::printf("making %llu MiB of data and its package (package maker defaults)...\n",
                static_cast<unsigned long long>(sizeMiB));
    std::fflush(stdout);
    MakeData(data, sizeMiB);
    // A two-line shell script serves as the package's uninstaller.
    std::ofstream(work + "/uninstaller") << "#!/bin/sh\n";
    if (RunChild({maker, "--folder", data, "--uninstaller", work + "/uninstaller", "--out", package}).status != 0) {
      std::fprintf(stderr, "package_maker failed\n");
      return 1;
    }
  }
  if (!fs::exists(archive) && !ExtractPayload(package, archive)) {
    std::fprintf(stderr, "cannot cut the payload out of %s\n", package.c_str());
    return 1;
  }
  // Unpacked size, the MiB figure for the extraction series; the copies use the archive's size.
  uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data))
    if (entry.is_regular_file()) bytes += entry.file_size();
  const double mib = bytes / 1048576.0, archiveMiB = fs::file_size(archive) / 1048576.0;
  std::printf("payload %.1f MiB, unpacked %.1f MiB, %d rounds (median wall time, best in brackets; written back:\n"
              "what the whole machine wrote to disk during the run, median)\n",
              archiveMiB, mib, rounds);
  // vmstat thresholds are page counts, turned into MiB here.
  const double pageMiB = static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
  std::printf("%d processors; write-back starts at %.0f MiB of dirty pages (limit %.0f); load average at "
              "the start: %s",
              static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), Vmstat("nr_dirty_background_threshold") * pageMiB,
              Vmstat("nr_dirty_threshold") * pageMiB, LoadAverage().c_str());

  Series sevenZip{"7zz x (defaults)"}, sevenZip2{"7zz x -mmt=2"}, alone{"AloneMain x"};
  Series unpack{"UnpackPackage (whole)"}, cp{"cp payload"}, copy{"payload copy (copy_file_range)"};
  Series copyRw{"payload copy (reads and writes)"};
  // The temporary folder on another file system (memory): the kernel copy is then sendfile.
  Series cpShm{"cp payload to /dev/shm"}, copyShm{"payload copy to /dev/shm (sendfile)"};
  Series copyRwShm{"payload copy to /dev/shm (reads+writes)"};
  struct stat workInfo {}, shmInfo {};
  // The /dev/shm series run only when it is writable and on another device than the work folder.
  const bool shm = stat(work.c_str(), &workInfo) == 0 && stat("/dev/shm", &shmInfo) == 0 &&
                   workInfo.st_dev != shmInfo.st_dev && access("/dev/shm", W_OK) == 0;
  // The process id keeps the name apart from other runs.
  const std::string copiedShm = "/dev/shm/unpack-bench-" + std::to_string(getpid()) + ".7z";
  const std::string out = work + "/out", copied = work + "/copied.7z", report = work + "/report.txt";
  // Each run starts with no output folder, no copied archive and no dirty pages left by the run
  // before.
  auto fresh = [&] {
    fs::remove_all(out);
    fs::remove(copied);
    fs::remove(copiedShm);
    sync();  // each run starts with no dirty pages of the one before
  };
  // Within a round the commands alternate, so slow drift of the machine falls on all of them
  // alike.
  for (int round = 0; round < rounds; ++round) {
    fresh();
    sevenZip.Add(RunChild({"7zz", "x", "-y", "-bso0", "-bsp0", "-o" + out, archive}));
    fresh();
    alone.Add(RunChild({self, "--alone", archive, out}, report));
    fresh();
    sevenZip2.Add(RunChild({"7zz", "x", "-y", "-bso0", "-bsp0", "-mmt=2", "-o" + out, archive}));
    fresh();
    unpack.Add(RunChild({self, "--unpack", package, out}, report));
    // The copies are short: three of each per round.
    for (int i = 0; i < 3; ++i) {
      fresh();
      cp.Add(RunChild({"cp", archive, copied}));
      fresh();
      copy.Add(RunChild({self, "--copy", package, copied}, report));
      fresh();
      copyRw.Add(RunChild({self, "--copy-rw", package, copied}, report));
      if (!shm) continue;
      fresh();
      cpShm.Add(RunChild({"cp", archive, copiedShm}));
      fresh();
      copyShm.Add(RunChild({self, "--copy", package, copiedShm}, report));
      fresh();
      copyRwShm.Add(RunChild({self, "--copy-rw", package, copiedShm}, report));
    }
  }
  // Removes the last run's output, including the file in /dev/shm.
  fresh();
  for (const Series* s : {&sevenZip, &sevenZip2, &alone, &unpack}) Print(*s, mib);
  for (const Series* s : {&cp, &copy, &copyRw}) Print(*s, archiveMiB);
  if (shm)
    for (const Series* s : {&cpShm, &copyShm, &copyRwShm}) Print(*s, archiveMiB);
  // The median of 0 and 1 values is 1 when at least half the runs took the file route.
  const bool fileRoute = unpack.MedianExtra("file_route") == 1;
  const double unpackExtract = unpack.MedianExtra("extract_s"), aloneExtract = alone.MedianExtra("extract_s");
  if (fileRoute) {
    std::printf("UnpackPackage, file route: copy %.2f s, extraction %.2f s, rest %.2f s; RSS after the unpack %.1f MiB\n",
                unpack.MedianExtra("copy_s"), unpackExtract, unpack.MedianExtra("rest_s"),
                unpack.MedianExtra("rss_after_kib") / 1024.0);
  } else {
    std::printf(
        "UnpackPackage, buffer route: read into memory %.2f s, temporary archive written %.2f s, extraction %.2f s, "
        "rest %.2f s; RSS after the unpack %.1f MiB\n",
        unpack.MedianExtra("read_s"), unpack.MedianExtra("write_s"), unpackExtract, unpack.MedianExtra("rest_s"),
        unpack.MedianExtra("rss_after_kib") / 1024.0);
  }
  // The other tools are measured against the median wall time of 7zz with its defaults; child wall
  // times include process start.
  const double reference = sevenZip.Median(&Measure::wall);
  std::printf("AloneMain x time / 7zz x time: %.2f (aim <= 1.1); peak %.0f / %.0f MiB\n",
              alone.Median(&Measure::wall) / reference, alone.PeakKiB() / 1024.0, sevenZip.PeakKiB() / 1024.0);
  std::printf("UnpackPackage extraction / 7zz x time: %.2f (aim <= 1.1)\n", unpackExtract / reference);
  std::printf("UnpackPackage extraction / AloneMain's own time (%.2f s): %.2f (aim <= 1.2)\n", aloneExtract,
              unpackExtract / aloneExtract);
  std::printf("peak memory: UnpackPackage %.0f MiB (aim <= 600), AloneMain %.0f MiB\n", unpack.PeakKiB() / 1024.0,
              alone.PeakKiB() / 1024.0);
  // The copies' own time (without the start of this larger program) against cp's whole run.
  std::printf("payload copy in the process: %.2f s in the kernel, %.2f s by reads and writes\n",
              copy.MedianExtra("copy_s"), copyRw.MedianExtra("copy_s"));
  // cp's whole run over the in-process copy time, so above 1 means the copy beat cp.
  std::printf("payload copy throughput / cp: %.2f (aim >= 0.9); reads and writes / cp: %.2f (aim >= 0.9)\n",
              cp.Median(&Measure::wall) / copy.MedianExtra("copy_s"),
              cp.Median(&Measure::wall) / copyRw.MedianExtra("copy_s"));
  if (shm) {
    std::printf("to /dev/shm: payload copy in the process %.2f s by sendfile, %.2f s by reads and writes\n",
                copyShm.MedianExtra("copy_s"), copyRwShm.MedianExtra("copy_s"));
    std::printf("to /dev/shm: sendfile / cp: %.2f (aim >= 0.9); reads and writes / cp: %.2f\n",
                cpShm.Median(&Measure::wall) / copyShm.MedianExtra("copy_s"),
                cpShm.Median(&Measure::wall) / copyRwShm.MedianExtra("copy_s"));
  }
  std::printf("load average at the end: %s", LoadAverage().c_str());
  return 0;
}
