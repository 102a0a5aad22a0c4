// The in-process 7-Zip front end against 7zz as the oracle.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "package/alone_console.h"
#include "package/alone_main.h"
#include "package/archive_extractor.h"
#include "package/c7z_operator.h"
#include "package/c7z_runner.h"
#include "package/sevenzip_com.h"
#include "package/sevenzip_interfaces.h"
#include "package/sevenzip_library.h"
#include "platform/dynlib.h"
#include "tests/package/package_fixtures.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace package_test;

namespace {

struct Recorder {
  std::vector<int> results;
  std::vector<uint32_t> progress;
};

void OnResult(void* context, int code) { static_cast<Recorder*>(context)->results.push_back(code); }
void OnProgress(void* context, uint32_t low, uint32_t) { static_cast<Recorder*>(context)->progress.push_back(low); }

// Takes the arguments by value and inserts the program name first, so every argv pointer pointing
// into these strings stays valid for the whole AloneMain call.
int CallAloneMain(std::vector<std::string> args, Recorder* recorder) {
  // The insert must come before any pointers are taken, because inserting can move the strings and
  // leave earlier pointers dangling.
  args.insert(args.begin(), "lumenix");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The argv array ends with a null entry, and that entry is not counted in argc.
  argv.push_back(nullptr);
  return AloneMain(static_cast<int>(args.size()), argv.data(), recorder, OnResult, OnProgress);
}

// An operator that records the events it forwards.
struct RecordingOperator {
  C7ZOperator op;
  std::vector<Event> events;
  RecordingOperator() {
    // Keeps only the event code and its first value, and returns 1 for every event.
    op.SetCallback([this](int code, int v1, int) {
      events.push_back({code, v1});
      return 1;
    });
  }
  // Returns the first values of the events with the given code, in the order they arrived.
  std::vector<int> Codes(int code) const {
    std::vector<int> out;
    for (const auto& e : events)
      if (e.code == code) out.push_back(e.value1);
    return out;
  }
};

}  // namespace

// Loads the library directly and checks that each exported interface ID is byte-for-byte equal to
// our constant. Then it checks that the loader used by the product accepts the library, with at
// least 23 in the upper 16 bits of its version.
TEST(SevenZipLibrary, OurInterfaceIdsMatchTheLibraryExports) {
  platform::DynamicLibrary library;
  ASSERT_TRUE(library.Load("/usr/lib/p7zip/7z.so")) << library.GetError();
  const std::pair<const char*, sevenzip::GUID> table[] = {
      {"IID_IInArchive", sevenzip::kIID_IInArchive},
      {"IID_IOutArchive", sevenzip::kIID_IOutArchive},
      {"IID_IArchiveExtractCallback", sevenzip::kIID_IArchiveExtractCallback},
      {"IID_IArchiveUpdateCallback", sevenzip::kIID_IArchiveUpdateCallback},
      {"IID_IArchiveOpenCallback", sevenzip::kIID_IArchiveOpenCallback},
      {"IID_IInStream", sevenzip::kIID_IInStream},
      {"IID_IOutStream", sevenzip::kIID_IOutStream},
      {"IID_ICryptoGetTextPassword", sevenzip::kIID_ICryptoGetTextPassword},
      {"IID_ICryptoGetTextPassword2", sevenzip::kIID_ICryptoGetTextPassword2},
  };
  for (const auto& [name, id] : table) {
    // The exports are GUID data, not functions, so the symbol address is read as a GUID.
    const auto* exported = static_cast<const sevenzip::GUID*>(library.GetSymbol(name));
    ASSERT_NE(exported, nullptr) << name;
    EXPECT_TRUE(sevenzip::SameGuid(*exported, id)) << name;
  }
  std::string error;
  const sevenzip::LibraryFunctions* functions = sevenzip::GetLibrary(&error);
  ASSERT_NE(functions, nullptr) << error;
  EXPECT_GE(functions->version >> 16, 23u);
}

namespace {
// Records what a handler is given through ISetProperties.
class RecordingProperties final : public sevenzip::ISetProperties {
 public:
  // Answers only for IUnknown and ISetProperties.
  sevenzip::HRESULT QueryInterface(const sevenzip::GUID& iid, void** object) override {
    return sevenzip::QueryOneInterface<sevenzip::ISetProperties>(
        this, iid, object, {&sevenzip::kIID_IUnknown, &sevenzip::kIID_ISetProperties});
  }
  LUMENIX_COM_REFCOUNT
  sevenzip::HRESULT SetProperties(const wchar_t* const* names, const sevenzip::PROPVARIANT* values,
                                  uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      // Only unsigned 64-bit values are recorded as given; a value of any other type is stored as
      // 0.
      seen.emplace_back(names[i], values[i].vt == sevenzip::kVT_UI8 ? values[i].uhVal : 0);
    }
    return sevenzip::kS_OK;
  }
  std::vector<std::pair<std::wstring, uint64_t>> seen;

 private:
  // A private destructor means the object cannot live on the stack or be deleted directly. The
  // test therefore creates it with new and holds it in a ComPtr.
  ~RecordingProperties() = default;
  sevenzip::RefCount refs_;
};
}  // namespace

TEST(SevenZipLibrary, TheDecoderGetsItsMemoryBudget) {
  sevenzip::ComPtr<RecordingProperties> recorder(new RecordingProperties);
  // 544ull << 20 is 544 MiB, or 570425344 bytes. The helper must pass it as exactly one property
  // named memuse, carrying that value.
  EXPECT_EQ(sevenzip::SetDecoderMemoryBudget(recorder.Get(), 544ull << 20), sevenzip::kS_OK);
  EXPECT_EQ(recorder->seen, (std::vector<std::pair<std::wstring, uint64_t>>{{L"memuse", 544ull << 20}}));

  // The library's 7z handler takes it; it refuses a property it does not know.
  std::string error;
  const sevenzip::LibraryFunctions* library = sevenzip::GetLibrary(&error);
  ASSERT_NE(library, nullptr) << error;
  sevenzip::ComPtr<sevenzip::IInArchive> handler;
  ASSERT_EQ(library->createObject(&sevenzip::kCLSID_Format7z, &sevenzip::kIID_IInArchive,
                                  reinterpret_cast<void**>(handler.Receive())),
            sevenzip::kS_OK);
  EXPECT_EQ(sevenzip::SetDecoderMemoryBudget(handler.Get(), sevenzip::kDecoderMemoryBudget), sevenzip::kS_OK);
  sevenzip::ComPtr<sevenzip::ISetProperties> setter;
  ASSERT_EQ(handler->QueryInterface(sevenzip::kIID_ISetProperties, reinterpret_cast<void**>(setter.Receive())),
            sevenzip::kS_OK);
  const wchar_t* const unknown[] = {L"nosuchproperty"};
  sevenzip::PROPVARIANT value{};
  value.vt = sevenzip::kVT_UI8;
  value.uhVal = 1;
  // This is the control case: because an unknown name is rejected, the earlier kS_OK shows the
  // handler really accepted memuse.
  EXPECT_NE(setter->SetProperties(unknown, &value, 1), sevenzip::kS_OK);
}

// A budget too small for even one decoder thread still extracts (single-threaded).
TEST(SevenZipLibrary, ABudgetBelowOneThreadStillExtracts) {
  TempHome home;
  MakeSampleTree(home / "src");
  // The archive is built with four threads, so its decoding could use several threads if the
  // budget allowed.
  ASSERT_TRUE(Make7zz(home / "p.7z", home / "src", ".", "-snl -mx=5 -mmt=4"));
  // Tries budgets of 1 and 0 bytes and the default. Each run writes to its own folder named after
  // the budget, such as out1 or out0.
  for (uint64_t budget : {uint64_t{1}, uint64_t{0}, sevenzip::kDecoderMemoryBudget}) {
    SCOPED_TRACE(budget);
    sevenzip::ExtractOptions options;
    options.archivePath = home / "p.7z";
    options.outputFolder = home / ("out" + std::to_string(budget));
    options.decoderMemoryBudget = budget;
    alone::PercentPrinter printer;
    const sevenzip::ExtractOutcome outcome = sevenzip::ExtractArchive(options, &printer);
    EXPECT_EQ(outcome.result, sevenzip::kS_OK) << outcome.message;
    EXPECT_FALSE(outcome.archiveError);
    EXPECT_EQ(DescribeTree(options.outputFolder), DescribeTree(home / "src"));
  }
}

// Tries a path that does not exist and a real shared library of another kind. Both must fail with
// a message, and AloneMain must return 2 and report result 2 exactly once.
TEST(SevenZipLibrary, MissingOrForeignLibraryIsAClearErrorNotACrash) {
  TempHome home;
  fs::create_directories(home / "src");
  WriteFileBytes(home / "src/a.txt", "a");
  for (const std::string& path : {home / "no-such-7z.so", std::string("/lib/x86_64-linux-gnu/libz.so.1")}) {
    sevenzip::SetLibraryPathOverride(path);
    std::string error;
    EXPECT_EQ(sevenzip::GetLibrary(&error), nullptr);
    EXPECT_FALSE(error.empty());
    Recorder recorder;
    EXPECT_EQ(CallAloneMain({"a", home / "a.7z", home / "src/*"}, &recorder), 2) << path;
    EXPECT_EQ(recorder.results, std::vector<int>{2});
  }
  // An empty override goes back to the normal lookup, so later tests find the library again.
  sevenzip::SetLibraryPathOverride("");
  std::string error;
  EXPECT_NE(sevenzip::GetLibrary(&error), nullptr) << error;
}

TEST(AloneMain, PackThenExtractGivesTheTree7zzExtracts) {
  TempHome home;
  MakeSampleTree(home / "src");
  Recorder packing;
  ASSERT_EQ(CallAloneMain({"a", home / "ours.7z", home / "src/*", "-mx=1"}, &packing), 0);
  // A successful run reports no result code at all.
  EXPECT_TRUE(packing.results.empty());

  Recorder extracting;
  ASSERT_EQ(CallAloneMain({"x", home / "ours.7z", "-o" + (home / "out")}, &extracting), 0);
  EXPECT_TRUE(extracting.results.empty());
  // 7zz extracts the same archive as the oracle. Our output must match both the oracle's output
  // and the source tree.
  ASSERT_EQ(package_test::Run("7zz x -bso0 -bsp0 -o" + Quote(home / "oracle") + " " + Quote(home / "ours.7z")), 0);
  EXPECT_EQ(DescribeTree(home / "out"), DescribeTree(home / "oracle"));
  EXPECT_EQ(DescribeTree(home / "out"), DescribeTree(home / "src"));
  ASSERT_FALSE(extracting.progress.empty());
  // Each progress percent must be between 1 and 100 and strictly higher than the one before, so no
  // zero and no repeated value may be reported.
  for (size_t i = 0; i < extracting.progress.size(); ++i) {
    EXPECT_NE(extracting.progress[i], 0u);
    EXPECT_LE(extracting.progress[i], 100u);
    if (i) {
      EXPECT_GT(extracting.progress[i], extracting.progress[i - 1]);
    }
  }

  // Extracting again over the installed tree overwrites without a question.
  WriteFileBytes(home / "out/readme.txt", "changed");
  // The same recorder is reused here, so its results and progress now build on the first run's
  // values.
  ASSERT_EQ(CallAloneMain({"x", home / "ours.7z", "-o" + (home / "out")}, &extracting), 0);
  // The sample file's original content must come back over the changed bytes.
  EXPECT_EQ(ReadFileBytes(home / "out/readme.txt"), "Lumenix\n");
}

TEST(AloneMain, CommandLineErrorsReport255AndReturn7) {
  // The cases are: no arguments, the command t, x with no archive, and an unknown switch -q. Each
  // must return 7 and report 255 exactly once.
  const std::vector<std::vector<std::string>> cases = {{}, {"t", "a.7z"}, {"x"}, {"x", "a.7z", "-q"}};
  for (const auto& args : cases) {
    Recorder recorder;
    EXPECT_EQ(CallAloneMain(args, &recorder), 7);
    EXPECT_EQ(recorder.results, std::vector<int>{255});
  }
}

TEST(AloneMain, DamagedOrMissingArchivesFailWith262) {
  TempHome home;
  MakeSampleTree(home / "src");
  ASSERT_TRUE(Make7zz(home / "good.7z", home / "src", ".", "-mx=1"));
  std::string bytes = ReadFileBytes(home / "good.7z");
  // XORs 100 bytes at offsets 2000 to 2099 with 0x5A to damage the archive body. The archive must
  // be longer than 2100 bytes, or this indexing goes out of range.
  for (size_t at = 2000; at < 2100; ++at) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  WriteFileBytes(home / "bad.7z", bytes);
  WriteFileBytes(home / "short.7z", ReadFileBytes(home / "good.7z").substr(0, 100));
  // missing.7z is never created.
  for (const char* name : {"bad.7z", "short.7z", "missing.7z"}) {
    Recorder recorder;
    EXPECT_EQ(CallAloneMain({"x", home / name, "-o" + (home / "out")}, &recorder), 2) << name;
    ASSERT_FALSE(recorder.results.empty()) << name;
    // Other codes may come first; only the last one has to be 262.
    EXPECT_EQ(recorder.results.back(), 262) << name;
  }
  // The runner turns that into failure, never success.
  RecordingOperator op;
  std::string errorText;
  // The operator's own file route must also return false and fill in the error text.
  EXPECT_FALSE(op.op.UnpackFromFile((home / "bad.7z").c_str(), (home / "out2").c_str(), nullptr, errorText));
  EXPECT_FALSE(errorText.empty());
}

TEST(AloneMain, PasswordArchiveAsksReports260And261AndFails) {
  TempHome home;
  MakeSampleTree(home / "src");
  // Only readme.txt and data are packed, with the password secret.
  ASSERT_TRUE(Make7zz(home / "secret.7z", home / "src", "readme.txt data", "-psecret -mx=1"));
  RecordingOperator op;
  C7zRunner runner(&op.op);
  // Passing no password makes the run fail. The result codes must start with 260, include 261
  // somewhere, and end with 262.
  EXPECT_FALSE(runner.Extract((home / "out").c_str(), (home / "secret.7z").c_str(), nullptr));
  const std::vector<int> codes = op.Codes(C7ZOperator::kEventResult);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 260);
  EXPECT_NE(std::find(codes.begin(), codes.end(), 261), codes.end());
  EXPECT_EQ(codes.back(), 262);
  EXPECT_FALSE(fs::exists(home / "out/readme.txt"));  // no broken file is left as if whole

  RecordingOperator right;
  C7zRunner withPassword(&right.op);
  EXPECT_TRUE(withPassword.Extract((home / "ok").c_str(), (home / "secret.7z").c_str(), "secret"));
  // With the right password, no result event is reported at all.
  EXPECT_TRUE(right.Codes(C7ZOperator::kEventResult).empty());
  EXPECT_EQ(ReadFileBytes(home / "ok/readme.txt"), "Lumenix\n");
}

namespace {
// Guards g_logLines, because the log callback can be called while the test thread reads the lines.
std::mutex g_logMutex;
std::vector<std::string> g_logLines;
void KeepLogLine(const char* text) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logLines.push_back(text);
}
}  // namespace

// The log is zipped and uploaded after a failure: the password must not be in it.
TEST(AloneMain, ThePasswordNeverReachesTheLog) {
  TempHome home;
  MakeSampleTree(home / "src");
  ASSERT_TRUE(Make7zz(home / "secret.7z", home / "src", "readme.txt", "-pS3cr3t-Word -mx=1"));
  // The lines are cleared before the callback is installed. The callback is removed before the
  // checks, so nothing is added while the lines are scanned.
  g_logLines.clear();
  GetLog()->SetCallback(&KeepLogLine);
  RecordingOperator op;
  C7zRunner runner(&op.op);
  const bool extracted = runner.Extract((home / "ok").c_str(), (home / "secret.7z").c_str(), "S3cr3t-Word");
  Recorder recorder;
  // The pack route takes the password as a -p switch, so that route has to be masked as well.
  const int packed = CallAloneMain({"a", home / "again.7z", home / "src/readme.txt", "-pS3cr3t-Word"}, &recorder);
  GetLog()->SetCallback(nullptr);
  EXPECT_TRUE(extracted);
  EXPECT_EQ(packed, 0);
  EXPECT_EQ(ReadFileBytes(home / "ok/readme.txt"), "Lumenix\n");
  std::lock_guard<std::mutex> lock(g_logMutex);
  int maskedSwitches = 0;
  for (const std::string& line : g_logLines) {
    EXPECT_EQ(line.find("S3cr3t"), std::string::npos) << line;
    // rfind with position 0 tests whether the line starts with -p. Every such line must be exactly
    // the masked form, and two of them are expected across the extract run and the pack run.
    if (line.rfind("-p", 0) == 0) {
      ++maskedSwitches;
      EXPECT_EQ(line, "-p*** \n");
    }
  }
  EXPECT_EQ(maskedSwitches, 2);
}

// The output folder may itself be reached through a link (an install folder chosen that
// way); the items inside keep every rule.
class ItemsNeverLandOutside : public ::testing::TestWithParam<bool> {};

TEST_P(ItemsNeverLandOutside, TheFolder) {
  TempHome home;
  // With true, dest and dest2 are symlinks to folders under real; with false, they are plain
  // folders.
  const bool linked = GetParam();
  // "dest" and "dest2" are links to real folders elsewhere when linked.
  auto makeOutput = [&](const std::string& name) {
    if (!linked) {
      fs::create_directories(home / name);
      return;
    }
    fs::create_directories(home / ("real/" + name));
    fs::create_symlink(home / ("real/" + name), home / name);
  };
  fs::create_directories(home / "in/QQ");
  fs::create_directories(home / "outside");
  WriteFileBytes(home / "in/QQ/x", "evil");
  WriteFileBytes(home / "in/Qtmp", "evil");
  WriteFileBytes(home / "in/fine.txt", "fine");
  // Header compression is off and storing is used, so the names sit as raw bytes that can be
  // patched in place. Each swap keeps the same length: QQ becomes .. and Qtmp becomes /tmp, so no
  // offsets move.
  ASSERT_TRUE(Make7zz(home / "names.7z", home / "in", "QQ Qtmp fine.txt", "-mhc=off -mx=0"));
  ASSERT_TRUE(PatchArchiveNames(home / "names.7z", u"QQ", u".."));     // "../x"
  ASSERT_TRUE(PatchArchiveNames(home / "names.7z", u"Qtmp", u"/tmp"));  // "/tmp" made relative

  makeOutput("dest");
  fs::create_directories(home / "dest/deep");
  Recorder recorder;
  // The run must return 2 because ../x is refused. The other items must still be extracted.
  EXPECT_EQ(CallAloneMain({"x", home / "names.7z", "-o" + (home / "dest/deep")}, &recorder), 2);
  // Neither the parent of deep nor anything outside it may receive x.
  EXPECT_FALSE(fs::exists(home / "dest/x"));
  EXPECT_EQ(ReadFileBytes(home / "dest/deep/tmp"), "evil");  // the absolute name lands inside
  EXPECT_EQ(ReadFileBytes(home / "dest/deep/fine.txt"), "fine");

  // Links: an absolute one and one climbing out are refused; a write through a link that
  // already sits in the folder is refused too.
  fs::create_directories(home / "links/a");
  fs::create_directories(home / "links/b/abs");
  // abs points to outside by an absolute path. up climbs two levels relative to itself, which
  // takes it out of the output folder.
  fs::create_symlink(home / "outside", home / "links/a/abs");
  fs::create_symlink("../../outside", home / "links/a/up");
  // The real folder abs in links/b is packed after the link of the same name. If that link were
  // created, writing abs/evil would pass through it.
  WriteFileBytes(home / "links/b/abs/evil", "evil");
  fs::create_directories(home / "links/b/planted");
  WriteFileBytes(home / "links/b/planted/evil", "evil");
  Recorder packing;
  ASSERT_EQ(CallAloneMain({"a", home / "links.7z", home / "links/a/*", home / "links/b/*"}, &packing), 0);
  makeOutput("dest2");
  // The link is planted in the output before extraction, so writing planted/evil would go through
  // it into outside.
  fs::create_symlink(home / "outside", home / "dest2/planted");
  Recorder extracting;
  EXPECT_EQ(CallAloneMain({"x", home / "links.7z", "-o" + (home / "dest2")}, &extracting), 2);
  // Nothing may reach outside, whether through the archived links or through the planted one.
  EXPECT_TRUE(fs::is_empty(home / "outside"));
  EXPECT_FALSE(fs::is_symlink(home / "dest2/abs"));
  EXPECT_FALSE(fs::exists(home / "dest2/up"));
}

INSTANTIATE_TEST_SUITE_P(RealAndLinkedFolder, ItemsNeverLandOutside, ::testing::Values(false, true));

TEST(C7zRunner, BufferRouteUsesAPrivateTemporaryFolderAndRemovesIt) {
  TempHome home;
  MakeSampleTree(home / "src");
  ASSERT_TRUE(Make7zz(home / "p.7z", home / "src", ".", "-snl -mx=1"));
  const std::string bytes = ReadFileBytes(home / "p.7z");
  fs::create_directories(home / "tmp");
  // TMPDIR points inside the test home, so the temporary folder can be found and checked.
  setenv("TMPDIR", (home / "tmp").c_str(), 1);
  for (bool deleteTemporary : {true, false}) {
    RecordingOperator op;
    C7zRunner runner(&op.op);
    std::string errorText;
    // Each run gets its own output folder, so the two modes do not mix.
    const std::string out = home / (deleteTemporary ? "out1" : "out2");
    EXPECT_TRUE(runner.UnpackFromBuffer(bytes.data(), bytes.size(), out.c_str(), nullptr, errorText, deleteTemporary));
    EXPECT_EQ(DescribeTree(out), DescribeTree(home / "src"));
    const std::string folder = runner.LastTemporaryFolder();
    // rfind with position 0 checks that the folder path starts with the home tmp prefix.
    ASSERT_EQ(folder.rfind(home / "tmp/", 0), 0u);
    EXPECT_EQ(fs::exists(folder), !deleteTemporary);
    if (!deleteTemporary) {
      // A kept folder must have exactly owner read, write and execute (0700), with no group or
      // other bits. The copied archive must be at _7z/7ZFile.7z.
      EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
      EXPECT_TRUE(fs::exists(folder + "/_7z/7ZFile.7z"));
    }
  }
  // Unsetting TMPDIR stops the following code from using the test folder.
  unsetenv("TMPDIR");

  RecordingOperator op;
  std::string errorText;
  EXPECT_FALSE(op.op.UnpackFromFile((home / "none.7z").c_str(), (home / "o").c_str(), nullptr, errorText));
  // A missing file gives this exact text and a single result event, 263.
  EXPECT_EQ(errorText, "File path not exists : " + (home / "none.7z"));
  EXPECT_EQ(op.Codes(C7ZOperator::kEventResult), std::vector<int>{263});
}

// The caller's bytes can go once they are in the temporary archive, before the decoder
// takes its memory.
TEST(C7zRunner, BufferRouteReleasesTheBytesOnceTheyAreWritten) {
  TempHome home;
  MakeSampleTree(home / "src");
  ASSERT_TRUE(Make7zz(home / "p.7z", home / "src", ".", "-snl -mx=1"));
  std::string bytes = ReadFileBytes(home / "p.7z");
  fs::create_directories(home / "tmp");
  // TMPDIR is set through the TempHome here, not with setenv.
  home.Set("TMPDIR", home / "tmp");
  // -1 marks the release in the same event list as the operator's events, so its position shows
  // the order of steps.
  constexpr int kReleased = -1;
  RecordingOperator op;
  std::string errorText;
  EXPECT_TRUE(op.op.UnpackFromBuffer(bytes.data(), bytes.size(), (home / "out").c_str(), nullptr, errorText, true,
                                     [&] {
                                       op.events.push_back({kReleased, 0});
                                       // Swapping with an empty string frees the buffer. From here
                                       // on, the pointer passed to UnpackFromBuffer no longer
                                       // points at valid storage.
                                       std::string().swap(bytes);
                                     }));
  EXPECT_EQ(DescribeTree(home / "out"), DescribeTree(home / "src"));
  ASSERT_FALSE(op.events.empty());
  // The release must come before every operator event, including all progress, and it must happen
  // exactly once.
  EXPECT_EQ(op.events.front().code, kReleased);
  EXPECT_EQ(op.Codes(kReleased).size(), 1u);
  // There must still be progress events, which shows decoding happened after the release.
  EXPECT_FALSE(op.Codes(C7ZOperator::kEventProgress).empty());
}

namespace {
struct Serialised {
  // inside counts the calls currently running. overlaps counts the calls that entered while
  // another was still running.
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<uint32_t> values;
};
void SerialisedProgress(void* context, uint32_t low, uint32_t) {
  auto* s = static_cast<Serialised*>(context);
  // fetch_add returns the count from before the increment, so any nonzero value means another call
  // was already inside.
  if (s->inside.fetch_add(1) != 0) ++s->overlaps;
  s->values.push_back(low);
  // The pause widens the window so that calls running at the same time would actually overlap and
  // be counted.
  std::this_thread::sleep_for(std::chrono::microseconds(50));
  s->inside.fetch_sub(1);
}
}  // namespace

TEST(PercentPrinter, ReportsFromManyThreadsArriveOneAtATimeAndOnlyRise) {
  Serialised serialised;
  // Installs serialised as the context and SerialisedProgress as the progress callback, with no
  // result callback. EndRun is called after Flush.
  alone::BeginRun(&serialised, nullptr, SerialisedProgress);
  alone::PercentPrinter printer(std::chrono::milliseconds(0));
  printer.SetTotal(1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Thread t sends t, 4+t, and so on up to 1000+t. The four threads therefore interleave out of
    // order, and thread 3 ends at 1003, which is above the total of 1000.
    threads.emplace_back([&printer, t] {
      for (uint64_t v = 0; v <= 1000; v += 4) printer.SetCompleted(v + static_cast<uint64_t>(t));
    });
  }
  for (auto& thread : threads) thread.join();
  printer.Flush();
  alone::EndRun();
  EXPECT_EQ(serialised.overlaps.load(), 0);
  ASSERT_FALSE(serialised.values.empty());
  // The last value is 100 even though some completed counts go past the total.
  EXPECT_EQ(serialised.values.back(), 100u);
  // Every value must be nonzero and higher than the one before, despite the values arriving out of
  // order from several threads.
  for (size_t i = 0; i < serialised.values.size(); ++i) {
    EXPECT_NE(serialised.values[i], 0u);
    if (i) {
      EXPECT_GT(serialised.values[i], serialised.values[i - 1]);
    }
  }
}

TEST(AloneMain, AFailedWriteSuchAsAFullDiskFailsTheExtraction) {
  TempHome home;
  MakeSampleTree(home / "src");
  ASSERT_TRUE(Make7zz(home / "p.7z", home / "src", ".", "-mx=1"));
  // A file-size limit makes writes past 1 MB fail the way a full disk does.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // With SIGXFSZ ignored, a write past the limit fails with an error and the process is not killed
  // by the signal.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // The soft limit is 1000000 bytes. The extracted sample tree has to be larger than that for the
  // failure to happen.
  limited.rlim_cur = 1000000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  RecordingOperator op;
  C7zRunner runner(&op.op);
  const bool ok = runner.Extract((home / "out").c_str(), (home / "p.7z").c_str(), nullptr);
  // The limit and the signal handler are restored before any check, because they apply to the
  // whole test process.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  // The runner must report exactly one result event, with code 2.
  EXPECT_EQ(op.Codes(C7ZOperator::kEventResult), std::vector<int>{2});
}
